#!/usr/bin/env bash
# The Windows download under Wine: builds it (make windows), unpacks it into
# a folder whose path has spaces and non-ASCII letters, and checks there,
# offline in a Wine prefix of its own:
#  - tramotool.exe render gives the frame hashes and the WAV of the Linux build;
#  - tramotool.exe on the bad-input cases of tests/tramotool_test.sh gives the
#    native tool's one-line messages and exit statuses, and play stops on
#    Ctrl+C;
#  - the demo on Xvfb shows changing frames, pauses on P, saves a 1600x1200
#    PNG on F12 and ends on one Escape tap with status 0;
#  - --help reaches the console Wine gives a program started from cmd, and
#    started without one a usage error shows in a message box.
# Usage: .ci/windows.sh [NATIVE_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build}
make --no-print-directory windows-test-deps
make --no-print-directory windows BUILD="$build"
native=$src/$build/tramotool
zip=$(ls -t dist/tramolundevisca-*-windows-x64.zip | head -1)
for tool in wine Xvfb xdotool xwd convert script unzip; do
    command -v $tool >/dev/null || { echo "windows: $tool is not installed"; exit 1; }
done

tmp=$(mktemp -d)
xvfb=0 demo=""
cleanup() {
    [ -n "$demo" ] && kill "$demo" 2>/dev/null
    [ "$xvfb" != 0 ] && kill "$xvfb" 2>/dev/null
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
# The unpacked download, from a path with a space and letters beyond ASCII.
place="$tmp/Démo à l'essai ÅÖ"
mkdir -p "$place"
unzip -q "$zip" -d "$place"
dir=$(echo "$place"/tramolundevisca-*-windows-x64)
# A prefix of our own; Wine's .NET and HTML engines are not wanted (and not
# installable offline), nor its messages.
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$tmp/home
# An X server for the demo, on a display number no one else on the machine
# has; Wine must find it from its first start.
. tests/support/xvfb.sh
[ "$xvfb" != 0 ] || { echo "windows: Xvfb did not start"; exit 1; }
mkdir -p "$HOME"
wineboot -i >/dev/null 2>&1
# From here on every check says what failed and the run goes on.
set +e
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# The whole run: every frame hash and the sound, byte for byte the Linux build's.
# Written into the unpacked folder, to write through a non-ASCII path too.
start=$(date +%s.%N)
wine "$dir/tramotool.exe" render --hashes "$dir/hashes é.txt" --wav "$dir/sound ü.wav" >/dev/null 2>"$tmp/render-err" ||
    { fail "tramotool.exe render: $(cat "$tmp/render-err")"; }
echo "windows: tramotool.exe render of the whole run in $(awk "BEGIN { print $(date +%s.%N) - $start }") s under Wine"
cmp -s "$dir/hashes é.txt" tests/whole_run.hashes || fail "tramotool.exe --hashes differ from tests/whole_run.hashes"
[ "$(sha256sum <"$dir/sound ü.wav" | cut -d' ' -f1)" = "$(cat tests/whole_run.wav.sha256)" ] ||
    fail "tramotool.exe --wav differs from tests/whole_run.wav.sha256"

# The bad-input cases of the Linux command-line test, taken from it: each
# `check "WHAT" 2 "$tool" ARGS...` line, with the files they refer to.
cases=$tmp/cases
mkdir -p "$cases"
touch "$cases/file"
"$native" dump module "$cases/song.mxm" 2>/dev/null
head -c 3000 "$cases/song.mxm" >"$cases/cut.mxm"
python3 -c "import sys; sys.stdout.buffer.write(b'P5 100 200 255\n' + bytes(100 * 200))" >"$cases/small.pgm"
# Lines that use no variable but $tool and $dir stand alone; the outputs the
# render is refused for come from the test's `for out in ...` list.
grep -E '^ *check "[^"]*" 2 "\$tool" ' tests/tramotool_test.sh | grep -v -E '\$[{]?([a-ce-su-z]|t[a-np-z]|d[a-hj-z])' \
    >"$tmp/case-lines" || true
outs=$(sed -n 's/^for out in \(.*\); do$/\1/p' tests/tramotool_test.sh | head -1)
eval "for out in ${outs//\$dir/\$cases}; do echo \"check 'render \$out' 2 tool render --png \$cases/early \$out\"; done" \
    >>"$tmp/case-lines"
[ -s "$tmp/case-lines" ] || fail "no bad-input cases found in tests/tramotool_test.sh"
# check WHAT STATUS TOOL ARGS...: the native tool and tramotool.exe on the
# same arguments. The reason a system gives for a path through a file
# differs by system (ENOTDIR on Linux, ENOENT on Windows); all else must match.
check() {
    local what=$1 want=$2
    shift 3
    local linux=0 windows=0
    "$native" "$@" >/dev/null 2>"$tmp/native-err" || linux=$?
    wine "$dir/tramotool.exe" "$@" 2>"$tmp/exe-err-raw" >/dev/null || windows=$?
    tr -d '\r' <"$tmp/exe-err-raw" >"$tmp/exe-err"
    sed -i 's/: Not a directory$/: No such file or directory/' "$tmp/native-err"
    if [ $windows -ne $linux ] || [ $windows -ne "$want" ]; then
        fail "$what: tramotool.exe status $windows, Linux $linux, wanted $want"
    elif [ "$(wc -l <"$tmp/exe-err")" -ne 1 ] || ! cmp -s "$tmp/native-err" "$tmp/exe-err"; then
        fail "$what: tramotool.exe says '$(cat "$tmp/exe-err")', Linux '$(cat "$tmp/native-err")'"
    fi
}
n=0
while IFS= read -r line; do
    # shellcheck disable=SC2034  # "$tool" in the case lines: check skips it
    tool=unused
    eval "${line//\$dir/\$cases}"
    n=$((n + 1))
done <"$tmp/case-lines"
echo "windows: $n bad-input cases of tests/tramotool_test.sh compared"
# Video capture is refused in one line that says why.
status=0
wine "$dir/tramotool.exe" render --video "$cases/a.mp4" >/dev/null 2>"$tmp/exe-err" || status=$?
[ $status -eq 2 ] && [ "$(tr -d '\r' <"$tmp/exe-err" | wc -l)" -eq 1 ] && grep -q "not available in the Windows build" "$tmp/exe-err" &&
    [ ! -e "$cases/a.mp4" ] || fail "render --video: status $status, $(cat "$tmp/exe-err")"

# play ends on Ctrl+C (Wine hands SIGINT to the console's Ctrl+C handler),
# saying so, with the status cmd reports for it.
SDL_AUDIODRIVER=dummy wine "$dir/tramotool.exe" play "$cases/song.mxm" </dev/null >/dev/null 2>"$tmp/play-err" &
player=$!
sleep 2
kill -INT $player
for _ in $(seq 50); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
if kill -0 $player 2>/dev/null; then
    kill $player
    fail "tramotool.exe play does not stop on Ctrl+C"
else
    status=0
    wait $player || status=$?
    [ $status -eq 130 ] && tr '\r' '\n' <"$tmp/play-err" | grep -q "^stopped by Ctrl+C" ||
        fail "tramotool.exe play on Ctrl+C: status $status, $(tr '\r' '\n' <"$tmp/play-err" | tail -2)"
fi

# --help from cmd, on the console Wine makes for a terminal (script gives it
# one): the demo is a window program, so this is its attaching to the console.
(cd "$dir" && script -qec "wine cmd /c tramolundevisca.exe --help" /dev/null </dev/null >"$tmp/console" 2>&1) || true
# The console draws with escape sequences (cursor moves for blanks): read it
# with those taken out.
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$tmp/console" | tr -d '\r' >"$tmp/console-text"
grep -q "Options:" "$tmp/console-text" && grep -q "fullscreen" "$tmp/console-text" ||
    fail "--help did not reach the console: $(head -c 300 "$tmp/console-text")"

# The demo on that display.
frames() { if [ -f "$tmp/frames" ]; then wc -l <"$tmp/frames"; else echo 0; fi; }
(cd "$dir" && exec wine tramolundevisca.exe --frame-log "$tmp/frames" >"$tmp/demo-out" 2>"$tmp/demo-err") &
demo=$!
id=""
for _ in $(seq 300); do
    [ -z "$id" ] && id=$(xdotool search --name '^Tramolundevisca' 2>/dev/null | head -1)
    [ -n "$id" ] && [ "$(frames)" -gt 20 ] && break
    kill -0 $demo 2>/dev/null || break
    sleep 0.1
done
if [ -z "$id" ] || [ "$(frames)" -le 20 ]; then
    fail "the demo shows no frames under Wine: $(tr -d '\r' <"$tmp/demo-err" | grep tramolundevisca)"
else
    tap() { xdotool key --delay 0 --window "$id" "$1" 2>/dev/null; }
    shot() { xwd -root -silent | convert xwd:- -colorspace gray "$1"; }
    shot "$tmp/a.png"
    sleep 0.5
    shot "$tmp/b.png"
    lit=$(convert "$tmp/a.png" -format '%[fx:maxima]' info:)
    awk -v v="$lit" 'BEGIN { exit !(v > 0.05) }' || fail "the demo's screen is black under Wine"
    [ "$(convert "$tmp/a.png" gray:- | md5sum)" != "$(convert "$tmp/b.png" gray:- | md5sum)" ] ||
        fail "the demo's screen does not change under Wine"
    # P pauses: the title says so and no frame is shown until P again.
    tap p
    sleep 0.5
    title=$(xdotool getwindowname "$id")
    a=$(frames)
    sleep 1
    b=$(frames)
    [ "$title" = "Tramolundevisca (paused)" ] && [ "$a" = "$b" ] ||
        fail "P does not pause under Wine (title '$title', frames $a then $b)"
    tap p
    sleep 0.5
    a=$(frames)
    sleep 0.5
    [ "$(frames)" -gt "$a" ] || fail "P again does not resume under Wine"
    # F12: a 1600x1200 PNG in the Pictures folder, its path printed.
    tap F12
    for _ in $(seq 50); do grep -q "screenshot" "$tmp/demo-err" && break; sleep 0.1; done
    saved=$(tr -d '\r' <"$tmp/demo-err" | sed -n 's/^tramolundevisca: screenshot //p' | head -1)
    unix=$([ -n "$saved" ] && winepath -u "$saved" 2>/dev/null)
    case "$saved" in *Pictures*) ;; *) fail "F12 did not save into the Pictures folder: '$saved'" ;; esac
    [ -n "$unix" ] && [ "$(python3 -c "import sys, struct; print(*struct.unpack('>II', open(sys.argv[1], 'rb').read()[16:24]))" "$unix")" = \
        "1600 1200" ] || fail "F12 saved no 1600x1200 PNG ('$saved')"
    # One Escape tap ends it, with status 0.
    tap Escape
    for _ in $(seq 100); do kill -0 $demo 2>/dev/null || break; sleep 0.1; done
    if kill -0 $demo 2>/dev/null; then
        fail "one Escape tap does not end the demo under Wine"
    else
        status=0
        wait $demo || status=$?
        demo=""
        [ $status -eq 0 ] || fail "the demo ended on Escape with status $status"
    fi
fi
# Started without a console or standard handles, as a double-click starts
# it, a failure's line shows in a message box (titled as the demo); Enter
# closes it and the program ends.
wine start /unix "$dir/tramolundevisca.exe" --bogus </dev/null >/dev/null 2>&1
box=""
for _ in $(seq 100); do
    box=$(xdotool search --name '^Tramolundevisca$' 2>/dev/null | head -1)
    [ -n "$box" ] && break
    sleep 0.1
done
if [ -z "$box" ]; then
    fail "started without a console, a usage error shows no message box"
else
    xdotool key --window "$box" Return 2>/dev/null
    for _ in $(seq 50); do xdotool search --name '^Tramolundevisca$' >/dev/null 2>&1 || break; sleep 0.1; done
    xdotool search --name '^Tramolundevisca$' >/dev/null 2>&1 && fail "Enter does not close the message box"
fi
echo "windows: $fails failed"
[ $fails -eq 0 ]
