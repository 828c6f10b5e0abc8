#!/usr/bin/env bash
# The real window under Xvfb, without a window manager, driven as a user
# drives it: single quick taps of Escape (press and release sent together)
# end the demo at any moment; P pauses picture and sound and resumes them in
# step; full screen shows the whole 4:3 picture centred and going back
# restores the window; frames go out at 70 per second, evenly.
# Usage: window_test.sh DEMO [SCREENSHOT.png]
set -u
demo=$1
shot=${2:-}
for tool in Xvfb xdotool xwininfo xwd convert; do
    command -v $tool >/dev/null || { echo "window_test: $tool is not installed"; exit 1; }
done
dir=$(mktemp -d)
mkdir "$dir/pictures"
# A wide screen, so full screen must leave bars at the sides: the places
# looked at below are for 1280x720.
xvfb=0
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ "$xvfb" != 0 ] && kill $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
xvfb_screen=1280x720
. "$(dirname "$0")/support/xvfb.sh"
[ "$xvfb" != 0 ] || { echo "window_test: Xvfb did not start"; exit 1; }
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# start ARGS...: runs the demo with a frame log and waits until it presents
# frames; sets pid and id (its window).
start() {
    rm -f "$dir/frames"
    # System libraries behind SDL (X11, D-Bus) keep allocations to the end on
    # purpose; a sanitizer build must not count those as the demo's leaks.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$dir/pictures" \
        "$demo" --frame-log "$dir/frames" "$@" 2>"$dir/stderr" &
    pid=$!
    id=""
    for _ in $(seq 300); do
        [ -z "$id" ] && id=$(xdotool search --name '^Tramolundevisca' 2>/dev/null | head -1)
        [ -n "$id" ] && [ "$(frames)" -gt 5 ] && return 0
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    echo "window_test: no window showing frames (window ${id:-none}, $(frames) frames)"; cat "$dir/stderr"; exit 1
}
frames() { if [ -f "$dir/frames" ]; then wc -l <"$dir/frames"; else echo 0; fi; }
tap() { xdotool key --delay 0 --window "$id" "$1"; }
# ended SECONDS: the demo has exited with status 0 within that time.
ended() {
    for _ in $(seq $(($1 * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then kill $pid; wait $pid 2>/dev/null; pid=""; return 1; fi
    wait $pid
    local status=$?
    pid=""
    [ $status -eq 0 ]
}
# geometry: the window's X Y WIDTH HEIGHT on the screen.
geometry() {
    xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                              /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# brightest W H X Y: the largest grey value (0..1) in that area of the screen.
brightest() {
    xwd -root -silent | convert xwd:- -crop "$1x$2+$3+$4" +repage -colorspace gray -format '%[fx:maxima]' info:
}
lit() { awk -v v="$1" 'BEGIN { exit !(v > 0.05) }'; }

# One quick tap of Escape at several moments of the run ends it every time.
for wait in 0 0.7 1.5 3; do
    start --window 640x480
    sleep $wait
    tap Escape
    ended 5 || fail "a single Escape tap after ${wait}s did not end the demo"
done

# P pauses: no frame is presented and the title says so; P again resumes
# with the clock where it stopped.
start --window 640x480
sleep 1
tap p
sleep 0.5
before=$(frames)
[ "$(xdotool getwindowname "$id")" = "Tramolundevisca (paused)" ] || fail "the title does not say paused"
# F12 saves the frame on screen, 1600x1200, where XDG_PICTURES_DIR says.
tap F12
sleep 1.5
[ "$(frames)" -eq "$before" ] || fail "frames went on while paused ($before, then $(frames))"
saved=$(sed -n 's/^tramolundevisca: screenshot //p' "$dir/stderr")
[ "$saved" = "$dir/pictures/tramolundevisca-0001.png" ] || fail "F12 reported '$saved'"
[ "$(identify -format '%wx%h' "$saved" 2>/dev/null)" = 1600x1200 ] || fail "the screenshot is not 1600x1200"
lit "$(convert "$saved" -colorspace gray -format '%[fx:maxima]' info: 2>/dev/null)" || fail "the screenshot is black"
tap p
sleep 1
[ "$(frames)" -gt $((before + 40)) ] || fail "P again did not resume"
# The clock stood still: no two frames after start-up are more than a few
# frames' ticks apart (one frame is 1193182 / 70.086 = 17024 ticks).
jump=$(awk -F'ticks=' '{split($2, a, " "); if (NR > 5 && a[1] - t > max) max = a[1] - t; t = a[1]} END {print max}' \
       "$dir/frames")
[ "${jump:-999999}" -lt 60000 ] || fail "the clock ran on while paused (jump of $jump ticks)"
tap Escape
ended 5 || fail "Escape did not end the demo after a pause"

# Full screen without a window manager: the whole screen, the picture 4:3 in
# the middle (960x720 on 1280x720, black bars of 160 at each side); back to
# the window as it was, the picture filling it.
start --window 640x480
windowed=$(geometry)
sleep 1
tap F11
sleep 1
[ "$(geometry)" = "0 0 1280 720" ] || fail "full screen covers $(geometry), not the screen"
left=$(brightest 150 720 0 0)
right=$(brightest 150 720 1130 0)
inside=$(brightest 20 720 170 0)
inside2=$(brightest 20 720 1090 0)
if lit "$left" || lit "$right" || ! lit "$inside" || ! lit "$inside2"; then
    fail "full screen picture not 4:3 centred (bars $left $right, picture edges $inside $inside2)"
fi
[ -n "$shot" ] && xwd -root -silent | convert xwd:- "$shot" 2>/dev/null
xdotool key --delay 0 --window "$id" alt+Return
sleep 1
[ "$(geometry)" = "$windowed" ] || fail "back from full screen (Alt+Enter) the window is $(geometry), was $windowed"
read -r x y w h <<<"$(geometry)"
lit "$(brightest 10 $((h - 20)) $((x + 2)) $((y + 10)))" && lit "$(brightest 10 $((h - 20)) $((x + w - 12)) $((y + 10)))" ||
    fail "back from full screen the picture does not fill the window"
tap Escape
ended 5 || fail "Escape did not end the demo after full screen"

# The same with a window manager (openbox): full screen is then the window
# manager's, and back from it the window is where it was.
if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
    sleep 1  # it names itself before it answers requests: a window mapped meanwhile can wait for ever
    start --window 640x480
    sleep 1
    windowed=$(geometry)
    tap F11
    sleep 1
    [ "$(geometry)" = "0 0 1280 720" ] || fail "with a window manager full screen covers $(geometry)"
    lit "$(brightest 150 720 0 0)" || lit "$(brightest 150 720 1130 0)" || ! lit "$(brightest 20 720 170 0)" &&
        fail "with a window manager the full-screen picture is not 4:3 centred"
    tap F11
    sleep 1
    [ "$(geometry)" = "$windowed" ] || fail "with a window manager back from full screen at $(geometry), was $windowed"
    tap Escape
    ended 5 || fail "Escape did not end the demo under a window manager"
    # Killed, openbox leaves its check window's id on the root (the server
    # never resets here): the full-screen test below must see no manager.
    kill $wm 2>/dev/null
    wait $wm 2>/dev/null
else
    fail "openbox is not installed (make test installs it)"
fi

# The machine's own sound drivers (here most likely none) and no
# XDG_RUNTIME_DIR: whatever happens, stderr has only the demo's own lines.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 env -u SDL_AUDIODRIVER -u XDG_RUNTIME_DIR \
    "$demo" --window 640x480 2>"$dir/stderr" &
pid=$!
sleep 2
id=$(xdotool search --name '^Tramolundevisca' 2>/dev/null | head -1)
[ -n "$id" ] && tap Escape
ended 5 || fail "the demo on the default sound drivers did not end on Escape"
grep -v '^tramolundevisca: ' "$dir/stderr" | grep -q . && { fail "stderr has lines not our own:"; cat "$dir/stderr"; }

# -f starts in full screen; Escape ends the demo while it is paused too.
start -f
[ "$(geometry)" = "0 0 1280 720" ] || fail "-f opens $(geometry), not the screen"
tap p
sleep 0.5
tap Escape
ended 5 || fail "Escape did not end the paused full-screen demo"

# Pacing with --vsync auto (Xvfb reports no refresh rate: our own pace):
# 70 +/- 1 frames a second, the 99th percentile interval under 20 ms. Where
# other work kept runnable tasks waiting for a processor during the run
# (more than 5% of the time, by the kernel's pressure count; by the load
# average where there is none), wake-ups come late whatever the program does:
# the interval figure is then reported, not required (the rate still is).
# Up to three runs are made; a pacing fault fails all of them.
cpuWaited() {  # microseconds some task has waited for a processor, or nothing
    [ -r /proc/pressure/cpu ] && sed -n 's/^some .*total=//p' /proc/pressure/cpu
}
pace() {
    local waited0 start0
    waited0=$(cpuWaited)
    start0=$(date +%s%N)
    start --window 640x480 --vsync auto
    sleep 6
    tap Escape
    ended 5 || { echo "Escape did not end the paced run"; return 1; }
    local busy
    if [ -n "$waited0" ]; then
        busy=$(awk -v w="$(( $(cpuWaited) - waited0 ))" -v t="$(( ($(date +%s%N) - start0) / 1000 ))" \
                   'BEGIN { print (w > 0.05 * t) ? 1 : 0 }')
    else
        busy=$(awk -v n="$(nproc)" '{ print ($1 > n) ? 1 : 0 }' /proc/loadavg)
    fi
    # From the second second on, so start-up is not measured.
    awk -F'[ =]' 'NR > 70 {print $4}' "$dir/frames" >"$dir/times"
    awk 'NR > 1 {print ($1 - last) * 1000} {last = $1}' "$dir/times" | sort -n >"$dir/intervals"
    fps=$(awk 'NR == 1 {first = $1} {last = $1; n = NR} END {printf "%.2f", (n - 1) / (last - first)}' "$dir/times")
    p99=$(awk '{v[NR] = $1} END {printf "%.2f", v[int(NR * 0.99)]}' "$dir/intervals")
    echo "window_test: $fps frames a second, 99th percentile interval $p99 ms$([ "$busy" = 1 ] && echo " (machine busy)")"
    awk -v f="$fps" -v p="$p99" -v o="$busy" 'BEGIN { exit !(f >= 69 && f <= 71 && (p < 20 || o)) }'
}
pace || pace || pace || fail "pacing: $fps frames a second, p99 interval $p99 ms"

echo "window_test: $fails failed"
[ $fails -eq 0 ]
