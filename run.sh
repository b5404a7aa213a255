#!/usr/bin/env bash
# Builds the monitor (and the simulator for the demo), not the tests, and runs it.
#   ./run.sh           live demo: the router simulator feeds the monitor on loopback
#   ./run.sh --router  the monitor alone, listening for a real router
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it runs on a virtual X server,
# saves a screenshot of the live window to build/vdrs-screenshot.png, prints that path and exits.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh

usage() {
    echo "run.sh: unknown arguments: $*" >&2
    echo "usage: $0 [--router]" >&2
    exit 2
}

with_simulator=true
case "$#:${1:-}" in
0:) ;;
1:--router) with_simulator=false ;;
1:-h | 1:--help)
    echo "usage: $0 [--router]"
    exit 0
    ;;
*) usage "$@" ;;
esac

# Set when this script runs itself on the virtual X server; the build is done by then.
inside_xvfb=${VDRS_RUN_INSIDE_XVFB:-}
if [ -z "$inside_xvfb" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}"
    if $with_simulator; then
        build_programs vdrs vdrs-sim
    else
        build_programs vdrs
    fi
fi

readonly window_title="vodrel Router Status"
readonly screenshot=build/vdrs-screenshot.png

# Starts the simulator in the background when the demo wants it; its pid goes to sim_pid.
sim_pid=
start_simulator() {
    if $with_simulator; then
        build/bin/vdrs-sim "$@" >/dev/null &
        sim_pid=$!
    fi
}

stop_simulator() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
}

if [ -z "$inside_xvfb" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    trap stop_simulator EXIT
    start_simulator
    build/bin/vdrs
    exit
fi

# No display: one screenshot of the running window on a virtual X server. The simulator runs
# faster than a router would, so that the graphs have filled by the time of the picture.
if [ -z "$inside_xvfb" ]; then
    ensure_packages xvfb xauth imagemagick
    rm -f "$screenshot"
    VDRS_RUN_INSIDE_XVFB=1 xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
        "$0" "$@"
    if [ ! -s "$screenshot" ]; then
        echo "run.sh: no screenshot was taken" >&2
        exit 1
    fi
    echo "$screenshot"
    exit 0
fi

vdrs_pid=
finish() {
    if [ -n "$vdrs_pid" ]; then
        kill "$vdrs_pid" 2>/dev/null || true
        wait "$vdrs_pid" 2>/dev/null || true
    fi
    stop_simulator
}
trap finish EXIT

start_simulator --rate 15
build/bin/vdrs &
vdrs_pid=$!
sleep 5
for _ in $(seq 20); do
    if import -window "$window_title" "$screenshot" 2>/dev/null; then
        exit 0
    fi
    kill -0 "$vdrs_pid" 2>/dev/null || break
    sleep 0.5
done
echo "run.sh: the monitor's window could not be captured" >&2
exit 1
