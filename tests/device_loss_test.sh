#!/usr/bin/env bash
# The sound device going away mid-run: a PulseAudio server of the test's own
# (in a private runtime folder, a null sink as its card) is killed while the
# demo plays through it. The demo says so in one line and plays on silently,
# its clock going on without a jump and in step with the wall clock;
# `tramotool play` ends with one line and exit status 1. And a server too
# starved to keep up must not slow the demo's clock.
# Usage: device_loss_test.sh DEMO TRAMOTOOL
set -u
demo=$1
tool=$2
command -v pulseaudio >/dev/null || { echo "device_loss: pulseaudio is not installed (make test installs it)"; exit 1; }
dir=$(mktemp -d)
pid=""
. "$(dirname "$0")/support/sound_server.sh"
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; stopServer -KILL; rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# serverUp: a sound server of our own, answering (the sink as it comes).
# killServer: the device lost, the server killed outright.
serverUp() { startServer || { echo "device_loss: the sound server did not start"; cat "$dir/server.log"; exit 1; }; }
killServer() { stopServer -KILL; }

# The demo (no screen, our own pace) through the server; the server is
# killed once the song has played two seconds.
serverUp
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_VIDEODRIVER=dummy \
    "$demo" --frame-log "$dir/frames" 2>"$dir/err" &
pid=$!
heard() { awk -F'ticks=' 'END { split($2, a, " "); print (a[1] > 2 * 1193182) ? 1 : 0 }' "$dir/frames" 2>/dev/null; }
for _ in $(seq 150); do [ "$(heard)" = 1 ] && break; sleep 0.1; done
[ "$(heard)" = 1 ] || { echo "device_loss: the song did not start"; cat "$dir/err"; exit 1; }
pactl list short clients | grep -q tramolundevisca || fail "the demo is not playing through the test's server"
lostAt=$(wc -l <"$dir/frames")
killServer
sleep 4
kill $pid
wait $pid
pid=""
grep -q "no sound" "$dir/err" && fail "the demo had no sound to begin with: $(cat "$dir/err")"
[ "$(grep -c '^tramolundevisca: the sound device went away; playing on silently$' "$dir/err")" = 1 ] ||
    { fail "the loss is not said in one line:"; cat "$dir/err"; }
# Every frame's clock step against its wall-clock step; how far the clock
# fell behind the wall clock over the loss (the sound the device took but
# never played is not counted as heard: a few hundredths of a second); and
# the clock's rate against the wall clock once past the loss (from half a
# second after it), where it must keep step.
read -r frames jump behind ratio <<<"$(awk -F'[ =]' -v lost="$lostAt" '
    { t = $4; k = $8 / 1193182 }
    NR > 1 && k > 0 { d = (k - pk) - (t - pt); if (d < 0) d = -d; if (d > jump) jump = d }
    NR == lost { t0 = t; k0 = k }
    NR > lost && !t1 && t > t0 + 0.5 { t1 = t; k1 = k }
    { pt = t; pk = k }
    END { printf "%d %.3f %.3f %.4f\n", NR - lost, jump, (t - t0) - (k - k0), (k - k1) / (t - t1) }' "$dir/frames")"
echo "device_loss: demo: $frames frames after the loss, largest clock jump against the wall clock ${jump} s," \
    "clock behind the wall clock over the loss ${behind} s, clock/wall after it $ratio"
[ "$frames" -gt 200 ] || fail "the demo did not play on after the loss ($frames frames)"
awk -v j="$jump" -v b="$behind" -v r="$ratio" 'BEGIN { exit !(j < 0.15 && b > -0.05 && b < 0.15 && r > 0.98 && r < 1.02) }' ||
    fail "the clock jumped ($jump s), fell behind ($behind s) or ran off the wall clock ($ratio) at the loss"

# A server starved of processor time (stopped for 0.1 s of every 0.2 s, as
# on a machine too busy to run it) plays only half of the time: the demo's
# clock must keep to the wall clock all the same (the song skips ahead where
# the server fell behind), not run at half speed with it.
serverUp
rm -f "$dir/frames"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_VIDEODRIVER=dummy \
    "$demo" --frame-log "$dir/frames" 2>"$dir/err" &
pid=$!
for _ in $(seq 150); do [ "$(heard)" = 1 ] && break; sleep 0.1; done
[ "$(heard)" = 1 ] || { echo "device_loss: the song did not start"; cat "$dir/err"; exit 1; }
from=$(wc -l <"$dir/frames")
for _ in $(seq 40); do
    kill -STOP $server
    sleep 0.1
    kill -CONT $server
    sleep 0.1
done
kill $pid
wait $pid
pid=""
killServer
read -r clock wall <<<"$(awk -F'[ =]' -v from="$from" 'NR == from { t0 = $4; k0 = $8 }
    END { printf "%.2f %.2f\n", ($8 - k0) / 1193182, $4 - t0 }' "$dir/frames")"
echo "device_loss: starved server: clock $clock s in $wall s of wall time"
awk -v c="$clock" -v w="$wall" 'BEGIN { exit !(w > 7 && c > w - 0.7 && c < w + 0.1) }' ||
    fail "with a starved server the clock ran $clock s in $wall s"

# tramotool play: one line, exit 1.
serverUp
"$tool" dump module "$dir/song.mxm"
"$tool" play "$dir/song.mxm" </dev/null 2>"$dir/err" &
pid=$!
for _ in $(seq 100); do pactl list short clients | grep -q tramotool && break; sleep 0.1; done
sleep 1
killServer
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
status=$?
pid=""
last=$(tr '\r' '\n' <"$dir/err" | tail -1)
echo "device_loss: play: status $status, '$last'"
[ $status -eq 1 ] || fail "tramotool play ended with $status, wanted 1"
[ "$last" = "tramotool play: $dir/song.mxm: the sound device went away" ] || fail "tramotool play said '$last'"

echo "device_loss: $fails failed"
[ $fails -eq 0 ]
