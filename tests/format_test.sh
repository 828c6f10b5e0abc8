#!/usr/bin/env bash
# Every C++ source and header in the repository is formatted as .clang-format
# says. After a failure, format the files it lists with: clang-format -i FILE...
# Usage: format_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
command -v clang-format >/dev/null || { echo "FAIL: clang-format is not installed (make test installs it)"; exit 1; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "FAIL: $1 is not a git checkout"; exit 1; }
out=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -n 16 -P 4 clang-format --dry-run --Werror 2>&1)
bad=$(printf '%s\n' "$out" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
if [ -n "$bad" ] || printf '%s\n' "$out" | grep -q .; then
    echo "FAIL: not formatted as .clang-format says; fix with: clang-format -i" $bad
    printf '%s\n' "$out" | head -20
    exit 1
fi
echo "$(git ls-files '*.cpp' '*.h' | wc -l) files formatted"
