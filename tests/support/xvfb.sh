# Sourced by the test scripts that need a screen: starts Xvfb (1280x720) on a
# display number no other server holds, checks that this server is the one
# answering there (the display's lock file holds its pid), and exports
# DISPLAY; xvfb holds its pid (0 when none started). The caller kills it on
# exit.
xvfb=0
for _ in $(seq 20); do
    n=$((100 + RANDOM % 800))
    [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        kill -0 $xvfb 2>/dev/null || break
        [ "$(DISPLAY=:$n xdotool getdisplaygeometry 2>/dev/null)" = "1280 720" ] &&
            [ "$(tr -d " \n" </tmp/.X$n-lock 2>/dev/null)" = "$xvfb" ] && break 2
        sleep 0.1
    done
    kill $xvfb 2>/dev/null
    xvfb=0
done
export DISPLAY=:$n
