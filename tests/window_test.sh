#!/usr/bin/env bash
# The real window under Xvfb: it opens, shows frames, and Escape sent to it
# ends the demo with status 0. Usage: window_test.sh DEMO [SCREENSHOT.png]
set -u
demo=$1
shot=${2:-}
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "window_test: $tool is not installed"; exit 1; }
done
# Xvfb picks a free display itself and writes its number once it is ready.
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; kill $pid 2>/dev/null; rm -f "$numfile"' EXIT
for _ in $(seq 300); do [ -s "$numfile" ] && break; sleep 0.1; done
[ -s "$numfile" ] || { echo "window_test: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$numfile")
pid=""

# System libraries behind SDL (X11, D-Bus) keep allocations to the end on
# purpose; a sanitizer build must not count those as the demo's leaks.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_AUDIODRIVER=dummy "$demo" &
pid=$!
id=""
for _ in $(seq 300); do
    id=$(xdotool search --name '^Tramolundevisca$' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] || { echo "window_test: no window appeared"; exit 1; }
sleep 3
if [ -n "$shot" ] && command -v xwd >/dev/null && command -v convert >/dev/null; then
    xwd -root -silent | convert xwd:- "$shot" 2>/dev/null || true
fi
kill -0 $pid 2>/dev/null || { echo "window_test: the demo ended before Escape"; exit 1; }
# A key sent before the window has taken its input is lost, so send it again
# until the demo has gone (each press is a complete Escape).
for _ in $(seq 20); do
    xdotool key --window "$id" Escape 2>/dev/null
    for _ in $(seq 5); do kill -0 $pid 2>/dev/null || break 2; sleep 0.1; done
done
if kill -0 $pid 2>/dev/null; then
    echo "window_test: Escape did not end the demo"
    exit 1
fi
wait $pid
status=$?
echo "window_test: exit status $status"
[ $status -eq 0 ]
