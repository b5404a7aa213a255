#!/usr/bin/env bash
# Checks the Debian packages that package.sh built, vdrs and vdrs-exporter: their names, file
# lists, permissions, control data, manual pages, the exporter's service, and lintian's verdict.
# Prints what it finds wrong and exits non-zero on any of it.
# Usage: scripts/check-package.sh build-deb/vdrs_<version>_<arch>.deb build-deb/vdrs-exporter_...
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

if [ $# -eq 0 ]; then
    echo "usage: $0 PACKAGE.deb..." >&2
    exit 2
fi
for deb in "$@"; do
    if [ ! -f "$deb" ]; then
        echo "check-package: no such file: $deb" >&2
        echo "usage: $0 PACKAGE.deb..." >&2
        exit 2
    fi
done
ensure_packages lintian man-db
# systemd-analyze rates the exporter's unit from its file alone; it comes with the package systemd,
# which most machines have already and which is installed only where it is missing.
command -v systemd-analyze >/dev/null || ensure_packages systemd

failures=0
fail() {
    echo "check-package: $*" >&2
    failures=$((failures + 1))
}

# The project's version, from the VERSION line of its project() call.
version=$(sed -n 's/^ \+VERSION \([0-9.]\+\)$/\1/p' CMakeLists.txt | head -n 1)
arch=$(dpkg --print-architecture)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

# Every file of a package with its mode and owner; directories are implied by them.
expected_files_vdrs="\
-rw-r--r-- root/root ./usr/share/applications/example.brekwell.vdrs.desktop
-rw-r--r-- root/root ./usr/share/doc/vdrs/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vdrs/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/vdrs.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/vdrs.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/vdrs.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/vdrs.svg
-rw-r--r-- root/root ./usr/share/man/man1/vdrs-dump.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vdrs-sim.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vdrs.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/example.brekwell.vdrs.metainfo.xml
-rwxr-xr-x root/root ./usr/bin/vdrs
-rwxr-xr-x root/root ./usr/bin/vdrs-dump
-rwxr-xr-x root/root ./usr/bin/vdrs-sim"
expected_files_vdrs_exporter="\
-rw-r--r-- root/root ./etc/default/vdrs-exporter
-rw-r--r-- root/root ./usr/lib/systemd/system/vdrs-exporter.service
-rw-r--r-- root/root ./usr/share/doc/vdrs-exporter/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vdrs-exporter/copyright
-rw-r--r-- root/root ./usr/share/doc/vdrs-exporter/examples/prometheus.yml
-rw-r--r-- root/root ./usr/share/doc/vdrs-exporter/examples/vdrs-exporter-dashboard.json
-rw-r--r-- root/root ./usr/share/doc/vdrs-exporter/examples/vdrs-exporter-mqtt.conf
-rw-r--r-- root/root ./usr/share/doc/vdrs-exporter/examples/vdrs-exporter.rules.yml
-rw-r--r-- root/root ./usr/share/man/man1/vdrs-exporter.1.gz
-rwxr-xr-x root/root ./usr/bin/vdrs-exporter"

# Libraries that dpkg-shlibdeps must have found the programs linked against, and some that a
# package must not pull in: the exporter runs on servers without a display.
libraries_vdrs="libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6"
libraries_vdrs_exporter="libc6 libstdc++6 libqt6core6 libqt6network6 libprometheus-cpp-core1.0
libmicrohttpd12 libmosquitto1 libyaml-cpp0.7 libcrypt1 libgnutls30"
foreign_vdrs=""
foreign_vdrs_exporter="libqt6gui6 libqt6widgets6 libprometheus-cpp-pull1.0 libcivetweb1"

# The exporter's service: installed, not enabled (no maintainer script starts it), its options
# file kept as a conffile, the unit pointing at the packed program and options file, and
# hardened as systemd rates it (exposure 2.0 or less).
check_exporter_service() {
    local deb=$1 dir=$2
    local unit=$dir/usr/lib/systemd/system/vdrs-exporter.service
    local control=$unpacked/control-vdrs-exporter
    dpkg-deb -e "$deb" "$control"
    [ "$(cat "$control/conffiles" 2>/dev/null)" = /etc/default/vdrs-exporter ] ||
        fail "vdrs-exporter: conffiles is not just /etc/default/vdrs-exporter"
    local script
    for script in preinst postinst prerm postrm; do
        [ ! -e "$control/$script" ] || fail "vdrs-exporter: has a $script, the service must stay off"
    done
    grep -qx 'ExecStart=/usr/bin/vdrs-exporter $ARGS' "$unit" ||
        fail "vdrs-exporter.service does not start /usr/bin/vdrs-exporter \$ARGS"
    grep -qx 'EnvironmentFile=/etc/default/vdrs-exporter' "$unit" ||
        fail "vdrs-exporter.service does not read /etc/default/vdrs-exporter"
    grep -qx 'ARGS=""' "$dir/etc/default/vdrs-exporter" ||
        fail "/etc/default/vdrs-exporter does not set ARGS=\"\""
    local rating
    rating=$(systemd-analyze security --offline=true --threshold=20 "$unit" 2>&1) ||
        fail "vdrs-exporter.service is exposed more than 2.0: $(tail -n 1 <<<"$rating")"
}

check_package() {
    local deb=$1
    local package
    package=$(dpkg-deb -f "$deb" Package)
    local key=${package//-/_}
    local expected_var=expected_files_$key libraries_var=libraries_$key foreign_var=foreign_$key
    if [ -z "${!expected_var:-}" ]; then
        fail "$deb: unknown package '$package'"
        return
    fi
    [ "$(basename "$deb")" = "${package}_${version}_${arch}.deb" ] ||
        fail "file name $(basename "$deb") is not ${package}_${version}_${arch}.deb"

    local contents actual_files
    contents=$(dpkg-deb -c "$deb")
    actual_files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$contents" | LC_ALL=C sort)
    if [ "$actual_files" != "$(LC_ALL=C sort <<<"${!expected_var}")" ]; then
        fail "$package: the file list differs from the expected one (< expected, > packed):"
        diff <(LC_ALL=C sort <<<"${!expected_var}") <(echo "$actual_files") >&2 || true
    fi
    if awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$contents" | grep .; then
        fail "$package: directories above are not drwxr-xr-x root/root"
    fi

    field() {
        dpkg-deb -f "$deb" "$1"
    }
    [ "$(field Version)" = "$version" ] || fail "$package: Version is '$(field Version)', not $version"
    [ "$(field Architecture)" = "$arch" ] || fail "$package: Architecture is '$(field Architecture)'"
    local name
    for name in Maintainer Section Priority Description Homepage; do
        [ -n "$(field "$name")" ] || fail "$package: no $name field"
    done
    # Computed by dpkg-shlibdeps from what the programs are linked against.
    local depends depended_packages library
    depends=$(field Depends)
    depended_packages=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
    for library in ${!libraries_var}; do
        grep -Fqx "$library" <<<"$depended_packages" ||
            fail "$package: Depends lacks $library: $depends"
    done
    for library in ${!foreign_var}; do
        ! grep -Fqx "$library" <<<"$depended_packages" ||
            fail "$package: Depends has $library: $depends"
    done

    local dir=$unpacked/$package page
    dpkg-deb -x "$deb" "$dir"
    for page in "$dir"/usr/share/man/man1/*.1.gz; do
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
        lexgrog "$page" >/dev/null || fail "$(basename "$page"): lexgrog finds no NAME section"
        zcat "$page" | grep -q "^\.TH .* \"vdrs $version\"" ||
            fail "$(basename "$page") is not the page of vdrs $version"
    done
    zcat "$dir/usr/share/doc/$package/changelog.gz" | head -n 1 | grep -q "^vdrs ($version) " ||
        fail "$package: the changelog does not begin with version $version"
    if [ "$package" = vdrs-exporter ]; then
        check_exporter_service "$deb" "$dir"
    fi
}

for deb in "$@"; do
    check_package "$deb"
done

echo "lintian:"
if ! lintian --fail-on error,warning --display-info "$@"; then
    fail "lintian reports errors or warnings"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures problem(s) in $*" >&2
    exit 1
fi
echo "check-package: $* fine"
