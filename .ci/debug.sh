#!/bin/sh
# Builds everything as a Debug build (no optimisation, assertions on, warnings
# as errors) in build-debug and runs the whole test suite there.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DDEMO_WERROR=ON >/dev/null
cmake --build build-debug -j"$jobs"
make --no-print-directory test-modules BUILD=build-debug  # the real modules the comparison plays
cd build-debug
ctest --output-on-failure -j"$jobs"
