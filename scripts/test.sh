#!/bin/sh
# Builds everything with AddressSanitizer and UBSan and runs all tests.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build-asan -DWELD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" "$@"
