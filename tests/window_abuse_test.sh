#!/usr/bin/env bash
# Window abuse while the demo plays (Xvfb, openbox, a PulseAudio server of
# the test's own whose output is recorded): 200 resizes in a few seconds,
# odd sizes one by one, minimising and restoring, 50 full-screen toggles.
# The demo must not crash, must show the picture 4:3 after each (the window
# against the frame F12 saved of it while paused: the largest centred 4:3
# rectangle holds that frame, the rest is black), and its sound must stay
# in step with its picture.
# Usage: window_abuse_test.sh DEMO TRAMOTOOL
set -u
demo=$1
tool=$2
py=/usr/bin/python3
[ -x $py ] || py=python3
for t in Xvfb xdotool xwd convert openbox pulseaudio pactl parec; do
    command -v $t >/dev/null || { echo "window_abuse: $t is not installed (make test installs it)"; exit 1; }
done
dir=$(mktemp -d)
mkdir -m 700 "$dir/pictures"
pid=""
wm=""
xvfb=0
. "$(dirname "$0")/support/sound_server.sh"
trap 'for p in $pid $wm; do kill $p 2>/dev/null; done; stopRecording; stopServer; [ "$xvfb" != 0 ] && kill $xvfb; rm -rf "$dir"' EXIT
. "$(dirname "$0")/support/xvfb.sh"
[ "$xvfb" != 0 ] || { echo "window_abuse: Xvfb did not start"; exit 1; }
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
sleep 1
startServer "rate=48000 format=s16le channels=2" ||
    { echo "window_abuse: the sound server did not start"; cat "$dir/server.log"; exit 1; }
"$tool" render --wav "$dir/song.wav" --frames 6000 || exit 1
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

startRecording "$dir/rec.raw"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 XDG_PICTURES_DIR="$dir/pictures" \
    "$demo" --window 640x480 --frame-log "$dir/frames" 2>"$dir/err" &
pid=$!
waitForWindow "$dir/frames" || { echo "window_abuse: no window"; cat "$dir/err"; exit 1; }
sleep 1
tap() { xdotool key --delay 0 --window "$id" "$1"; }
alive() { kill -0 $pid 2>/dev/null || { fail "the demo ended during: $1"; cat "$dir/err"; exit 1; }; }

# square LABEL: pauses, saves the frame (F12), and compares the window with
# it: the frame scaled into the largest centred 4:3 rectangle, black around.
shots=0
square() {
    alive "$1"
    tap p
    sleep 0.3
    tap F12
    shots=$((shots + 1))
    local saved
    saved=$(printf '%s/tramolundevisca-%04d.png' "$dir/pictures" $shots)
    for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.1; done
    sleep 2.2  # the on-screen display the keys bring up fades out first
    xwd -id "$id" -silent | convert xwd:- "$dir/window.png" 2>/dev/null
    tap p
    local result
    result=$($py - "$dir/window.png" "$saved" <<'PY'
import subprocess, sys, numpy as np
def load(path, size=None):
    args = ['convert', path] + (['-filter', 'box', '-resize', '%dx%d!' % size] if size else []) + ['-depth', '8', 'rgb:-']
    raw = subprocess.run(args, capture_output=True, check=True).stdout
    w, h = size or map(int, subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True).stdout.split())
    return np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 3).astype(int)
win = load(sys.argv[1])
h, w = win.shape[:2]
rw, rh = (h * 4 // 3, h) if w * 3 > h * 4 else (w, w * 3 // 4)
x, y = (w - rw) // 2, (h - rh) // 2
frame = load(sys.argv[2], (rw, rh))
inside = win[y:y + rh, x:x + rw]
outside = win.copy(); outside[y:y + rh, x:x + rw] = 0
# The scaled frame against the window's rectangle (a pixel of smoothing at
# the edges aside), and nothing lit outside it.
diff = np.abs(inside[2:-2, 2:-2] - frame[2:-2, 2:-2]).mean()
lit = (frame.max(axis=2) > 40).mean() * 100
print("%dx%d: picture %dx%d at %d,%d (%.1f %% of it lit), mean difference %.2f, brightest outside %d" % (
    w, h, rw, rh, x, y, lit, diff, outside.max()))
sys.exit(0 if diff < 6 and outside.max() <= 8 else 1)
PY
    ) || fail "$1: the picture is not the 4:3 frame: $result"
    echo "window_abuse: $1: $result"
    case "$result" in *"(0.0 % of it lit)"*) ;; *) litShots=$((litShots + 1)) ;; esac
}
litShots=0

# 200 resizes as fast as they go, to sizes wide, tall and tiny.
RANDOM=7
started=$(date +%s%N)
for _ in $(seq 200); do xdotool windowsize "$id" $((160 + RANDOM % 1100)) $((100 + RANDOM % 600)); done
echo "window_abuse: 200 resizes in $((($(date +%s%N) - started) / 1000000)) ms"
sleep 0.5
square "after 200 resizes"
for size in "1000 400" "400 700" "333 251" "1200 700" "321 201" "800 600"; do
    # shellcheck disable=SC2086
    xdotool windowsize "$id" $size
    sleep 0.4
    square "resized to ${size/ /x}"
done
# Minimised and restored, five times.
for _ in $(seq 5); do
    xdotool windowminimize "$id"
    sleep 0.3
    xdotool windowactivate "$id" 2>/dev/null || xdotool windowmap "$id"
    sleep 0.3
    alive "minimise and restore"
done
sleep 0.5
square "after minimising and restoring"
# Full screen 50 times (25 there and back), as fast as keys go; then once more there.
for _ in $(seq 50); do
    tap F11
    sleep 0.05
done
sleep 1
square "after 50 full-screen toggles"
tap F11
sleep 1
square "full screen"
tap F11
sleep 1
# A black frame proves nothing: most of the comparisons must have had a picture.
[ $litShots -ge $((shots / 2)) ] || fail "only $litShots of $shots comparisons had a lit frame"
before=$(wc -l <"$dir/frames")
sleep 1
[ $(($(wc -l <"$dir/frames") - before)) -gt 50 ] || fail "frames stopped after the abuse"
tap Escape
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
status=$?
pid=""
[ $status -eq 0 ] || fail "the demo ended with status $status"
stopRecording
$py "$(dirname "$0")/support/in_step.py" "$dir/frames" "$dir/rec.raw" "$dir/song.wav" "abuse" -1 |
    sed 's/^busy: /window_abuse: /' || fail "the sound drifted from the picture"
[ "${PIPESTATUS[0]}" = 0 ] || fail "the sound drifted from the picture"
echo "window_abuse: $fails failed"
[ $fails -eq 0 ]
