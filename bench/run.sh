#!/usr/bin/env bash
# Builds the benchmarks in Release mode into build-bench/ and runs them.
# Installs the peer plotting libraries they compare against first.
# Usage: bench/run.sh [benchmark...]   (default: every benchmark: bench_paint monitor exporter)
# "monitor" measures the whole monitor against its floors (bench/measure.py) and writes the
# table of docs/performance.md; it needs UDP port 26585 to itself, and takes about half an hour.
# It also builds the monitor as of BASELINE (below) with today's benchmark programs into
# build-bench/baseline/, and compares the cost of a live update and of an idle run against it;
# and as of REFERENCE into build-bench/reference/, whose pixels today's must keep and whose
# figures are the "before" of today's.
# Extra arguments for bench/measure.py can be given in MEASURE_ARGS, e.g.
# MEASURE_ARGS="--only update pixels" bench/run.sh monitor.
# "exporter" measures vdrs-exporter under 1,000 routers against a bare receive-and-decode loop and
# Debian's prometheus-node-exporter, under HTTP attacks beside node-exporter, its memory per
# client that never reads with 19,000 routers held, and its stop on SIGTERM
# (bench/exporter/measure.py, in a network namespace of its own where one can be made), on free
# loopback ports, in about 15 minutes, and writes its tables into docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# Peers of the paint benchmark: Qt Charts and QCustomPlot 2.1 (Qt 6 build).
BENCH_PACKAGES=(
    "${BUILD_PACKAGES[@]}"
    qt6-charts-dev
    libqcustomplot-dev
    # The whole-monitor benchmarks: Google Benchmark, GNU time for the peak RSS, the scripts
    # that run them and write the table, and ip to give them a loopback of their own.
    libbenchmark-dev
    time
    python3
    iproute2
    # The live update under a real X server, counted by callgrind; xdotool waits there for the
    # monitor's window before its idle run is counted.
    xvfb
    valgrind
    xdotool
)

# The build the live update is compared with: the monitor before its update cost was halved.
BASELINE=83ccb36
# The build whose pixels the window keeps, and whose cost today's is measured beside. Another
# revision may be given, e.g. REFERENCE=<revision> bench/run.sh monitor to set a change against
# the revision before it.
REFERENCE=${REFERENCE:-175c31a}

# The peer of the exporter's scrape, run by hand on a free port, never as a service: on a machine
# that runs systemd, installing it would start it as one, so there it is left to the user.
EXPORTER_PEER_PACKAGES=(prometheus-node-exporter)

BENCHMARKS=(bench_paint monitor exporter)
MONITOR_TARGETS=(vdrs vdrs-sim vdrs-bench-flood vdrs-bench-window vdrs-bench-bare
    vdrs-bench-decode vdrs-bench-startup vdrs-bench-startup-floor vdrs-bench-update)
EXPORTER_TARGETS=(vdrs-exporter vdrs-bench-routers vdrs-bench-receive)

# A past build's own sources with today's bench/ folder and simulated router, so that both builds
# run the same harness and are fed the same datagrams; its targets exist there under the same
# names. Usage: build_past REVISION DIR TARGET...
build_past() {
    local revision=$1 dir=$2
    shift 2
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git archive "$revision" | tar -x -C "$dir/src"
    rm -rf "$dir/src/bench"
    cp -r bench "$dir/src/bench"
    rm -rf "$dir/src/bench/out"
    cp tools/routersimulator.h tools/routersimulator.cpp "$dir/src/tools/"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DVDRS_BUILD_BENCH=ON \
        -DVDRS_BUILD_TESTS=OFF
    cmake --build "$dir/build" --parallel "$(nproc)" --target "$@"
}

# In a network namespace of its own (where one can be made) nothing else on the machine can hold
# the monitor's port or see the flood; otherwise the port must be free.
run_monitor() {
    local measure=(python3 bench/measure.py --bin-dir build-bench/bin --out build-bench/monitor.json
        --baseline-bin-dir build-bench/baseline/build/bin
        --reference-bin-dir build-bench/reference/build/bin --reference-name "$REFERENCE"
        ${MEASURE_ARGS:-})
    if unshare -n true 2>/dev/null; then
        unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${measure[@]}"
    else
        "${measure[@]}"
    fi
    python3 bench/report.py build-bench/monitor.json --paint bench/out/bench_paint.txt \
        --doc docs/performance.md --command bench/run.sh
    echo "Table written to docs/performance.md"
}

ensure_packages "${BENCH_PACKAGES[@]}"
if [ ! -d /run/systemd/system ]; then
    ensure_packages "${EXPORTER_PEER_PACKAGES[@]}"
elif [ ! -x /usr/bin/prometheus-node-exporter ]; then
    echo "prometheus-node-exporter is not installed and this machine runs systemd, which would" \
        "start it as a service: the exporter's scrape is measured without it. To compare:" \
        "sudo apt-get install --no-install-recommends prometheus-node-exporter &&" \
        "sudo systemctl disable --now prometheus-node-exporter" >&2
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVDRS_BUILD_BENCH=ON -DVDRS_BUILD_TESTS=OFF
selected=("$@")
[ ${#selected[@]} -eq 0 ] && selected=("${BENCHMARKS[@]}")
targets=()
for benchmark in "${selected[@]}"; do
    if [ "$benchmark" = monitor ]; then
        targets+=("${MONITOR_TARGETS[@]}")
    elif [ "$benchmark" = exporter ]; then
        targets+=("${EXPORTER_TARGETS[@]}")
    else
        targets+=("$benchmark")
    fi
done
cmake --build build-bench --parallel "$(nproc)" --target "${targets[@]}"
for benchmark in "${selected[@]}"; do
    if [ "$benchmark" = monitor ]; then
        build_past "$BASELINE" build-bench/baseline vdrs vdrs-bench-update
        build_past "$REFERENCE" build-bench/reference vdrs vdrs-bench-update vdrs-bench-startup
    fi
done

mkdir -p bench/out
for benchmark in "${selected[@]}"; do
    echo "== $benchmark"
    if [ "$benchmark" = monitor ]; then
        run_monitor
        continue
    fi
    if [ "$benchmark" = exporter ]; then
        python3 bench/exporter/measure.py --bin-dir build-bench/bin --out build-bench/exporter.json \
            --doc docs/performance.md ${EXPORTER_MEASURE_ARGS:-}
        continue
    fi
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "build-bench/bench/$benchmark" --out bench/out \
        | tee "bench/out/$benchmark.txt"
done
