# Sourced by the set-up scripts: installs the Debian packages that are missing.
# Usage: ensure_packages pkg...

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}

# The fonts that the tests' own font configuration (tests/fonts/fonts.conf) names and their
# pixels assume; the tests see no other font, so that they pass on a desktop as well.
# Noto Sans, with fonts for what DejaVu lacks (symbols, emoji, CJK), stands for a desktop's fonts
# in the tests of other and larger fonts (tests/fallback-fonts.conf).
TEST_FONT_PACKAGES=(fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji fonts-wqy-microhei)

# Everything needed to build the monitor, its tools and its tests.
BUILD_PACKAGES=(
    cmake g++ make
    qt6-base-dev qt6-base-dev-tools libgl-dev
    prometheus-cpp-dev libmicrohttpd-dev
    # --web.config.file: its YAML, bcrypt, and GnuTLS to check its certificate and key.
    libyaml-cpp-dev libcrypt-dev libgnutls28-dev
    libmosquitto-dev libssl-dev pkg-config
    "${TEST_FONT_PACKAGES[@]}"
    appstream desktop-file-utils
    xvfb xauth libxcb1-dev
    dbus-daemon dbus-bin at-spi2-core
    # The exporter's tests: the sockets it asks for, and the scripts that drive it; certificates
    # and password hashes for its web configuration, made as its manual page shows.
    strace python3 openssl apache2-utils
    # A name server that never answers, in namespaces of the test's own (unshare, ip).
    util-linux iproute2
    # The screen reader test's AT-SPI client and its key presses.
    python3-pyatspi gir1.2-atspi-2.0 xdotool
)

# Servers that tests start for themselves on loopback: Prometheus (with promtool) scrapes the
# exporter, and the exporter publishes to a Mosquitto broker that its clients watch. On a
# machine that starts installed packages as services (one running systemd), a package would also
# start a server for the whole machine, so ./test.sh installs them only where that cannot
# happen; CI always does.
SERVER_TEST_PACKAGES=(prometheus mosquitto mosquitto-clients)

# Usage: ensure_server_test_packages -- installs them unless packages start as services here;
# then report_left_out names what is missing.
ensure_server_test_packages() {
    if [ "${CI:-}" = true ] || [ ! -d /run/systemd/system ]; then
        ensure_packages "${SERVER_TEST_PACKAGES[@]}"
        return 0
    fi
    report_left_out
}

# Usage: report_left_out -- names the server packages that are missing and the tests that are
# left out without them; says nothing when none is missing.
report_left_out() {
    local missing=() services=() left_out="" pkg
    for pkg in "${SERVER_TEST_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$' &&
            continue
        missing+=("$pkg")
        case $pkg in
        prometheus)
            services+=(prometheus)
            left_out+="${left_out:+; }the exporter under a real Prometheus, its alert rule tests"
            left_out+=" (promtool) and its dashboard queries"
            ;;
        mosquitto)
            services+=(mosquitto)
            left_out+="${left_out:+; }the exporter's publishing to a real MQTT broker"
            ;;
        esac
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "LEFT OUT: ${left_out:-the tests that use them}. Not installed: ${missing[*]}, since" \
        "this machine runs systemd, which would start them as services. To run them:" >&2
    echo "    sudo apt-get install --no-install-recommends ${missing[*]}" \
        "${services[*]:+&& sudo systemctl disable --now ${services[*]}}" >&2
}

# What scripts/take-screenshot.sh needs besides: a window manager on the virtual X server, key
# presses through XTest, the windows' frame sizes and the capture.
SCREENSHOT_PACKAGES=(openbox xauth xdotool x11-utils imagemagick)

# What scripts/orca-flat-review.sh needs besides: the Orca screen reader, whose speech it logs, and
# key presses through XTest.
SCREEN_READER_PACKAGES=(orca xdotool)

# What building the Debian package needs besides: dpkg-shlibdeps and dpkg-buildflags, and `file`,
# with which CPack finds the programs to hand to dpkg-shlibdeps.
DEB_BUILD_PACKAGES=(dpkg-dev file)

# Usage: configure_into DIR [cmake arguments...]
configure_into() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
}

# Usage: build_into DIR [cmake arguments...] -- everything, the tests included.
build_into() {
    configure_into "$@"
    cmake --build "$1" --parallel "$(nproc)"
}

configure_and_build() {
    build_into build "$@"
}

# Usage: build_programs PROGRAM... -- only these programs and what they link, into build/, so
# that a demo need not wait for every test to compile.
build_programs() {
    configure_into build
    cmake --build build --parallel "$(nproc)" --target "$@"
}

# Usage: run_tests DIR [ctest arguments...] -- every test of that build, headless.
run_tests() {
    local dir=$1
    shift
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" "$@"
}

# ThreadSanitizer for the exporter, whose HTTP threads read what the receiving thread writes.
readonly TSAN_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
TSAN_CMAKE_ARGS=(
    -DCMAKE_CXX_FLAGS="$TSAN_FLAGS"
    -DCMAKE_EXE_LINKER_FLAGS="$TSAN_FLAGS"
)
# The exporter, what its tests start and the tests themselves. They draw no text, so the font
# check that every test requires is left out (-FA): under ThreadSanitizer it never finishes.
TSAN_TARGETS=(vdrs-exporter vdrs-sim tst_exporter tst_exporteroptions tst_routertable
    tst_webconfig)
TSAN_TESTS='^(tst_exporter|tst_exporteroptions|tst_routertable|tst_webconfig|'
TSAN_TESTS+='exporter_with_prometheus|exporter_tls_with_prometheus|exporter_under_attack)$'

# The first report aborts the program; QtTest's crash handler would hang in it, so it is off.
export_tsan_options() {
    TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
    TSAN_OPTIONS+=:suppressions=$PWD/tests/tsan-suppressions.txt
    QTEST_DISABLE_CRASH_HANDLER=1
    export TSAN_OPTIONS QTEST_DISABLE_CRASH_HANDLER
}

# Compiler and linker flags for AddressSanitizer (with its leak checker) and
# UndefinedBehaviorSanitizer, including the check of out-of-range conversions from floating
# point, which g++ leaves out of "undefined" and the graphs' pixel arithmetic relies on.
readonly SANITIZE_FLAGS="-fsanitize=address,undefined,float-cast-overflow \
-fno-sanitize-recover=all -fno-omit-frame-pointer"
SANITIZE_CMAKE_ARGS=(
    -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS"
    -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE_FLAGS"
)

# The first report of either sanitizer, and any leak at exit, aborts the program, so that no
# finding can pass as a successful test; the tools that tests start as child processes included.
export_sanitizer_options() {
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1
    ASAN_OPTIONS+=:check_initialization_order=1:strict_init_order=1
    UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:report_error_type=1
    export ASAN_OPTIONS UBSAN_OPTIONS
}
