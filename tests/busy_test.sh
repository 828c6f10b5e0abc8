#!/usr/bin/env bash
# A busy machine: the real window (Xvfb) playing through a real sound server
# (PulseAudio of the test's own, a null sink as its card, its output recorded
# from the sink's monitor) while stress-ng keeps every core busy. The demo's
# clock must keep to the wall clock (within 1 %), the sound heard must stay in
# step with the picture shown, and the frame intervals are reported with and
# without the load.
#
# Usage: busy_test.sh DEMO TRAMOTOOL [SECONDS]
#   SECONDS  how long each run plays before Escape (default 40); 0 plays the
#            whole demo, which ends by itself after 139.8 s.
# BUSY_LOAD=external leaves the load to the caller (several of these at once
# under one stress-ng); BUSY_QUIET=0 skips the run without load.
set -u
demo=$1
tool=$2
seconds=${3:-40}
py=/usr/bin/python3
[ -x $py ] || py=python3
for t in Xvfb xdotool pulseaudio pactl parec stress-ng; do
    command -v $t >/dev/null || { echo "busy: $t is not installed (make test installs it)"; exit 1; }
done
$py -c 'import numpy' 2>/dev/null || { echo "busy: python3-numpy is not installed (make test installs it)"; exit 1; }
dir=$(mktemp -d)
pid=""
load=""
xvfb=0
. "$(dirname "$0")/support/sound_server.sh"
trap 'for p in $pid $load; do kill $p 2>/dev/null; done; stopRecording; stopServer; [ "$xvfb" != 0 ] && kill $xvfb; rm -rf "$dir"' EXIT
. "$(dirname "$0")/support/xvfb.sh"
[ "$xvfb" != 0 ] || { echo "busy: Xvfb did not start"; exit 1; }
startServer "rate=48000 format=s16le channels=2" ||
    { echo "busy: the sound server did not start"; cat "$dir/server.log"; exit 1; }
frames=$([ "$seconds" = 0 ] && echo "" || echo "--frames $(((seconds + 5) * 71))")
# shellcheck disable=SC2086
"$tool" render --wav "$dir/song.wav" $frames || exit 1
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# play NAME: one run with its frame log and the sound recorded; prints the
# figures and fails on a clock off the wall clock or sound out of step.
play() {
    local name=$1
    startRecording "$dir/rec.raw"
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$demo" --window 640x480 --frame-log "$dir/frames" \
        2>"$dir/err" &
    pid=$!
    if [ "$seconds" = 0 ]; then
        wait $pid
    else
        sleep "$seconds"
        local id
        id=$(xdotool search --name '^Tramolundevisca' 2>/dev/null | head -1)
        [ -n "$id" ] && xdotool key --delay 0 --window "$id" Escape
        for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
        kill $pid 2>/dev/null
        wait $pid
    fi
    pid=""
    stopRecording
    grep -q "no sound\|went away" "$dir/err" && fail "$name: the sound was lost: $(cat "$dir/err")"
    $py "$(dirname "$0")/support/in_step.py" "$dir/frames" "$dir/rec.raw" "$dir/song.wav" "$name" "$seconds" ||
        fail "$name: see the figures above"
}

if [ "${BUSY_QUIET:-1}" != 0 ]; then play "quiet"; fi
if [ "${BUSY_LOAD:-own}" != external ]; then
    stress-ng --cpu 0 --timeout $((seconds == 0 ? 200 : seconds + 30))s >/dev/null 2>&1 &
    load=$!
    sleep 1
fi
play "under load ($(nproc) CPU workers$([ "${BUSY_LOAD:-own}" = external ] && echo ', external'))"
[ -n "$load" ] && kill $load 2>/dev/null
echo "busy: $fails failed"
[ $fails -eq 0 ]
