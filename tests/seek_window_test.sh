#!/usr/bin/env bash
# Seeking in the real window under Xvfb, by single quick key taps: Right and
# Left jump 5 s on and back, PageDown to the next scene's first frame, Home
# to the first frame, Space pauses and resumes; the frame log shows each jump
# (index= and song=), a jump made while paused shows exactly the frame
# tramotool renders at that index (F12's picture), the on-screen display is
# in the window and never in F12's picture, and the sound the disk driver
# writes after a jump is the rendered song from the landing frame's sample.
# Usage: seek_window_test.sh DEMO TRAMOTOOL
set -u
demo=$1
tool=$2
for t in Xvfb xdotool xwd convert compare python3; do
    command -v $t >/dev/null || { echo "seek_window_test: $t is not installed"; exit 1; }
done
dir=$(mktemp -d)
mkdir "$dir/pictures"
xvfb=0
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ "$xvfb" != 0 ] && kill $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
xvfb_screen=1024x768
. "$(dirname "$0")/support/xvfb.sh"
[ "$xvfb" != 0 ] || { echo "seek_window_test: Xvfb did not start"; exit 1; }
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# The whole run's log (each step's first index) and song, for reference.
"$tool" render --log "$dir/whole.log" --wav "$dir/whole.wav" || { echo "seek_window_test: render failed"; exit 1; }
scene_start() { awk -v s="$1" '$6 == "scene=" s {sub("index=", "", $7); print $7; exit}' "$dir/whole.log"; }

lines() { if [ -f "$dir/frames" ]; then wc -l <"$dir/frames"; else echo 0; fi; }
start() {
    rm -f "$dir/frames" "$dir/sound.raw"
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sound.raw" \
        XDG_PICTURES_DIR="$dir/pictures" "$demo" --window 640x480 --frame-log "$dir/frames" "$@" 2>"$dir/stderr" &
    pid=$!
    id=""
    for _ in $(seq 300); do
        [ -z "$id" ] && id=$(xdotool search --name '^Tramolundevisca' 2>/dev/null | head -1)
        [ -n "$id" ] && [ "$(lines)" -gt 5 ] && return 0
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    echo "seek_window_test: no window showing frames"; cat "$dir/stderr"; exit 1
}
tap() { xdotool key --delay 0 --window "$id" "$1"; }
stop() {
    tap Escape
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill $pid; fail "Escape did not end the demo"; }
    wait $pid 2>/dev/null
    pid=""
}
# jump: the first place in the log after line $1 where the index does not
# follow on by one, as "FROM_INDEX FROM_SONG TO_INDEX TO_SONG MILLISECONDS",
# the last the steady time from the frame before the jump to the one it
# landed on.
jump() {
    awk -v after="$1" 'NF != 7 { exit } { split($1, i, "="); split($2, t, "="); split($NF, s, "=") }
        NR > after && NR > 1 && i[2] != last + 1 { printf "%s %s %s %s %.0f\n", last, song, i[2], s[2], 1000 * (t[2] - at); exit }
        { last = i[2]; song = s[2]; at = t[2] }' "$dir/frames"
}
# tapped KEY: taps it and waits for the jump it makes; sets from, to (indices)
# and fromSong, toSong. The time it prints is from the last frame shown
# before the jump to the landing frame (while paused, the pause's too).
tapped() {
    local before
    before=$(lines)
    tap "$1"
    for _ in $(seq 40); do
        sleep 0.1
        read -r from fromSong to toSong ms <<<"$(jump "$before")"
        [ -n "${to:-}" ] && { echo "$1: frame $from ($fromSong s) to $to ($toSong s), shown after $ms ms"; return 0; }
    done
    fail "$1 made no jump in the frame log"
    from=-1 to=-1 fromSong=0 toSong=0
    return 1
}
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !(a - b <= d && b - a <= d) }'; }

start --start 20
sleep 1
if tapped Right; then
    near "$toSong" "$(awk -v s="$fromSong" 'BEGIN { print s + 5 }')" 0.2 || fail "Right went from $fromSong s to $toSong s"
    right=$to
fi
sleep 1
if tapped Left; then
    near "$toSong" "$(awk -v s="$fromSong" 'BEGIN { print s - 5 }')" 0.2 || fail "Left went from $fromSong s to $toSong s"
fi
sleep 1
if tapped Next; then  # PageDown
    want=""
    for s in $(seq 2 19); do
        i=$(scene_start $s)
        [ "$i" -gt "$from" ] && { want=$i; break; }
    done
    [ "$to" = "$want" ] || fail "PageDown from frame $from landed on $to, the next scene starts at $want"
    landed=$to
fi
sleep 1.5
stop
# The sound after the PageDown is the whole run's from the landing frame's
# first sample on (the driver writes some silence and what it held first).
python3 - "$dir/whole.wav" "$dir/sound.raw" "${landed:-0}" <<'PY' || fail "the sound after PageDown is not the song from its frame"
import sys, wave
whole = wave.open(sys.argv[1]).readframes(1 << 30)
disk = open(sys.argv[2], 'rb').read()
index = int(sys.argv[3])
sample = int(index * 1193182.0 / 70.086) * 48000 // 1193182
piece = whole[4 * sample:4 * (sample + 24000)]  # half a second of it
at = disk.find(piece)
if at < 0 or at % 4:
    print("half a second of the song from frame %d (sample %d) is not in the driver's output" % (index, sample))
    sys.exit(1)
PY

# Home while playing goes back to frame 0; Space pauses (no frames), Space
# again resumes.
start --start 40
sleep 1
if tapped Home; then [ "$to" = 0 ] || fail "Home landed on frame $to"; fi
sleep 0.5
tap space
sleep 0.3
paused=$(lines)
sleep 1
[ "$(lines)" -eq "$paused" ] || fail "Space did not pause ($paused lines, then $(lines))"
[ "$(xdotool getwindowname "$id")" = "Tramolundevisca (paused)" ] || fail "the title does not say paused"
tap space
sleep 1
[ "$(lines)" -gt $((paused + 40)) ] || fail "Space again did not resume"

# Paused, a jump shows its frame and stays paused: F12's picture is exactly
# the frame tramotool renders at that index, without the display, which the
# window shows over it (and no longer once 1.5 s have gone).
tap space
sleep 0.3
if tapped Next; then
    scene=""
    for s in $(seq 1 19); do [ "$(scene_start $s)" = "$to" ] && scene=$s; done
    [ -n "$scene" ] || fail "PageDown while paused landed on frame $to, no scene's start"
    sleep 0.5
    shown=$(lines)
    xwd -id "$id" -silent | convert xwd:- "$dir/with-osd.png"
    tap F12
    sleep 2
    xwd -id "$id" -silent | convert xwd:- "$dir/without-osd.png"
    [ "$(lines)" -le $((shown + 1)) ] || fail "a jump while paused went on playing"
    saved=$(sed -n 's/^tramolundevisca: screenshot //p' "$dir/stderr" | tail -1)
    "$tool" render --start "scene:${scene:-1}" --frames 1 --png "$dir/ref" --scale 1600x1200 2>/dev/null
    ref=$(ls "$dir/ref"/frame-*.png 2>/dev/null | head -1)
    [ "$(basename "${ref:-none}")" = "$(printf 'frame-%06d.png' "$to")" ] || fail "tramotool did not render frame $to"
    differ=$(compare -metric AE "$saved" "$ref" null: 2>&1)
    [ "$differ" = 0 ] || fail "F12 after PageDown while paused is not frame $to ($differ pixels differ)"
    # The display: a bright box at the picture's bottom left, only while it shows.
    osd=$(compare -metric AE "$dir/with-osd.png" "$dir/without-osd.png" null: 2>&1)
    convert "$dir/with-osd.png" -crop 400x80+0+400 +repage "$dir/a.png"
    convert "$dir/without-osd.png" -crop 400x80+0+400 +repage "$dir/b.png"
    box=$(compare -metric AE "$dir/a.png" "$dir/b.png" null: 2>&1)
    [ "${osd%%.*}" -gt 300 ] && [ "${box%%.*}" = "${osd%%.*}" ] ||
        fail "the display is not in the window's bottom left ($osd pixels differ, $box of them there)"
fi
stop

echo "seek window: $fails failed"
[ $fails -eq 0 ]
