#!/usr/bin/env bash
# Builds the decoder's fuzz target into build-fuzz/ and fuzzes it for SECONDS
# seconds over the committed seeds. New corpus entries go to build-fuzz/corpus/,
# crash inputs to build-fuzz/artifacts/. Exits non-zero on any finding.
set -euo pipefail

usage() {
    echo "fuzz/run.sh: $1" >&2
    echo "usage: fuzz/run.sh SECONDS   (how long to fuzz, a positive whole number)" >&2
    exit 2
}
[ $# -eq 1 ] || usage "expected one argument, got $#"
# At most 9 digits, so that the shell's arithmetic cannot overflow.
[[ $1 =~ ^[0-9]{1,9}$ ]] && [ "$((10#$1))" -gt 0 ] \
    || usage "SECONDS must be a positive whole number, not '$1'"
seconds=$((10#$1))

cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" clang-14 libclang-rt-14-dev

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVDRS_BUILD_TESTS=OFF -DVDRS_BUILD_FUZZ=ON
cmake --build build-fuzz --target vdrs_fuzz_decode --parallel "$(nproc)"

mkdir -p build-fuzz/corpus build-fuzz/artifacts
log=build-fuzz/fuzz.log
# A freed block stays poisoned while 64 MB more are freed, far more than one
# input frees, so use-after-free is still caught; the default 256 MB makes the
# memory of a long run creep towards libFuzzer's 2 GB limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
# The first folder takes the new entries; the committed seeds are only read.
build-fuzz/fuzz/vdrs_fuzz_decode build-fuzz/corpus fuzz/corpus \
    -dict=fuzz/decode.dict -max_len=2048 -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 2>&1 | tee "$log" \
    || status=$?

echo
echo "== fuzzing summary =="
grep -E '^Done [0-9]+ runs' "$log" || true
grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$log" || true
grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -n 1 || true
if [ "$status" -ne 0 ]; then
    echo "FAILED: the fuzzer stopped with exit status $status; inputs in build-fuzz/artifacts/" >&2
    exit "$status"
fi
