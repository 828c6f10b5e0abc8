// The heaviest frame of the demo, the trio scene over the cloth warp
// (tests/support/trio.h), as a scene: its warp picture, and one whole
// frameTrioWarp. Its 3D part alone (queueing, drawing) is measured in
// render3d_bench. Compare each time with the plain 64000-byte copy of the
// same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/memory.h"
#include "bench/copy_reference.h"
#include "scenes/scenes.h"
#include "tests/support/trio.h"
#include "warp/warp.h"

namespace demo {
namespace {

struct TrioScene {
    TrioScene() {
        if (!enterTrioScene()) std::abort();
        timeSin = 0.3f;
        timeCos = 0.8f;
        musicOrder = 1;
        musicRow = 10;
    }
};

TrioScene& scene() {
    static TrioScene s;
    return s;
}

BENCHMARK(BM_Copy64000);

// The picture behind the objects: cloth field, expansion and remap.
void BM_TrioWarp(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        warpFieldCloth();
        expandWarpGrid();
        remapTexture(FractalTexture);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrioWarp);

// One whole frameTrioWarp: spin, warp, fade, transform and draw.
void BM_FrameTrioWarp(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        ++frameCounter;
        frameTrioWarp();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameTrioWarp);

}  // namespace
}  // namespace demo

BENCHMARK_MAIN();
