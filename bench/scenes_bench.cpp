// The heaviest 3D frame of the demo: the trio scene, the MorphMesh (in its
// second shape, as order 0 leaves it), MeshB1 and MeshA1 (772 faces) over
// the cloth warp, with the real meshes and the start camera. Measured in parts (transform, drawing, warp) and whole;
// compare each time with the plain 64000-byte copy of the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {
namespace {

struct TrioScene {
    TrioScene() {
        headless::configure({});
        buildStartupData();
        enterMorphWarp();
        timeStep = 50;  // the morph of order 0 has run: the trio starts from MorphShape2
        stepMorph();
        enterTrioWarp();
        timeStep = 1;
        timeSin = 0.3f;
        timeCos = 0.8f;
        musicOrder = 1;
        musicRow = 10;
    }
    void submit() {
        ++frameCounter;  // every vertex is transformed again
        beginRenderList();
        setupView();
        submitMesh(MorphFaces, MorphFaceCount);
        submitMesh(MeshBFaces[0], MeshBFaceCount);
        submitMesh(MeshAFaces[0], MeshAFaceCount);
    }
};

TrioScene& scene() {
    static TrioScene s;
    return s;
}

void BM_Copy64000(benchmark::State& state) {
    std::vector<uint8_t> from(64000, 3), to(64000);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), 64000);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy64000);

// View transform, near-plane clipping and queueing of the 772 faces.
void BM_TrioTransform(benchmark::State& state) {
    TrioScene& s = scene();
    for (auto _ : state) {
        s.submit();
        benchmark::DoNotOptimize(renderListCount);
    }
    state.counters["triangles"] = renderListCount;
}
BENCHMARK(BM_TrioTransform);

// Projection and rasterising of the queued list over the warp picture, with
// its clearDepth.
void BM_TrioDraw(benchmark::State& state) {
    TrioScene& s = scene();
    s.submit();
    for (auto _ : state) {
        ++frameCounter;  // every vertex is projected again
        clearDepth();
        drawRenderList();
        benchmark::ClobberMemory();
    }
    int covered = 0;
    for (int i = 0; i < 64000; ++i) covered += DepthBuffer[i] != 0;
    state.counters["covered%"] = covered / 640.0;
}
BENCHMARK(BM_TrioDraw);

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
