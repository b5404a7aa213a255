#!/usr/bin/env bash
# Checks a Debian package that package.sh built: its name, file list, permissions, control data,
# manual pages and lintian's verdict. Prints what it finds wrong and exits non-zero on any of it.
# Usage: scripts/check-package.sh build-deb/vdrs_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: $0 PACKAGE.deb" >&2
    exit 2
fi
deb=$1
ensure_packages lintian man-db

failures=0
fail() {
    echo "check-package: $*" >&2
    failures=$((failures + 1))
}

# The project's version, from the VERSION line of its project() call.
version=$(sed -n 's/^ \+VERSION \([0-9.]\+\)$/\1/p' CMakeLists.txt | head -n 1)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vdrs_${version}_${arch}.deb" ] ||
    fail "file name $(basename "$deb") is not vdrs_${version}_${arch}.deb"

# Every file with its mode and owner; directories are implied by them.
expected_files="\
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
contents=$(dpkg-deb -c "$deb")
actual_files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$contents" | LC_ALL=C sort)
if [ "$actual_files" != "$(LC_ALL=C sort <<<"$expected_files")" ]; then
    fail "the file list differs from the expected one (< expected, > packed):"
    diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$actual_files") >&2 || true
fi
if awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$contents" | grep .; then
    fail "directories above are not drwxr-xr-x root/root"
fi

field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = vdrs ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
for name in Maintainer Section Priority Description Homepage; do
    [ -n "$(field "$name")" ] || fail "no $name field"
done
# Computed by dpkg-shlibdeps from what the programs are linked against.
depends=$(field Depends)
depended_packages=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    grep -Fqx "$library" <<<"$depended_packages" || fail "Depends lacks $library: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    lexgrog "$page" >/dev/null || fail "$(basename "$page"): lexgrog finds no NAME section"
    zcat "$page" | grep -q "^\.TH .* \"vdrs $version\"" ||
        fail "$(basename "$page") is not the page of vdrs $version"
done
zcat "$unpacked/usr/share/doc/vdrs/changelog.gz" | head -n 1 | grep -q "^vdrs ($version) " ||
    fail "the changelog does not begin with version $version"

echo "lintian:"
if ! lintian --fail-on error,warning --display-info "$deb"; then
    fail "lintian reports errors or warnings"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures problem(s) in $deb" >&2
    exit 1
fi
echo "check-package: $deb is fine"
