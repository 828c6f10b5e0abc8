#!/usr/bin/env bash
# The demo's command line and its messages: --help and --version on stdout
# without a display, usage errors and unusable files in one line with status
# 2 before anything opens, and one honest line where there is no display or
# no sound. Usage: demo_cli_test.sh DEMO TRAMOTOOL
set -u
demo=$1
tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# System libraries behind SDL (X11, D-Bus) keep allocations to the end on
# purpose; a sanitizer build must not count those as the demo's leaks where
# SDL is started.
sdl_asan=ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# run WANT-STATUS ARGS...: the demo with no display at all, so anything that
# tried to open one would fail differently.
run() {
    local want=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$demo" "$@" >"$dir/out" 2>"$dir/err"
    local got=$?
    [ $got -eq "$want" ] || { fail "$*: status $got, wanted $want"; cat "$dir/err"; return 1; }
}
one_line() {  # one_line WHAT PATTERN: stderr is exactly one line matching PATTERN
    [ "$(wc -l <"$dir/err")" -eq 1 ] && grep -q -- "$2" "$dir/err" || { fail "$1: stderr was:"; cat "$dir/err"; }
}

run 0 --help && { grep -q -- "--frame-log FILE" "$dir/out" && grep -q "^  F12" "$dir/out" || fail "--help lacks options or keys"; }
[ -s "$dir/err" ] && fail "--help wrote to stderr"
run 0 -h
run 0 --version && { grep -qx "tramolundevisca [0-9][0-9.]*" "$dir/out" || fail "--version printed $(cat "$dir/out")"; }

"$tool" dump module "$dir/song.mxm"
head -c 3000 "$dir/song.mxm" >"$dir/cut.mxm"
printf 'P6 100 200 255\n' >"$dir/colour.ppm"  # a colour PPM, which it does not read
head -c 60000 /dev/zero >>"$dir/colour.ppm"
touch "$dir/file"
while IFS='|' read -r args pattern; do
    # shellcheck disable=SC2086
    run 2 $args && one_line "$args" "$pattern"
done <<EOF2
--nope|unknown option '--nope'; usage: tramolundevisca
--volume 101|--volume must be a whole number from 0 to 100
--volume=101|--volume must be a whole number from 0 to 100, not '101'
--mute=1|--mute takes no value, not '1'
--window=640|--window must be WIDTHxHEIGHT
--vsync sometimes|--vsync must be on, off or auto
--window 640|--window must be WIDTHxHEIGHT
--window 640x|--window's height must be
--module|--module needs a value
--module $dir/none.xm|cannot read $dir/none.xm: No such file
--module $dir/cut.mxm|$dir/cut.mxm: damaged embedded module
--module $dir/file|$dir/file: neither an XM module nor an embedded module
--picture $dir/colour.ppm|$dir/colour.ppm: not a PNG, JPEG or binary PGM file
--picture-fit squash|--picture-fit must be crop or pad, not 'squash'
--frame-log $dir/file/log|cannot write $dir/file/log: Not a directory
--start scene:20|--start: the scene must be a number from 1 to 19, not '20'
--start=1:75|--start: '1:75' is not a time (SECONDS, M:SS or scene:N)
--loop=yes|--loop takes no value, not 'yes'
EOF2
[ -e "$dir/file/log" ] && fail "a refused run left a frame log"

# No display: say which, in one line of our own. Options given as
# --name=value are read as --name value.
run 1 --window=640x480 --volume=30 --vsync=off && one_line "--name=value" "no display"
# Each such line ends by saying what to do instead.
hint="run it under a desktop, or watch it as a file: tramotool render --video demo.mp4$"
run 1 && one_line "no display" "^tramolundevisca: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): $hint"
# A display number nobody serves on this machine (no lock file, no socket).
absent=987
while [ -e /tmp/.X$absent-lock ] || [ -e /tmp/.X11-unix/X$absent ]; do absent=$((absent + 1)); done
env "$sdl_asan" DISPLAY=:$absent timeout 20 "$demo" >/dev/null 2>"$dir/err"
[ $? -eq 1 ] || fail "an absent display did not give status 1"
one_line "absent display" "^tramolundevisca: cannot open display :$absent: no X server answered there, or it refused us; $hint"

# No sound: one line saying so and why; the demo plays on (here on SDL's
# screenless driver, ended by the timeout). A user's song gets the line that
# says which scenes it reaches.
python3 - "$dir/song.mxm" "$dir/nine.mxm" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[4:8] = (9).to_bytes(4, 'little')
open(sys.argv[2], 'wb').write(b)
PY
env "$sdl_asan" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/file/sound.raw" \
    timeout 3 "$demo" --module "$dir/nine.mxm" >/dev/null 2>"$dir/err"
[ $? -eq 124 ] || fail "the demo without sound did not play on"
[ "$(sed -n 1p "$dir/err")" = "tramolundevisca: $dir/nine.mxm: song has 9 orders: the demo ends with the song, after order 8 at 0:55; the scenes after order 8 will not be shown" ] ||
    fail "no song plan line: $(sed -n 1p "$dir/err")"
# The pacing line says how frames go out (here: no screen, our own pace).
[ "$(sed -n 2p "$dir/err")" = "tramolundevisca: pacing: our own 70.086 Hz; there is no screen" ] ||
    fail "no pacing line: $(sed -n 2p "$dir/err")"
sed -n 3p "$dir/err" | grep -q "^tramolundevisca: no sound (.*); playing silently$" && [ "$(wc -l <"$dir/err")" -eq 3 ] ||
    { fail "no-sound message:"; cat "$dir/err"; }

# --volume scales what the device is handed. The disk driver writes what
# the device gets: the first second of each run is the same song, so sample
# for sample the half-volume run is the full one times 50 / 100 (rounded
# toward zero); newer SDL's driver writes whole silent buffers (1024
# frames) of its own first: those alone are dropped. --mute opens no device at all: no file, no no-sound line.
for level in "--volume 100" "--volume 50" "--mute"; do
    # shellcheck disable=SC2086
    env "$sdl_asan" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sound${level// /}.raw" \
        timeout 3 "$demo" $level >/dev/null 2>"$dir/err"
done
python3 - "$dir/sound--volume100.raw" "$dir/sound--volume50.raw" <<'PY' || fail "--volume"
import array, sys
def device_sound(path):
    a = array.array('h', open(path, 'rb').read())
    lead, buffer = 0, 2 * 1024
    while len(a) >= lead + buffer and not any(a[lead:lead + buffer]):
        lead += buffer
    return a[lead:]
full, half = device_sound(sys.argv[1]), device_sound(sys.argv[2])
n = min(len(full), len(half), 48000 * 2)
assert n == 96000, "less than a second of sound: %d" % n
assert any(full[:n]), "the full-volume run is silent"
bad = [i for i in range(n) if half[i] != int(full[i] * 50 / 100)]
assert not bad, "half volume differs at sample %d: %d, full %d" % (bad[0], half[bad[0]], full[bad[0]])
PY
[ -e "$dir/sound--mute.raw" ] && fail "--mute opened the sound device"
grep -q "no sound" "$dir/err" && fail "--mute says there is no sound: $(cat "$dir/err")"

echo "demo command line: $fails failed"
[ $fails -eq 0 ]
