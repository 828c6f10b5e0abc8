// The 3D engine on a heavy frame: three closed spheres of 256, 208 and 308
// faces (772 in all, the trio scene's count) filling about half the screen,
// built through the mesh builders from a block laid out like the embedded
// mesh data. Compare each time with the plain 64000-byte copy of the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/codepath.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "runtime/startup.h"
#include "tests/support/spheres.h"

namespace demo {
namespace {

struct Scene {
    Scene() {
        headless::configure({});
        buildStartupData();
        std::vector<uint8_t> block(MeshDataBytes);
        // The morph sphere in all four shapes' vertex lists (they follow one
        // another), so the morph is at rest.
        const bool fits = putShape(block, latLongSphere(16, 8, 1200), MorphFaceList, MorphFaceCount, MorphVertexLists,
                                   4 * MorphVertexCount) &&
                          putShape(block, latLongSphere(13, 8, 2000), MeshBFaceList, MeshBFaceCount, MeshBVertexList,
                                   MeshBVertexCount) &&  // MeshB1 scales by 0.4
                          putShape(block, latLongSphere(14, 11, 1000), MeshAFaceList, MeshAFaceCount, MeshAVertexList,
                                   MeshAVertexCount);
        if (!fits) std::abort();
        buildMorphMeshFrom(block.data());
        buildMeshBFrom(block.data());
        buildMeshAFrom(block.data());
        for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(4 + (i & 255) / 5 + (i >> 8) / 9);
        startMorph(MorphShape1, MorphShape1);
        Camera = {0, 0, -3000, 0.1f, 0.2f, 0.0f};
        frameCounter = 2;
    }
    void submit() {
        ++frameCounter;
        beginRenderList();
        setupView();
        submitMesh(MorphFaces, MorphFaceCount);
        submitMesh(MeshBFaces[0], MeshBFaceCount);
        submitMesh(MeshAFaces[0], MeshAFaceCount);
    }
};

Scene& scene() {
    static Scene s;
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

// View transform, clipping and queueing of the 772 faces (no drawing).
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
