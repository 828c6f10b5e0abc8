// The 3D engine on the demo's heaviest frame, the trio scene with the real
// meshes (tests/support/trio.h): queueing, drawing (fast, plain and on the
// scalar rows) and the two together. Compare each time with the plain
// 64000-byte copy of the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/codepath.h"
#include "base/memory.h"
#include "bench/copy_reference.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/raster.h"
#include "tests/support/trio.h"

namespace demo {
namespace {

struct Scene {
    Scene() {
        if (!enterTrioScene()) std::abort();
    }
    void submit() { queueTrioFrame(); }
};

Scene& scene() {
    static Scene s;
    return s;
}

BENCHMARK(BM_Copy64000);

// View transform, near-plane clipping and queueing of the 772 faces (no drawing).
void BM_SubmitTrio(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.submit();
        benchmark::DoNotOptimize(renderListCount);
    }
    state.counters["triangles"] = renderListCount;
}
BENCHMARK(BM_SubmitTrio);

// Projection and rasterising of the queued list, with its clearDepth.
void BM_DrawRenderList(benchmark::State& state) {
    Scene& s = scene();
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
BENCHMARK(BM_DrawRenderList);

// The same with drawTrianglePlain, the reference the fast version is tested
// against (and what drawRenderList cost before it had the fast version).
void BM_DrawRenderListPlain(benchmark::State& state) {
    Scene& s = scene();
    s.submit();
    for (auto _ : state) {
        ++frameCounter;
        clearDepth();
        for (uint32_t i = 0; i < renderListCount; ++i) {
            const RenderTriangle& t = RenderList[i];
            drawTrianglePlain(fromRef<MeshVertex>(t.vertex[0]), fromRef<MeshVertex>(t.vertex[1]),
                              fromRef<MeshVertex>(t.vertex[2]));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawRenderListPlain);

// drawRenderList with the scalar row loops, as on a processor without AVX2.
void BM_DrawRenderListScalar(benchmark::State& state) {
    Scene& s = scene();
    s.submit();
    const CodePath before = codePath();
    selectCodePath(CodePath::Vector);
    for (auto _ : state) {
        ++frameCounter;
        clearDepth();
        drawRenderList();
        benchmark::ClobberMemory();
    }
    selectCodePath(before);
}
BENCHMARK(BM_DrawRenderListScalar);

// The whole 3D part of a trio frame: clearDepth, setupView, three submits,
// drawRenderList.
void BM_TrioFrame(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        clearDepth();
        s.submit();
        drawRenderList();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrioFrame);

// Two triangles covering the whole screen, the far one first: the per-pixel
// cost of the span loop with next to no per-row or per-triangle work.
void BM_FullScreenPair(benchmark::State& state) {
    scene();
    MeshVertex* v = MeshCVertices[0];
    auto put = [&](int i, int16_t x, int16_t y, float w, int16_t u, int16_t t) {
        v[i].screenX = x;
        v[i].screenY = y;
        v[i].projScale = w;
        v[i].envU = u;
        v[i].envV = t;
    };
    put(0, -1, 0, 1.0f, 0, 0);
    put(1, 700, 0, 1.0f, 255, 0);
    put(2, -1, 400, 1.0f, 0, 255);
    put(3, -1, 0, 2.0f, 10, 0);
    put(4, 700, 0, 2.0f, 255, 30);
    put(5, -1, 400, 2.0f, 0, 255);
    for (auto _ : state) {
        ++frameCounter;
        for (int i = 0; i < 6; ++i) v[i].projStamp = frameCounter;
        clearDepth();
        drawTriangle(&v[0], &v[1], &v[2]);
        drawTriangle(&v[3], &v[4], &v[5]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullScreenPair);

}  // namespace
}  // namespace demo

BENCHMARK_MAIN();
