#!/usr/bin/env bash
# A full disk: on a 1 MB tmpfs every output fails with one line naming the
# file and the reason, exit status 1, and leaves no partial file; F12 in the
# window says so in one line and the demo plays on. Mounting needs root:
# elsewhere the test says it is skipped (status 77).
# Usage: full_disk_test.sh TRAMOTOOL DEMO
set -u
tool=$1
demo=$2
dir=$(mktemp -d)
disk=$dir/disk
mkdir "$disk"
pid=""
xvfb=0
cleanup() {
    [ -n "$pid" ] && kill $pid 2>/dev/null
    [ "$xvfb" != 0 ] && kill $xvfb 2>/dev/null
    umount "$disk" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
    echo "full_disk: skipped: cannot mount a small tmpfs here (needs root)"
    exit 77
fi
module=$dir/song.mxm
"$tool" dump module "$module" || exit 1
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# full NAME OUTPUT COMMAND...: the command fails on the full disk with status
# 1 and one line saying the disk is full, and leaves neither OUTPUT nor any
# partial file behind.
full() {
    local name=$1 out=$2
    shift 2
    "$@" >/dev/null 2>"$dir/err"
    local status=$?
    [ $status -eq 1 ] || fail "$name: status $status, wanted 1"
    [ "$(wc -l <"$dir/err")" -eq 1 ] && grep -q "^tramotool [a-z]*: cannot write .*: No space left on device$" "$dir/err" ||
        fail "$name: said $(cat "$dir/err")"
    [ -n "$out" ] && [ -e "$out" ] && fail "$name: left $out"
    find "$disk" -name '*.partial' | grep -q . && fail "$name: left $(find "$disk" -name '*.partial')"
    echo "full_disk: $name: $(cat "$dir/err")"
}
full "render --wav" "$disk/song.wav" "$tool" render --wav "$disk/song.wav"
full "wav" "$disk/song.wav" "$tool" wav "$module" "$disk/song.wav"
full "render --video" "$disk/demo.mp4" "$tool" render --video "$disk/demo.mp4" --frames 2000
full "render --png" "" "$tool" render --png "$disk/frames" --frames 2000
# The frames written before the disk filled are whole PNGs.
python3 - "$disk/frames" <<'PY' || fail "render --png left a broken frame"
import os, sys
names = sorted(os.listdir(sys.argv[1]))
assert names, "no frame at all"
for n in names:
    b = open(os.path.join(sys.argv[1], n), 'rb').read()
    assert b[:8] == b'\x89PNG\r\n\x1a\n' and b[-8:-4] == b'IEND', n
PY
rm -rf "$disk/frames"

# F12 on a full disk: one line for each press, no file, and frames go on.
. "$(dirname "$0")/support/xvfb.sh"
[ "$xvfb" != 0 ] || { echo "full_disk: Xvfb did not start"; exit 1; }
mkdir "$disk/pictures"
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$disk/pictures" \
    "$demo" --window 640x480 --frame-log "$dir/frames" 2>"$dir/err" &
pid=$!
waitForWindow "$dir/frames" || { echo "full_disk: no window"; exit 1; }
sleep 0.5
xdotool key --delay 0 --window "$id" F12
sleep 0.5
xdotool key --delay 0 --window "$id" F12
sleep 1
before=$(wc -l <"$dir/frames")
sleep 1
after=$(wc -l <"$dir/frames")
[ $((after - before)) -gt 50 ] || fail "F12 on a full disk: frames stopped ($before, then $after)"
xdotool key --delay 0 --window "$id" Escape
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
status=$?
pid=""
[ $status -eq 0 ] || fail "the demo ended with $status after F12 on a full disk"
grep -c "^tramolundevisca: cannot write $disk/pictures/tramolundevisca-0001.png: No space left on device$" "$dir/err" |
    grep -qx 2 || { fail "F12 on a full disk said:"; cat "$dir/err"; }
[ -z "$(ls -A "$disk/pictures")" ] || fail "F12 left $(ls -A "$disk/pictures")"
echo "full_disk: F12: $(grep -m1 'cannot write' "$dir/err")"

echo "full_disk: $fails failed"
[ $fails -eq 0 ]
