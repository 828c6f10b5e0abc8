#!/usr/bin/env bash
# tramotool's command lines: results on good input, one line and status 2 on
# bad input, and no partial files left behind.
# Usage: tramotool_test.sh TRAMOTOOL SOURCE_DIR
set -u
tool=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
check() {  # check DESCRIPTION EXPECTED-STATUS COMMAND...
    local what=$1 want=$2
    shift 2
    "$@" >"$dir/out" 2>"$dir/err"
    local got=$?
    if [ $got -ne $want ]; then
        echo "FAIL: $what: status $got, wanted $want"; cat "$dir/err"; fails=$((fails + 1))
    elif [ $want -ne 0 ] && [ "$(wc -l <"$dir/err")" -ne 1 ]; then
        echo "FAIL: $what: wanted a one-line error, got:"; cat "$dir/err"; fails=$((fails + 1))
    fi
}
check "palettes dump" 0 "$tool" dump palettes "$dir/pal.bin"
[ "$(stat -c %s "$dir/pal.bin")" = 5376 ] || { echo "FAIL: palettes are not 5376 bytes"; fails=$((fails + 1)); }
check "palettes picture" 0 "$tool" dump palettes "$dir/pal.png" --png
check "module dump" 0 "$tool" dump module "$dir/song.mxm"
[ "$(head -c 3 "$dir/song.mxm")" = MXM ] || { echo "FAIL: module dump lacks its magic"; fails=$((fails + 1)); }
check "short render" 0 "$tool" render --frames 5 --log "$dir/log" --png "$dir/frames" --every 2 --wav "$dir/a.wav"
[ "$(tail -1 "$dir/log")" = "end frames=5" ] ||
    { echo "FAIL: log does not end with end frames=5"; fails=$((fails + 1)); }
[ "$(ls "$dir/frames" | tr '\n' ' ')" = "frame-000000.png frame-000002.png frame-000004.png " ] ||
    { echo "FAIL: --every 2 wrote $(ls "$dir/frames")"; fails=$((fails + 1)); }
check "no frames" 0 "$tool" render --frames 0 --log "$dir/log0" --png "$dir/none" --wav "$dir/none.wav"
[ "$(cat "$dir/log0")" = "end frames=0" ] && [ -z "$(ls "$dir/none")" ] ||
    { echo "FAIL: --frames 0 wrote frames"; fails=$((fails + 1)); }
# Escape from frame 3 on: frames 0 to 3 are presented, each log line numbered
# with the index the PNG names use.
check "escape" 0 "$tool" render --escape-at 3 --log "$dir/loge"
[ "$(sed -n '4s/.* index=/index=/p;5p' "$dir/loge" | tr '\n' ' ')" = "index=3 end frames=4 " ] ||
    { echo "FAIL: --escape-at 3 log:"; cat "$dir/loge"; fails=$((fails + 1)); }
[ "$(sed -n 1p "$dir/loge")" = "frame=3 ticks=-84419 step=262138 order=0 row=0 scene=0 index=0" ] ||
    { echo "FAIL: log line reads $(sed -n 1p "$dir/loge")"; fails=$((fails + 1)); }

# Outputs that cannot be written are refused before the run starts.
touch "$dir/file"
for out in "--log $dir/file/log" "--wav $dir/file/a.wav" "--hashes $dir/file/h" "--png $dir/file/png" "--log $dir"; do
    # shellcheck disable=SC2086
    check "render $out" 2 "$tool" render --png "$dir/early" $out
    grep -q "Not a directory\|Is a directory" "$dir/err" || { echo "FAIL: render $out: no reason"; cat "$dir/err"; fails=$((fails + 1)); }
    [ -z "$(ls "$dir/early" 2>/dev/null)" ] || { echo "FAIL: render $out wrote frames first"; fails=$((fails + 1)); }
done
check "dump picture to a bad folder" 2 "$tool" dump palettes "$dir/file/pal.png" --png
grep -q "Not a directory" "$dir/err" || { echo "FAIL: dump --png gives no reason"; cat "$dir/err"; fails=$((fails + 1)); }

# The user's own module. Our song given back, packed or as XM, gives the same
# frames; a song shorter than the scenes ends when it wraps, after a line
# saying so; a damaged one is refused.
"$tool" unpack "$dir/song.mxm" "$dir/song.xm" 2>/dev/null
for song in song.mxm song.xm; do
    check "render --module $song" 0 "$tool" render --module "$dir/$song" --hashes "$dir/hashes-$song"
    cmp -s "$dir/hashes-$song" "$src/tests/whole_run.hashes" ||
        { echo "FAIL: --module $song changes the frames"; fails=$((fails + 1)); }
done
python3 - "$dir/song.mxm" "$dir/nine.mxm" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[4:8] = (9).to_bytes(4, 'little')  # song length: orders 0..8, restart 0
open(sys.argv[2], 'wb').write(b)
PY
check "nine-order song" 0 timeout 120 "$tool" render --module "$dir/nine.mxm" --log "$dir/log9"
grep -qx "tramotool render: $dir/nine.mxm: song has 9 orders: the demo ends with the song, after order 8 at 0:55; the scenes after order 8 will not be shown" "$dir/err" ||
    { echo "FAIL: no plan line for nine orders"; cat "$dir/err"; fails=$((fails + 1)); }
# A song longer than the scenes: the line says where the demo ends and when,
# against the song's whole length (the demo's 9797 frames are 2:20, the song
# as wav renders it 3:02).
python3 - "$dir/song.mxm" "$dir/long.mxm" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[4:8] = (30).to_bytes(4, 'little')
b[80 + 23:80 + 30] = b[80 + 16:80 + 23]  # orders 23..29 play the patterns of 16..22 again
open(sys.argv[2], 'wb').write(b)
PY
check "long song" 0 "$tool" render --module "$dir/long.mxm" --frames 0
grep -qx "tramotool render: $dir/long.mxm: song has 30 orders: the demo ends after order 22, at 2:20 of the song's 3:02" "$dir/err" ||
    { echo "FAIL: no plan line for a long song"; cat "$dir/err"; fails=$((fails + 1)); }
[ "$(tail -3 "$dir/log9" | sed 's/.*order=\([0-9]*\) row=[0-9]* scene=\([0-9]*\).*/\1 \2/' | head -2 | tr '\n' ' ')" = "8 9 0 9 " ] ||
    { echo "FAIL: nine-order song does not end at its wrap:"; tail -3 "$dir/log9"; fails=$((fails + 1)); }
head -c 3000 "$dir/song.mxm" > "$dir/cut.mxm"
check "damaged module" 2 "$tool" render --module "$dir/cut.mxm" --log "$dir/cut.log"
[ ! -e "$dir/cut.log" ] || { echo "FAIL: a refused module left a log"; fails=$((fails + 1)); }
# The embedded song wraps exactly when the last scene ends: the last frame
# presented is the last step's, and it read the wrap to order 0.
check "whole-run log" 0 "$tool" render --log "$dir/logw" --wav "$dir/whole.wav"
[ "$(tail -3 "$dir/logw" | sed 's/.*order=\([0-9]*\) row=[0-9]* scene=\([0-9]*\).*/\1 \2/' | tr '\n' ' ')" = \
  "22 19 0 19 end frames=9797 " ] || { echo "FAIL: the embedded song ends elsewhere:"; tail -3 "$dir/logw"; fails=$((fails + 1)); }

# --start: the frames and the sound from the landing frame I on are the whole
# run's from I on (the sound from the first sample of frame I, at
# floor(floor(I * 1193182 / 70.086) * 48000 / 1193182)); where the start cuts
# into the demo, the sound fades in over 5 ms as every clip's does.
for start in 0 0:30 95.25 scene:7 scene:19 2:15; do
    check "render --start $start" 0 "$tool" render --start "$start" --hashes "$dir/start.hashes" --wav "$dir/start.wav"
    first=$(sed -n '1s/index=\([0-9]*\) .*/\1/p' "$dir/start.hashes")
    tail -n +$((first + 1)) "$src/tests/whole_run.hashes" | cmp -s - "$dir/start.hashes" ||
        { echo "FAIL: --start $start: the hashes from index $first are not the whole run's"; fails=$((fails + 1)); }
    python3 - "$dir/whole.wav" "$dir/start.wav" "$first" <<'PY' || { echo "FAIL: --start $start: sound"; fails=$((fails + 1)); }
import struct, sys, wave
whole = wave.open(sys.argv[1]).readframes(1 << 30)
part = wave.open(sys.argv[2]).readframes(1 << 30)
index = int(sys.argv[3])
sample = int(index * 1193182.0 / 70.086) * 48000 // 1193182
want = list(struct.unpack("<%dh" % ((len(whole) - 4 * sample) // 2), whole[4 * sample:]))
fade = 240 if index > 0 else 0  # stereo frames of the fade-in: gain k / 240 on frame k
for i in range(min(2 * fade, len(want))):
    v, k = want[i], i // 2
    want[i] = (abs(v) * k // fade) * (1 if v >= 0 else -1)
got = list(struct.unpack("<%dh" % (len(part) // 2), part))
if got != want:
    at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
    print("the sound from frame %d is not the whole run's from sample %d: %d frames against %d, first difference at %d"
          % (index, sample, len(got) // 2, len(want) // 2, at // 2))
    sys.exit(1)
PY
done
[ "$(sed -n '1s/ .*//p' "$dir/start.hashes")" = "index=9463" ] ||
    { echo "FAIL: --start 2:15 landed on $(head -1 "$dir/start.hashes")"; fails=$((fails + 1)); }
check "render --start scene:20" 2 "$tool" render --start scene:20
check "render --start 1:99" 2 "$tool" render --start 1:99

# The user's own picture: encoded at start, shown in the picture scenes only.
python3 -c "import sys; sys.stdout.buffer.write(b'P5 146 200 255\n' + bytes(146 * 200))" > "$dir/black.pgm"
check "render --picture" 0 "$tool" render --picture "$dir/black.pgm" --hashes "$dir/hashes-pic"
differ=$(diff "$dir/hashes-pic" "$src/tests/whole_run.hashes" | grep -c '^<')
[ "$differ" -gt 0 ] && [ "$(tail -1 "$dir/hashes-pic")" = "$(tail -1 "$src/tests/whole_run.hashes")" ] ||
    { echo "FAIL: --picture changed $differ frames"; fails=$((fails + 1)); }
# A picture of any other size is fitted to the area, as the demo shows it
# (its pixels 1.2 times as tall as wide), and the line says how.
python3 -c "import sys; sys.stdout.buffer.write(b'P5 100 200 255\n' + bytes(100 * 200))" > "$dir/small.pgm"
check "picture of another size" 0 "$tool" render --picture "$dir/small.pgm" --frames 1
grep -qx "tramotool render: $dir/small.pgm: 100x200 grey PGM: cropped to its middle 100x164 (146:240, the picture's shape as shown), scaled to 146x200" "$dir/err" ||
    { echo "FAIL: --picture of 100x200: $(cat "$dir/err")"; fails=$((fails + 1)); }
# A colour photo as JPEG (FFmpeg's test pattern), cropped or padded.
ffmpeg -loglevel error -f lavfi -i testsrc=size=720x477 -frames:v 1 "$dir/photo.jpg"
check "encode-picture of a JPEG" 0 "$tool" encode-picture "$dir/photo.jpg" "$dir/photo.bin"
grep -qx "$dir/photo.jpg: 720x477 colour JPEG: cropped to its middle 290x477 (146:240, the picture's shape as shown), made grey by luminance, scaled to 146x200" "$dir/out" ||
    { echo "FAIL: encode-picture of a JPEG: $(cat "$dir/out")"; fails=$((fails + 1)); }
check "encode-picture --fit=pad" 0 "$tool" encode-picture "$dir/photo.jpg" "$dir/padded.bin" --fit=pad
grep -q "photo.jpg: 720x477 colour JPEG: padded with white to 720x1184 " "$dir/out" ||
    { echo "FAIL: encode-picture --fit=pad: $(cat "$dir/out")"; fails=$((fails + 1)); }
cmp -s "$dir/photo.bin" "$dir/padded.bin" && { echo "FAIL: --fit pad changed nothing"; fails=$((fails + 1)); }
check "--fit sideways" 2 "$tool" encode-picture "$dir/photo.jpg" "$dir/x.bin" --fit sideways
head -c 2000 "$dir/photo.jpg" >"$dir/cut.jpg"
check "cut JPEG" 2 "$tool" render --picture "$dir/cut.jpg"
grep -qx "tramotool render: $dir/cut.jpg: not a readable JPEG file: it ends early" "$dir/err" ||
    { echo "FAIL: cut JPEG: $(cat "$dir/err")"; fails=$((fails + 1)); }
# The preview shows the picture as the demo will, and says how many of its
# grey levels survive: a full ramp has 64, the colour map shows 14.
python3 -c "import sys; sys.stdout.buffer.write(b'P5 146 200 255\n' + bytes(x * 255 // 145 for y in range(200) for x in range(146)))" \
    >"$dir/ramp.pgm"
check "encode-picture --preview" 0 "$tool" encode-picture "$dir/ramp.pgm" "$dir/ramp.bin" --preview "$dir/ramp.png"
grep -q "ramp.png: the demo shows 14 of the picture's 64 shades of grey; every shade darker than 12 (of 63) comes out as 12, its darkest" "$dir/out" ||
    { echo "FAIL: preview line: $(cat "$dir/out")"; fails=$((fails + 1)); }
[ "$(python3 -c "import sys, struct; print(*struct.unpack('>II', open(sys.argv[1], 'rb').read()[16:24]))" "$dir/ramp.png")" = \
  "320 200" ] || { echo "FAIL: no 320x200 preview"; fails=$((fails + 1)); }

# play ends on Ctrl+C and SIGTERM, saying so, with the status a shell gives
# a program that signal ended; a device that cannot open says why.
for sig in INT TERM; do
    SDL_AUDIODRIVER=dummy "$tool" play "$dir/song.mxm" </dev/null 2>"$dir/err" &
    player=$!
    sleep 1
    kill -$sig $player
    for _ in $(seq 50); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
    if kill -0 $player 2>/dev/null; then
        kill -KILL $player
        echo "FAIL: play did not stop on SIG$sig"; fails=$((fails + 1))
    else
        wait $player
        status=$?
        want=$([ $sig = INT ] && echo 130 || echo 143)
        [ $status -eq "$want" ] && tr '\r' '\n' <"$dir/err" | tail -1 | grep -q "^stopped by" ||
            { echo "FAIL: play on SIG$sig: status $status"; tail -c 200 "$dir/err"; fails=$((fails + 1)); }
    fi
done
check "play without a device" 1 env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/file/sound.raw" "$tool" play "$dir/song.mxm"
grep -q "cannot open the sound device: ." "$dir/err" || { echo "FAIL: no reason: $(cat "$dir/err")"; fails=$((fails + 1)); }

# Help: tramotool and each of its commands answer -h and --help on stdout
# with status 0: the command's usage line, then every option that line
# names, each described. A wrong command line prints that same usage line.
check "--version" 0 "$tool" --version
grep -qx "tramotool [0-9][0-9.]*" "$dir/out" || { echo "FAIL: --version printed $(cat "$dir/out")"; fails=$((fails + 1)); }
check "-h" 0 "$tool" -h
commands=$(sed -n 's/^  tramotool \([a-z-]*\) .*/\1/p' "$dir/out")
[ "$(echo $commands)" != "" ] || { echo "FAIL: tramotool -h lists no command"; fails=$((fails + 1)); }
for c in $commands; do
    for h in -h --help; do
        check "$c $h" 0 "$tool" "$c" $h
        [ -s "$dir/err" ] && { echo "FAIL: $c $h wrote to stderr"; fails=$((fails + 1)); }
        usage=$(sed -n 1p "$dir/out")
        [ "${usage#usage: tramotool $c }" != "$usage" ] || { echo "FAIL: $c $h begins '$usage'"; fails=$((fails + 1)); }
        for opt in $(echo "$usage" | grep -o -- '--[a-z-]*' | sort -u); do
            grep -q -- "^  $opt " "$dir/out" || { echo "FAIL: $c $h does not describe $opt"; fails=$((fails + 1)); }
        done
    done
    [ "$c" = render ] && continue  # render with no word runs the demo
    check "$c with no words" 2 "$tool" "$c"
    grep -qF -- "${usage#usage: }" "$dir/err" || { echo "FAIL: $c's usage error: $(cat "$dir/err")"; fails=$((fails + 1)); }
done
check "dump --help" 0 "$tool" dump --help
names=$(sed -n '/^Names:/,/^$/p' "$dir/out" | sed 's/^Names: //' | tr -d '\n.' | sed 's/, /,/g')
check "dump of no such asset" 2 "$tool" dump nothing "$dir/x"
[ "$(sed 's/.*(one of: \(.*\))$/\1/; s/, /,/g' "$dir/err" | tr ',' '\n' | sort | tr '\n' ' ')" = \
  "$(echo "$names" | tr ',' '\n' | sort | tr '\n' ' ')" ] ||
    { echo "FAIL: dump --help names '$names', the table $(cat "$dir/err")"; fails=$((fails + 1)); }

# Options take their value as --name value or --name=value; a flag given a
# value is refused; "--" ends the options.
check "render --frames=3 --log=FILE" 0 "$tool" render --frames=3 --log="$dir/log3" --every=1
[ "$(tail -1 "$dir/log3")" = "end frames=3" ] || { echo "FAIL: --frames=3 ran $(tail -1 "$dir/log3")"; fails=$((fails + 1)); }
check "render --from-order=1 --to-order=1 --frames=9999" 0 "$tool" render --from-order=1 --to-order=1 --frames=9999 --log="$dir/logo"
[ "$(head -1 "$dir/logo" | sed 's/.*order=\([0-9]*\) .*/\1/')" = 1 ] || { echo "FAIL: --from-order=1: $(head -1 "$dir/logo")"; fails=$((fails + 1)); }
check "wav --rate=22050" 0 "$tool" wav "$dir/song.mxm" "$dir/r.wav" --rate=22050 --rows="$dir/rows" --interpolation=linear
[ "$(python3 -c "import sys, struct; print(struct.unpack('<I', open(sys.argv[1], 'rb').read()[24:28])[0])" "$dir/r.wav")" = 22050 ] ||
    { echo "FAIL: --rate=22050 not taken"; fails=$((fails + 1)); }
check "dump --png=yes" 2 "$tool" dump palettes "$dir/pal2.png" --png=yes
grep -q -- "--png takes no value, not 'yes'" "$dir/err" || { echo "FAIL: dump --png=yes: $(cat "$dir/err")"; fails=$((fails + 1)); }
check "dump -- -x" 0 "$tool" dump palettes -- "$dir/-x"
[ -s "$dir/-x" ] || { echo "FAIL: -- did not end the options"; fails=$((fails + 1)); }
check "render --fps=" 2 "$tool" render --fps=
check "warp with a negative sine" 0 "$tool" warp vortex -0.5 0.8 "$dir/grid"
check "warp with a sine of 2" 2 "$tool" warp vortex 2 0.8 "$dir/grid2"
grep -q "SIN must be from -1 to 1, not '2'" "$dir/err" || { echo "FAIL: warp SIN 2: $(cat "$dir/err")"; fails=$((fails + 1)); }

check "unknown command" 2 "$tool" frobnicate
check "unknown asset" 2 "$tool" dump nothing "$dir/x"
check "unknown option" 2 "$tool" render --nope
check "bad number" 2 "$tool" render --frames ten
check "missing value" 2 "$tool" render --log
check "bad fps" 2 "$tool" render --fps 0
grep -q -- "--fps must be from 1 to 1000, not '0'" "$dir/err" || { echo "FAIL: --fps 0: $(cat "$dir/err")"; fails=$((fails + 1)); }
# pack keeps no names (its format has no field for them) and says which.
python3 - "$dir/song.xm" "$dir/named.xm" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[17:37] = b'Night drive'.ljust(20, b' ')
b[38:58] = b'FastTracker v2.00'.ljust(20, b' ')
open(sys.argv[2], 'wb').write(b)
PY
check "pack of a named song" 0 "$tool" pack "$dir/named.xm" "$dir/named.mxm"
grep -qx "tramotool pack: $dir/named.xm: warning: the song's name 'Night drive' and the tracker's name 'FastTracker v2.00' not kept: the packed format has no place for them" "$dir/err" ||
    { echo "FAIL: pack's names warning: $(cat "$dir/err")"; fails=$((fails + 1)); }
check "pack of our own unpacked song" 0 "$tool" pack "$dir/song.xm" "$dir/again.mxm"
[ -s "$dir/err" ] && { echo "FAIL: pack of song.xm warns: $(cat "$dir/err")"; fails=$((fails + 1)); }
check "unpack of an XM" 2 "$tool" unpack "$dir/song.xm" "$dir/again.xm"
grep -q "song.xm: already an XM module" "$dir/err" || { echo "FAIL: unpack of an XM: $(cat "$dir/err")"; fails=$((fails + 1)); }
# A damaged PNG: our one line, not libpng's as well.
head -c 300 "$dir/pal.png" >"$dir/cut.png"
check "cut PNG" 2 "$tool" render --picture "$dir/cut.png"
grep -qx "tramotool render: $dir/cut.png: not a readable PNG file: it ends early" "$dir/err" ||
    { echo "FAIL: cut PNG: $(cat "$dir/err")"; fails=$((fails + 1)); }
check "unwritable output" 2 "$tool" dump palettes "$dir/no/such/folder/pal.bin"
leftovers=$(find "$dir" -name '*.partial')
[ -z "$leftovers" ] || { echo "FAIL: partial files left: $leftovers"; fails=$((fails + 1)); }
echo "tramotool command lines: $fails failed"
[ $fails -eq 0 ]
