#!/usr/bin/env bash
# The web page in headless Chromium: builds it (make web, which installs
# emscripten and Chromium when missing) and runs its tests against the native
# tramotool of the same tree.
# Usage: .ci/web.sh [NATIVE_BUILD [WEB_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
web=${2:-build-web}
make --no-print-directory web BUILD="$build" WEB_BUILD="$web"
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target tramotool >/dev/null
fails=0
for t in tests/web/*_test.mjs; do
    echo "== $t"
    node "$t" "$build/tramotool" "$web" || fails=$((fails + 1))
done
[ $fails -eq 0 ]
