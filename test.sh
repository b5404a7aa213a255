#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
#   ./test.sh             into build/
#   ./test.sh --sanitize  into build-sanitize/, under AddressSanitizer and UBSanitizer
#   ./test.sh --thread-sanitizer
#                         into build-tsan/, only the exporter and its tests, under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh

case "$#:${1:-}" in
0:)
    ensure_packages "${BUILD_PACKAGES[@]}"
    ensure_server_test_packages
    trap report_left_out EXIT
    configure_and_build
    run_tests build
    ;;
1:--sanitize)
    ensure_packages "${BUILD_PACKAGES[@]}"
    ensure_server_test_packages
    trap report_left_out EXIT
    build_into build-sanitize "${SANITIZE_CMAKE_ARGS[@]}"
    export_sanitizer_options
    run_tests build-sanitize
    ;;
1:--thread-sanitizer)
    ensure_packages "${BUILD_PACKAGES[@]}"
    ensure_server_test_packages
    trap report_left_out EXIT
    configure_into build-tsan "${TSAN_CMAKE_ARGS[@]}"
    cmake --build build-tsan --parallel "$(nproc)" --target "${TSAN_TARGETS[@]}"
    export_tsan_options
    # Debian 12's ThreadSanitizer can hang in a process whose memory layout the kernel
    # randomises: the tests and the programs they start run without that randomisation.
    setarch "$(uname -m)" -R bash -c '. scripts/packages.sh && run_tests "$@"' run_tests \
        build-tsan -R "$TSAN_TESTS" -FA pinned_fonts
    ;;
*)
    echo "test.sh: unknown arguments: $*" >&2
    echo "usage: $0 [--sanitize | --thread-sanitizer]" >&2
    exit 2
    ;;
esac
