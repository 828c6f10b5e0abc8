#!/usr/bin/env bash
# The web page in headless Chromium: builds it (make web-single, which makes
# the page folder and the single-file page and installs emscripten and
# Chromium when missing) and runs its tests against the native tramotool of
# the same tree.
# Usage: .ci/web.sh [NATIVE_BUILD [WEB_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
web=${2:-build-web}
make --no-print-directory web-single BUILD="$build" WEB_BUILD="$web"
fails=0
for t in tests/web/*_test.mjs; do
    echo "== $t"
    node "$t" "$build/tramotool" "$web/page" "$web/tramolundevisca.html" || fails=$((fails + 1))
done
[ $fails -eq 0 ]
