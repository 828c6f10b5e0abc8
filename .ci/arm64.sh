#!/usr/bin/env bash
# arm64 Linux: tramotool and its video module cross-built with Debian's
# aarch64 compiler against the arm64 multiarch libraries
# (cmake/aarch64-linux-gnu.cmake), then the whole demo rendered under qemu's
# user-mode emulator: every frame hash and the WAV must equal the records
# (tests/whole_run.hashes, tests/whole_run.wav.sha256).
# The asset sources come from the native build NATIVE_BUILD, as in every cross
# build (the asset compilers' output is the same bytes on any machine). Under
# qemu 7.2 the programs that run threads (the picture compiler, the video
# encoder) take many minutes, so the video module is built but not run here.
# Usage: .ci/arm64.sh [NATIVE_BUILD [ARM64_BUILD]]   (installs what is missing: root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath -m "${1:-build}")
build=${2:-build-arm64}
jobs=${JOBS:-$(nproc)}
sudo=$([ "$(id -u)" = 0 ] || echo sudo)
packages="file g++-aarch64-linux-gnu qemu-user-static libpng-dev:arm64 libjpeg62-turbo-dev:arm64 libsdl2-dev:arm64 libx11-dev:arm64
          libavcodec-dev:arm64 libavformat-dev:arm64 libavutil-dev:arm64"
dpkg --print-foreign-architectures | grep -qx arm64 || { $sudo dpkg --add-architecture arm64 && $sudo apt-get update -qq; }
missing=$(for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"; done)
if [ -n "$missing" ]; then
    echo "installing:" $missing
    # --no-remove: an arm64 library whose version differs from the installed
    # amd64 one must fail here, not replace it.
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-remove $missing >/dev/null
fi

cmake -S . -B "$native" >/dev/null
cmake --build "$native" -j"$jobs" --target demo_generated >/dev/null
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DDEMO_WERROR=ON \
    -DDEMO_NATIVE_BUILD="$native" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
echo "cross-building tramotool and its video module for arm64 in $build/"
cmake --build "$build" -j"$jobs" --target tramotool tramotool_video >"$build/arm64-build.log" 2>&1 ||
    { tail -30 "$build/arm64-build.log"; exit 1; }
file "$build/tramotool" | grep -q 'ARM aarch64' || { echo "FAIL: $build/tramotool is not an arm64 program"; exit 1; }

qemu="qemu-aarch64-static -L /usr/aarch64-linux-gnu"
out="$build/arm64-run"
mkdir -p "$out"
start=$(date +%s)
$qemu "$build/tramotool" render --hashes "$out/hashes.txt" --wav "$out/run.wav" >/dev/null
seconds=$(($(date +%s) - start))
fails=0
cmp -s tests/whole_run.hashes "$out/hashes.txt" ||
    { echo "FAIL: arm64 frame hashes differ:"; diff tests/whole_run.hashes "$out/hashes.txt" | head -5; fails=1; }
[ "$(sha256sum <"$out/run.wav" | cut -d' ' -f1)" = "$(cut -d' ' -f1 tests/whole_run.wav.sha256)" ] ||
    { echo "FAIL: the arm64 WAV differs from the record"; fails=1; }
[ $fails -eq 0 ] || exit 1
echo "arm64: $(($(wc -l <tests/whole_run.hashes) - 1)) frame hashes and the WAV equal the records under qemu (render ${seconds}s)"
