#!/usr/bin/env bash
# Every C++ source and header in the repository is formatted as .clang-format
# says. After a failure, format the files it lists with: clang-format -i FILE...
# Usage: format_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
# The tree is formatted with clang-format 14 (Debian 12's); other versions lay
# some lines out differently, which says nothing about the code. So the check
# runs with version 14 alone and is skipped (status 77) where it is missing.
format=
for f in clang-format-14 clang-format; do
    command -v "$f" >/dev/null && "$f" --version | grep -qE 'version 14\.' && { format=$f; break; }
done
if [ -z "$format" ] && [ -n "${DEMO_FORMAT_REQUIRED:-}" ]; then
    echo "FAIL: clang-format 14 is not installed, and DEMO_FORMAT_REQUIRED asks for the check"
    exit 1
fi
if [ -z "$format" ]; then
    echo "SKIPPED: clang-format 14, which the tree is formatted with, is not installed" \
        "(found: $(clang-format --version 2>/dev/null || echo none))"
    exit 77
fi
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "FAIL: $1 is not a git checkout"; exit 1; }
out=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -n 16 -P 4 "$format" --dry-run --Werror 2>&1)
bad=$(printf '%s\n' "$out" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
if [ -n "$bad" ] || printf '%s\n' "$out" | grep -q .; then
    echo "FAIL: not formatted as .clang-format says; fix with: $format -i" $bad
    printf '%s\n' "$out" | head -20
    exit 1
fi
echo "$(git ls-files '*.cpp' '*.h' | wc -l) files formatted ($("$format" --version))"
