#!/usr/bin/env bash
# Builds the benchmarks in Release mode into build-bench/ and runs them.
# Installs the peer plotting libraries they compare against first.
# Usage: bench/run.sh [benchmark...]   (default: every benchmark)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# Peers of the paint benchmark: Qt Charts and QCustomPlot 2.1 (Qt 6 build).
BENCH_PACKAGES=(
    "${BUILD_PACKAGES[@]}"
    qt6-charts-dev
    libqcustomplot-dev
)

BENCHMARKS=(bench_paint)

ensure_packages "${BENCH_PACKAGES[@]}"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVDRS_BUILD_BENCH=ON -DVDRS_BUILD_TESTS=OFF
selected=("$@")
[ ${#selected[@]} -eq 0 ] && selected=("${BENCHMARKS[@]}")
cmake --build build-bench --parallel "$(nproc)" --target "${selected[@]}"

mkdir -p bench/out
for benchmark in "${selected[@]}"; do
    echo "== $benchmark"
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "build-bench/bench/$benchmark" --out bench/out
done
