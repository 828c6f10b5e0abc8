#!/usr/bin/env bash
# Packs the Windows download: dist/tramolundevisca-VERSION-windows-x64.zip
# holding the two programs (stripped), README.txt with the options and keys,
# and the licences of everything linked into them.
# Usage: zip.sh WINDOWS_BUILD LIBS NATIVE_BUILD DIST
set -euo pipefail
build=$1 libs=$2 native=$3 dist=$4
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
name=tramolundevisca-$version-windows-x64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top=$work/$name
mkdir -p "$top/licenses" "$dist"
for program in tramolundevisca tramotool; do
    x86_64-w64-mingw32-strip -o "$top/$program.exe" "$build/$program.exe"
done
# README.txt: the same options and keys as the programs' own --help (the
# native build prints the same text), in Windows line endings.
{
    cat <<TXT
Tramolundevisca $version for 64-bit Windows (10 and 11)
=========================================================

A real-time audio-visual demo: a tracker soundtrack and, in step with it,
software-rendered 320x200 256-colour scenes. Nothing to install: unzip the
folder anywhere and double-click tramolundevisca.exe. It writes nothing but
the screenshots you ask for (F12), which go to your Pictures folder (the
current folder when there is none).

From a console (cmd or PowerShell) in this folder:

    tramolundevisca.exe --fullscreen
    tramolundevisca.exe --help

Started from a console, its messages appear there; started by a
double-click, a message box says why when it cannot run.

TXT
    "$native/tramolundevisca" --help
    cat <<TXT

tramotool.exe
-------------

tramotool.exe runs the same demo and its engines without a window, from a
console: frames as PNG files, the sound as WAV, frame hashes and logs, and
your own modules and pictures. Video capture (render --video) is part of the
Linux build only. Its commands:

TXT
    "$native/tramotool" --help | sed -e 1d -e 's/^  /    /'
    cat <<TXT

Licences
--------

The programs are Tramolundevisca's (LICENSE.txt). Linked into them, each
under its own licence in licenses/: SDL2 (zlib licence), libpng (libpng
licence), zlib (zlib licence), the mingw-w64 runtime and winpthreads
(licences in mingw-w64.txt), and GCC's libgcc and libstdc++ (GPL version 3
with the GCC Runtime Library Exception, which allows linking them into any
program; gcc-runtime.txt).
TXT
} | sed 's/$/\r/' >"$top/README.txt"
sed 's/$/\r/' "$src/LICENSE" >"$top/LICENSE.txt"
for f in SDL2 libpng zlib; do sed 's/$/\r/' "$libs/licenses/$f.txt" >"$top/licenses/$f.txt"; done
sed 's/$/\r/' /usr/share/doc/mingw-w64-x86-64-dev/copyright >"$top/licenses/mingw-w64.txt"
sed 's/$/\r/' /usr/share/doc/gcc-mingw-w64-base/copyright >"$top/licenses/gcc-runtime.txt"
out=$(cd "$dist" && pwd)/$name.zip
rm -f "$out"
# Every file dated as the last commit, so the same sources pack the same zip.
stamp=$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)
(cd "$work" && TZ=UTC find "$name" -exec touch -d "@$stamp" {} + && TZ=UTC zip -qrX9 "$out" "$name")
echo "$out: $(stat -c %s "$out") bytes"
