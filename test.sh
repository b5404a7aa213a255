#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
#   ./test.sh             into build/
#   ./test.sh --sanitize  into build-sanitize/, under AddressSanitizer and UBSanitizer
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh

case "$#:${1:-}" in
0:)
    ensure_packages "${BUILD_PACKAGES[@]}"
    ensure_test_servers
    configure_and_build
    run_tests build
    say_left_out_servers
    ;;
1:--sanitize)
    ensure_packages "${BUILD_PACKAGES[@]}"
    ensure_test_servers
    build_into build-sanitize "${SANITIZE_CMAKE_ARGS[@]}"
    export_sanitizer_options
    run_tests build-sanitize
    say_left_out_servers
    ;;
*)
    echo "test.sh: unknown arguments: $*" >&2
    echo "usage: $0 [--sanitize]" >&2
    exit 2
    ;;
esac
