#!/usr/bin/env bash
# Faults a real machine throws, the long runs: a busy machine (a bounded run
# under a CPU load on every core), hostile files through the whole demo in
# the sanitizer build, many runs in one process, and window abuse. The short
# ones (a full disk, the sound device lost) are in the suite. Each part says
# how long it took; any failure fails the script.
# BUSY_SECONDS (default 40), HOSTILE_MUTANTS and DEMO_RERUNS (default 10)
# size the parts.
set -u
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}
build=${BUILD:-build}
started=$(date +%s)
fails=0
part() {
    local name=$1 t0
    shift
    t0=$(date +%s)
    if "$@"; then
        echo "faults: $name passed in $(($(date +%s) - t0)) s"
    else
        echo "FAIL: faults: $name (after $(($(date +%s) - t0)) s)"
        fails=$((fails + 1))
    fi
}
cmake --build "$build" -j"$JOBS" --target tramolundevisca tramotool reruns_test >/dev/null || exit 1
part "busy machine" bash tests/busy_test.sh "$build/tramolundevisca" "$build/tramotool" "${BUSY_SECONDS:-40}"
part "window abuse" bash tests/window_abuse_test.sh "$build/tramolundevisca" "$build/tramotool"
part "many runs in one process" env DEMO_RERUNS="${DEMO_RERUNS:-10}" "$build/reruns_test"
# The sanitizer build (.ci/sanitize.sh makes it; only what is needed here).
cmake -S . -B build-asan -DDEMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-asan -j"$JOBS" --target tramotool xmgen >/dev/null || exit 1
part "hostile files" bash tests/hostile_files.sh build-asan/tramotool build-asan/xmgen build-asan/hostile \
    "$build/heroes-sound-tracks"
echo "faults: $fails failed, $(($(date +%s) - started)) s in all"
[ $fails -eq 0 ]
