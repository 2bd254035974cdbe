#!/bin/sh
# Runs a fuzzing campaign: sh scripts/fuzz.sh [SECONDS [TARGET...]]
# Builds the libFuzzer programs with clang (AddressSanitizer and UBSan) in
# build-fuzz/, makes the seed inputs, and runs every target (or those named)
# in parallel for SECONDS (600 by default). The corpus grows in
# build-fuzz/fuzz-corpus/TARGET/ from one campaign to the next; inputs that
# crash land in build-fuzz/fuzz-findings/TARGET/, the output of each run in
# build-fuzz/fuzz-logs/TARGET.log. A finding, once mended, goes into
# fuzz/regressions/TARGET/, which the tests replay.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found (Debian: apt-get install clang libclang-rt-14-dev)" >&2
    exit 1
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-"engine headers config names control_dat agenda weldunzip"}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DWELD_FUZZ=ON -DWELD_SANITIZE=ON \
    -DWELD_TESTS=OFF -DWELD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
out=build-fuzz
./$out/bin/fuzz_seeds $out/fuzz-seeds
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in $targets; do
    mkdir -p $out/fuzz-corpus/$t $out/fuzz-findings/$t $out/fuzz-logs
    regressions=""
    [ -d fuzz/regressions/$t ] && regressions=fuzz/regressions/$t
    ./$out/bin/${t}_fuzzer -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix=$out/fuzz-findings/$t/ \
        $out/fuzz-corpus/$t $out/fuzz-seeds/$t $regressions >$out/fuzz-logs/$t.log 2>&1 &
done
wait
for t in $targets; do
    runs=$(grep -a 'stat::number_of_executed_units' $out/fuzz-logs/$t.log | awk '{print $2}')
    found=$(ls $out/fuzz-findings/$t | wc -l)
    echo "$t: ${runs:-?} executions, $found finding(s) in $out/fuzz-findings/$t/"
done
