#!/usr/bin/env bash
# tramotool render's capture options on the command line: good runs and their
# summary, --png at a --scale, ffprobe's view of the files, and bad input
# (one line, status 2, no file and no partial file). Usage: capture_test.sh TRAMOTOOL
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# bad DESCRIPTION FILE ARGS...: render ARGS must fail with one line and leave neither FILE nor FILE.partial.
bad() {
    local what=$1 file=$2
    shift 2
    "$tool" render "$@" >"$dir/out" 2>"$dir/err"
    local got=$?
    if [ $got -ne 2 ]; then fail "$what: status $got, wanted 2"; cat "$dir/err"; fi
    [ "$(wc -l <"$dir/err")" -eq 1 ] || { fail "$what: wanted a one-line error, got:"; cat "$dir/err"; }
    [ -e "$file" ] && fail "$what: left $file"
    [ -e "$file.partial" ] && fail "$what: left $file.partial"
    true
}
probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"; }

"$tool" render --frames 35 --video "$dir/a.mp4" >"$dir/out" 2>"$dir/err" || fail "mp4 capture failed: $(cat "$dir/err")"
grep -q "^wrote $dir/a.mp4: 35 frames, 0:00.5 at 70.086 fps, 1600x1200, [0-9.]* MB, in " "$dir/err" ||
    fail "summary line: $(cat "$dir/err")"
[ "$(probe "$dir/a.mp4" v:0 codec_name,pix_fmt,width,height,color_space,avg_frame_rate | tr '\n' ' ')" = \
  "h264 1600 1200 yuv420p bt709 35043/500 " ] || fail "mp4 video stream: $(probe "$dir/a.mp4" v:0 codec_name,pix_fmt,width,height,color_space,avg_frame_rate)"
[ "$(probe "$dir/a.mp4" a:0 codec_name,sample_rate,channels | tr '\n' ' ')" = "aac 48000 2 " ] || fail "mp4 sound stream"

if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libvpx-vp9; then
    "$tool" render --frames 20 --scale 320x240 --video "$dir/a.webm" 2>"$dir/err" || fail "webm capture: $(cat "$dir/err")"
    [ "$(probe "$dir/a.webm" v:0 codec_name,width,height | tr '\n' ' ')" = "vp9 320 240 " ] || fail "webm video stream"
    [ "$(probe "$dir/a.webm" a:0 codec_name | tr '\n' ' ')" = "opus " ] || fail "webm sound stream"
    # Picture and sound start together: the first picture and the first sound
    # heard (Opus's priming dropped, as players drop it) within 1 ms.
    first() { ffprobe -v error -select_streams "$2" -show_frames -show_entries frame=pts_time -of csv=p=0 "$1" | head -1; }
    v=$(first "$dir/a.webm" v:0) a=$(first "$dir/a.webm" a:0)
    awk -v v="$v" -v a="$a" 'BEGIN { d = v - a; exit !(v != "" && a != "" && d < 0.001 && d > -0.001) }' ||
        fail "webm starts apart: picture at $v s, sound at $a s"
    # The same frames give the same bytes on every run (no random Matroska segment id).
    "$tool" render --frames 20 --scale 320x240 --video "$dir/again.webm" 2>"$dir/err" || fail "webm again: $(cat "$dir/err")"
    cmp -s "$dir/a.webm" "$dir/again.webm" || fail "webm: two runs, two different files"
    # The speed preset is the encoder's speed: two speeds, two different files.
    "$tool" render --frames 20 --scale 320x240 --preset 6 --video "$dir/b.webm" 2>"$dir/err" || fail "webm --preset 6"
    cmp -s "$dir/a.webm" "$dir/b.webm" && fail "webm --preset 6 gave the default's file"
    bad "webm crf out of range" "$dir/c.webm" --frames 5 --video "$dir/c.webm" --crf 64
    grep -q "from 0 to 63" "$dir/err" || fail "webm crf range: $(cat "$dir/err")"
fi

# The lossless archive: the demo's own 320x200 pixels, shown at 4:3, colour tagged.
"$tool" render --frames 10 --video "$dir/a.mkv" 2>"$dir/err" || fail "mkv capture: $(cat "$dir/err")"
[ "$(probe "$dir/a.mkv" v:0 width,height,sample_aspect_ratio,display_aspect_ratio | tr '\n' ' ')" = "320 200 5:6 4:3 " ] ||
    fail "mkv size and aspect: $(probe "$dir/a.mkv" v:0 width,height,sample_aspect_ratio,display_aspect_ratio | tr '\n' ' ')"
[ "$(probe "$dir/a.mkv" v:0 color_range,color_space,color_transfer,color_primaries | tr '\n' ' ')" = \
  "pc gbr iec61966-2-1 bt709 " ] || fail "mkv colour tags: $(probe "$dir/a.mkv" v:0 color_range,color_space,color_transfer,color_primaries)"

# The upload masters: size, rate, profile and level, sound bit rate.
"$tool" render --frames 8 --for-upload-1080p --video "$dir/up.mp4" 2>"$dir/err" || fail "--for-upload-1080p: $(cat "$dir/err")"
[ "$(probe "$dir/up.mp4" v:0 profile,level,width,height,avg_frame_rate | tr '\n' ' ')" = "High 1440 1080 42 60/1 " ] ||
    fail "--for-upload-1080p stream: $(probe "$dir/up.mp4" v:0 profile,level,width,height,avg_frame_rate | tr '\n' ' ')"
"$tool" render --frames 3 --for-upload --video "$dir/up4k.mp4" 2>"$dir/err" || fail "--for-upload: $(cat "$dir/err")"
[ "$(probe "$dir/up4k.mp4" v:0 profile,level,width,height,avg_frame_rate | tr '\n' ' ')" = "High 2880 2160 52 60/1 " ] ||
    fail "--for-upload stream: $(probe "$dir/up4k.mp4" v:0 profile,level,width,height,avg_frame_rate | tr '\n' ' ')"
"$tool" render --frames 3 --for-upload --scale 640x480 --video "$dir/up-small.mp4" 2>"$dir/err" || fail "--for-upload --scale"
[ "$(probe "$dir/up-small.mp4" v:0 width,height | tr '\n' ' ')" = "640 480 " ] || fail "--scale beside --for-upload"
bad "upload to webm" "$dir/up.webm" --frames 3 --for-upload --video "$dir/up.webm"
bad "upload without video" "$dir/up.wav" --frames 3 --for-upload --wav "$dir/up.wav"
bad "both uploads" "$dir/up2.mp4" --frames 3 --for-upload --for-upload-1080p --video "$dir/up2.mp4"
bad "upload takes no value" "$dir/up3.mp4" --frames 3 --for-upload=yes --video "$dir/up3.mp4"

"$tool" render --frames 2 --png "$dir/big" --scale 640x480 2>"$dir/err" || fail "png at a scale: $(cat "$dir/err")"
[ "$(probe "$dir/big/frame-000001.png" v:0 width,height | tr '\n' ' ')" = "640 480 " ] || fail "--png --scale 640x480 size"
"$tool" render --frames 2 --png "$dir/raw" 2>"$dir/err" || fail "png: $(cat "$dir/err")"
[ "$(probe "$dir/raw/frame-000001.png" v:0 width,height | tr '\n' ' ')" = "320 200 " ] || fail "--png stays 320x200"

mkdir "$dir/folder.mp4"
bad "unknown container" "$dir/a.avi" --frames 5 --video "$dir/a.avi"
bad "odd size for yuv420p" "$dir/b.mp4" --frames 5 --video "$dir/b.mp4" --scale 321x240
bad "quality for lossless" "$dir/b.mkv" --frames 5 --video "$dir/b.mkv" --crf 10
bad "preset for lossless" "$dir/b.mkv" --frames 5 --video "$dir/b.mkv" --preset fast
bad "unknown preset" "$dir/b.mp4" --frames 5 --video "$dir/b.mp4" --preset quick
bad "crf out of range" "$dir/b.mp4" --frames 5 --video "$dir/b.mp4" --crf 99
grep -q "from 0 to 51" "$dir/err" || fail "mp4 crf range: $(cat "$dir/err")"
bad "no such folder" "$dir/no/such/b.mp4" --frames 5 --video "$dir/no/such/b.mp4"
bad "path through a file" /dev/null/b.mp4 --frames 5 --video /dev/null/b.mp4
bad "path is a folder" "$dir/folder.mp4/x" --frames 5 --video "$dir/folder.mp4"
bad "empty clip" "$dir/b.mkv" --frames 100 --from-order 5 --video "$dir/b.mkv"
bad "empty clip, sound" "$dir/b.wav" --frames 100 --from-order 5 --wav "$dir/b.wav"
bad "clip backwards" "$dir/b.mkv" --from-order 3 --to-order 2 --video "$dir/b.mkv"
bad "order out of range" "$dir/b.mkv" --from-order 256 --video "$dir/b.mkv"
bad "zero rate" "$dir/b.mkv" --video-fps 0 --video "$dir/b.mkv"
bad "rate not a number" "$dir/b.mkv" --video-fps fast --video "$dir/b.mkv"
bad "bad fraction" "$dir/b.mkv" --video-fps 1/0 --video "$dir/b.mkv"
bad "zero scale" "$dir/b.mkv" --scale 0x0 --video "$dir/b.mkv"
# A tramotool without its encoder module beside it (FFmpeg is loaded only
# for a capture): a capture is refused in one line, other commands still run.
mkdir "$dir/alone" && cp "$tool" "$dir/alone/tramotool"
tool_saved=$tool
tool=$dir/alone/tramotool
bad "no encoder module" "$dir/c.mp4" --frames 5 --video "$dir/c.mp4"
grep -q "video capture is not available" "$dir/err" || fail "missing module: $(cat "$dir/err")"
"$tool" render --frames 2 --hashes "$dir/alone/h" 2>"$dir/err" || fail "render without the module: $(cat "$dir/err")"
tool=$tool_saved
bad "scale word" "$dir/b.mkv" --scale big --video "$dir/b.mkv"
bad "quality without video" "$dir/b.wav" --frames 5 --crf 20 --wav "$dir/b.wav"
# Interrupted (Ctrl-C) while writing: neither the file nor its partial stays.
"$tool" render --video "$dir/cut.mp4" 2>/dev/null &
pid=$!
for _ in $(seq 100); do [ -e "$dir/cut.mp4.partial" ] && break; sleep 0.05; done
[ -e "$dir/cut.mp4.partial" ] || fail "no partial file while capturing"
sleep 0.3
kill -INT $pid
wait $pid
status=$?
[ $status -ne 0 ] || fail "interrupted capture reported success"
[ -e "$dir/cut.mp4" ] && fail "interrupted capture left its file"
[ -e "$dir/cut.mp4.partial" ] && fail "interrupted capture left its partial file"
# Interrupted while writing PNG frames: one line says what was left.
"$tool" render --png "$dir/cut" 2>"$dir/err" &
pid=$!
for _ in $(seq 100); do [ -e "$dir/cut/frame-000010.png" ] && break; sleep 0.05; done
kill -INT $pid
wait $pid
[ $? -ne 0 ] || fail "interrupted --png run reported success"
left=$(find "$dir/cut" -name '*.png' | wc -l)
grep -q "interrupted; [0-9]* PNG frames written so far are left in $dir/cut" "$dir/err" ||
    fail "interrupted --png: $(cat "$dir/err")"
said=$(sed -n 's/.*interrupted; \([0-9]*\) PNG.*/\1/p' "$dir/err")
[ "$said" -le "$left" ] && [ "$said" -ge $((left - 1)) ] || fail "interrupted --png said $said frames, $left are there"
leftovers=$(find "$dir" -name '*.partial')
[ -z "$leftovers" ] || fail "partial files left: $leftovers"
echo "capture command lines: $fails failed"
[ $fails -eq 0 ]
