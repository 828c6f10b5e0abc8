#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, address and undefined
# sanitizers) in build-fuzz and runs each for a bounded time on a seed corpus
# made from the generated test modules. FUZZ_SECONDS sets the time per target.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-60}
# The engine and tool code are instrumented too (fuzzer-no-link), so the
# fuzzer sees coverage in the reader and the player, not only in the target.
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DDEMO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_module_fuzz fuzz_xm_fuzz fuzz_image_fuzz xmgen tramotool
seeds=build-fuzz/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds/xm" "$seeds/module"
build-fuzz/xmgen "$seeds"
mv "$seeds"/*.xm "$seeds/xm/"
mv "$seeds"/*.mxm "$seeds/module/"
# Pictures: the palette sheet as a PNG, a small binary PGM,
mkdir -p "$seeds/image"
build-fuzz/tramotool dump palettes "$seeds/image/palettes.png" --png
printf 'P5\n4 2\n255\n\001\002\003\004\005\006\007\010' >"$seeds/image/small.pgm"
# and two small JPEGs, colour and grey (FFmpeg's test pattern).
ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48 -frames:v 1 "$seeds/image/colour.jpg"
ffmpeg -loglevel error -f lavfi -i testsrc=size=40x30 -frames:v 1 -vf format=gray "$seeds/image/grey.jpg"
for target in xm module image; do
  corpus=build-fuzz/fuzz-corpus-$target
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  build-fuzz/fuzz_${target}_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 \
    -artifact_prefix=build-fuzz/crash-$target- "$corpus" "$seeds/$target"
done
