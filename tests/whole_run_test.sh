#!/usr/bin/env bash
# The whole demo on the virtual clock against the stored record of it: the
# hash of every shown frame (tests/whole_run.hashes, exactly as
# `tramotool render --hashes` writes it) and the SHA-256 of the whole WAV
# (tests/whole_run.wav.sha256). Any change to a frame or a sample fails here;
# the stored files change only in a commit that says why (README.md, "The
# whole-run records").
#
# A failure points at the fault: the first differing frame with its index,
# frame counter, Timeline step, order and row (from the --log of the same
# run), and the first differing sample of the WAV with its time and the
# frame shown then. The WAV record is a hash, so the sample is found against
# the last run that matched the records, which the test keeps in KEEP_DIR;
# without one (a build that never passed) it names only the WAV's length.
# Usage: whole_run_test.sh TRAMOTOOL SOURCE_DIR [KEEP_DIR]
set -u
tool=$1
src=$2
keep=${3:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" render --hashes "$dir/hashes" --wav "$dir/song.wav" --log "$dir/log" || {
    echo "FAIL: render exited $?"
    exit 1
}
rate=48000      # the headless run's sound rate
header=44       # bytes before the first sample of the WAV
pit=1193182     # the player's timer clocks a second

# The log line of the frame with index $1: "frame=F ticks=T step=S order=O row=R scene=N index=I".
log_line() { awk -v i="$1" '$NF == "index=" i { print; exit }' "$dir/log"; }
# Its fields in words: "index I (frame F), Timeline step N, order O, row R".
describe() {
    echo "$1" | sed -n 's/^frame=\([0-9]*\) .* order=\([0-9]*\) row=\([0-9]*\) scene=\([0-9]*\) index=\([0-9]*\)$/index \5 (frame=\1), Timeline step \4, order \2, row \3/p'
}

fails=0
if ! cmp -s "$src/tests/whole_run.hashes" "$dir/hashes"; then
    # cmp names the first differing line; line N holds index N-1.
    n=$(cmp "$src/tests/whole_run.hashes" "$dir/hashes" 2>&1 | sed -n 's/.* differ: .* line \([0-9]*\)$/\1/p')
    stored=$(sed -n "${n:-0}p" "$src/tests/whole_run.hashes")
    now=$(sed -n "${n:-0}p" "$dir/hashes")
    first=$((${n:-1} - 1))
    line=$(log_line "$first")
    if [ -n "$line" ] && [ "${stored#index=}" != "$stored" ]; then
        echo "FAIL: the first frame that differs from tests/whole_run.hashes is $(describe "$line")"
        echo "  (tramotool render --png DIR --frames $((first + 1)) writes it as DIR/frame-$(printf %06d "$first").png)"
    else
        echo "FAIL: the number of frames differs from tests/whole_run.hashes, from index $first on"
    fi
    echo "  stored: ${stored:-nothing}"
    echo "  now:    ${now:-nothing}"
    fails=$((fails + 1))
fi

want=$(cat "$src/tests/whole_run.wav.sha256")
got=$(sha256sum "$dir/song.wav" | cut -d' ' -f1)
if [ "$want" != "$got" ]; then
    echo "FAIL: the WAV's SHA-256 is $got, stored $want"
    size=$(stat -c %s "$dir/song.wav")
    echo "  now $(((size - header) / 4)) stereo frames ($(((size - header) / 4 / rate)) s at $rate Hz)"
    if [ -n "$keep" ] && [ -f "$keep/song.wav" ] && [ "$(sha256sum "$keep/song.wav" | cut -d' ' -f1)" = "$want" ]; then
        # cmp's first differing byte, counted from 1, or "EOF on FILE" when one is a prefix of the other.
        at=$(cmp "$keep/song.wav" "$dir/song.wav" 2>&1 | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
        if [ -z "$at" ]; then
            echo "  the stored run's $(((($(stat -c %s "$keep/song.wav") - header) / 4))) frames agree as far as the shorter goes: the length differs"
        elif [ "$at" -le "$header" ]; then
            echo "  the WAV header differs at byte $at (rate, channels or length)"
        else
            sample=$(((at - 1 - header) / 4))
            channel=$((((at - 1 - header) % 4) / 2))
            clock=$((sample * pit / rate))
            # The frame shown then: the last whose timer reading (ticks, from the
            # first frame's, which is at the sound's start) is not after the sample.
            line=$(awk -v c="$clock" '{ split($2, t, "="); if (NR == 1) t0 = t[2]; if (t[2] - t0 <= c) last = $0; else exit } END { print last }' "$dir/log")
            printf '  the first differing sample is stereo frame %d (%s channel) at %d.%06d s, shown with %s\n' \
                "$sample" "$([ "$channel" = 0 ] && echo left || echo right)" $((sample / rate)) \
                $(((sample % rate) * 1000000 / rate)) "$(describe "$line")"
        fi
    else
        echo "  (no kept run that matched the records to find the first differing sample against: run this test once on a tree that passes)"
    fi
    fails=$((fails + 1))
fi

if [ $fails -eq 0 ] && [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$dir/song.wav" "$dir/log" "$keep/"
fi
echo "whole run: $((2 - fails)) passed, $fails failed"
[ $fails -eq 0 ]
