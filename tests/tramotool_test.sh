#!/usr/bin/env bash
# tramotool's command lines: results on good input, one line and status 2 on
# bad input, and no partial files left behind. Usage: tramotool_test.sh TRAMOTOOL
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
check() {  # check DESCRIPTION EXPECTED-STATUS COMMAND...
    local what=$1 want=$2
    shift 2
    "$@" >"$dir/out" 2>"$dir/err"
    local got=$?
    if [ $got -ne $want ]; then
        echo "FAIL: $what: status $got, wanted $want"; cat "$dir/err"; fails=$((fails + 1))
    elif [ $want -eq 2 ] && [ "$(wc -l <"$dir/err")" -ne 1 ]; then
        echo "FAIL: $what: wanted a one-line error, got:"; cat "$dir/err"; fails=$((fails + 1))
    fi
}
check "palettes dump" 0 "$tool" dump palettes "$dir/pal.bin"
[ "$(stat -c %s "$dir/pal.bin")" = 5376 ] || { echo "FAIL: palettes are not 5376 bytes"; fails=$((fails + 1)); }
check "palettes picture" 0 "$tool" dump palettes "$dir/pal.png" --png
check "module dump" 0 "$tool" dump module "$dir/song.mxm"
[ "$(head -c 3 "$dir/song.mxm")" = MXM ] || { echo "FAIL: module dump lacks its magic"; fails=$((fails + 1)); }
check "short render" 0 "$tool" render --frames 5 --log "$dir/log" --png "$dir/frames" --every 2 --wav "$dir/a.wav"
[ "$(tail -1 "$dir/log")" = "end frames=5" ] ||
    { echo "FAIL: log does not end with end frames=5"; fails=$((fails + 1)); }
[ "$(ls "$dir/frames" | tr '\n' ' ')" = "frame-000000.png frame-000002.png frame-000004.png " ] ||
    { echo "FAIL: --every 2 wrote $(ls "$dir/frames")"; fails=$((fails + 1)); }
check "unknown command" 2 "$tool" frobnicate
check "unknown asset" 2 "$tool" dump nothing "$dir/x"
check "unknown option" 2 "$tool" render --nope
check "bad number" 2 "$tool" render --frames ten
check "missing value" 2 "$tool" render --log
check "bad fps" 2 "$tool" render --fps 0
check "unwritable output" 2 "$tool" dump palettes "$dir/no/such/folder/pal.bin"
leftovers=$(find "$dir" -name '*.partial')
[ -z "$leftovers" ] || { echo "FAIL: partial files left: $leftovers"; fails=$((fails + 1)); }
echo "tramotool command lines: $fails failed"
[ $fails -eq 0 ]
