#!/usr/bin/env bash
# The whole demo on the virtual clock against the stored record of it: the
# hash of every shown frame (tests/whole_run.hashes, exactly as
# `tramotool render --hashes` writes it) and the SHA-256 of the whole WAV
# (tests/whole_run.wav.sha256). Any change to a frame or a sample fails here;
# the stored files change only in a commit that says why.
# Usage: whole_run_test.sh TRAMOTOOL SOURCE_DIR
set -u
tool=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" render --hashes "$dir/hashes" --wav "$dir/song.wav" || { echo "FAIL: render exited $?"; exit 1; }
fails=0
if ! diff -q "$src/tests/whole_run.hashes" "$dir/hashes" >/dev/null; then
    echo "FAIL: frame hashes differ from tests/whole_run.hashes (first differences below)"
    diff "$src/tests/whole_run.hashes" "$dir/hashes" | head -10
    fails=$((fails + 1))
fi
want=$(cat "$src/tests/whole_run.wav.sha256")
got=$(sha256sum "$dir/song.wav" | cut -d' ' -f1)
if [ "$want" != "$got" ]; then
    echo "FAIL: the WAV's SHA-256 is $got, stored $want"
    fails=$((fails + 1))
fi
echo "whole run: $((2 - fails)) passed, $fails failed"
[ $fails -eq 0 ]
