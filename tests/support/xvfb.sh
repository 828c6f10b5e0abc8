# shellcheck shell=bash
# Sourced by the test scripts that need a screen: starts Xvfb on a display
# number no other server holds, checks that this server is the one answering
# there (the display's lock file holds its pid), and exports DISPLAY; xvfb
# holds its pid (0 when none started). The caller kills it on exit. Safe
# to source under set -e.
# -noreset: by default the server resets when its last client leaves, and a
# client connecting during that reset is dropped before it is answered (the
# readiness check below is such a last client, and so is each demo run).
# xvfb_screen, set before sourcing, is the screen's WIDTHxHEIGHT (default
# 1280x720; tests that look at given places of the screen depend on it).
xvfb_screen=${xvfb_screen:-1280x720}
xvfb=0
for _ in $(seq 20); do
    n=$((100 + RANDOM % 800))
    [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 "${xvfb_screen}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        kill -0 $xvfb 2>/dev/null || break
        [ "$(DISPLAY=:$n xdotool getdisplaygeometry 2>/dev/null)" = "${xvfb_screen/x/ }" ] &&
            [ "$(tr -d " \n" </tmp/.X$n-lock 2>/dev/null)" = "$xvfb" ] && break 2
        sleep 0.1
    done
    kill $xvfb 2>/dev/null || :
    xvfb=0
done
export DISPLAY=:$n

# waitForWindow FRAMES: sets id to the demo's window once it is up and has
# written its first frame to the log FRAMES (10 s at most); false when no
# window came.
waitForWindow() {
    id=""
    for _ in $(seq 100); do
        id=$(xdotool search --name '^Tramolundevisca' 2>/dev/null | head -1)
        [ -n "$id" ] && [ -s "$1" ] && return 0
        sleep 0.1
    done
    [ -n "$id" ]
}
