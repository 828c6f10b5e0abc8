#!/bin/sh
# Builds everything with the address and undefined-behaviour sanitizers in
# build-asan and runs the whole test suite there.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-asan -DDEMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan -j"$jobs"
make --no-print-directory test-modules BUILD=build-asan  # the real modules the comparison plays
cd build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs"
