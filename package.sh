#!/usr/bin/env bash
# Installs what is missing, builds a release of the monitor and its tools into build-deb/ and
# packs it as Debian packages there: vdrs, and vdrs-exporter with the exporter and its service.
# Prints the packages' paths on stdout, one a line, so that a script can take them, and
# everything else on stderr.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh

if [ $# -ne 0 ]; then
    echo "package.sh: unknown arguments: $*" >&2
    echo "usage: $0" >&2
    exit 2
fi

ensure_packages "${BUILD_PACKAGES[@]}" "${DEB_BUILD_PACKAGES[@]}" >&2

# Debian's own compiler and linker flags, hardening included; --as-needed keeps libraries that
# Qt's link interface names but the programs never call out of the package's dependencies.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
BUILD_TYPE=Release build_into build-deb \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DVDRS_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,--as-needed" >&2

rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >&2)
ls build-deb/*.deb
