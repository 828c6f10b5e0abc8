#include "base/memory.h"

#include <vector>

#include "platform/platform.h"

namespace demo {

uint8_t* ArenaBase = nullptr;

uint8_t* PlayerWorkBlock;
uint8_t* FrameBuffer;
uint8_t* OverlayBuffer;
uint8_t* LightMap;
int32_t* DepthBuffer;
float* ReciprocalTable;
float* RotationMatrix;

Particle* ParticlePool;
uint32_t* ParticleList;
uint16_t* WarpMap;
uint8_t* WarpGrid;
RenderTriangle* RenderList;
MeshVertex* ClipVertexPool;

uint8_t* Picture;
uint8_t* PictureZoom1;
uint8_t* PictureZoom2;
uint16_t* FaderCurrent;
int16_t* FaderDelta;
uint8_t* FractalField;
uint8_t* FractalTexture;
uint8_t* CircleTexture;
uint8_t* OverlayBackBuffer;
uint8_t* BlackPalette;
uint8_t* FirePalette;
uint8_t* RedPalette;
uint8_t* GreyPalette;
uint8_t* SpectrumPalette;
uint8_t* SpectrumLowPalette;
uint8_t* SunsetPalette;

MeshFace* MorphFaces;
MeshVertex* MorphVertices;
MeshVertex* MorphShape1;
MeshVertex* MorphShape2;
MeshVertex* MorphShape3;
MeshVertex* MorphShape4;
MeshVertex* MorphSteps;

MeshFace* MeshBFaces[3];
MeshVertex* MeshBVertices[3];
MeshFace* MeshAFaces[3];
MeshVertex* MeshAVertices[3];
MeshFace* MeshCFaces[7];
MeshVertex* MeshCVertices[7];

namespace {

constexpr uint32_t VertexBytes = 64, FaceBytes = 16;  // one MeshVertex, one MeshFace
constexpr uint32_t MorphVertexCount = 130;

// The plan: every buffer of every block, in the order it is carved. Each
// block is cut from its start with a cursor, so a buffer begins where the one
// before it ends. The same walk sets the pointers (Carver), counts each
// block's bytes at compile time (Counter) and lists the buffers (Lister).
template <class Cut>
constexpr void walkPlan(Cut& cut) {
    cut.block(0);
    cut.take("PlayerWorkBlock", PlayerWorkBlock, 16384);
    cut.take("FrameBuffer", FrameBuffer, 65536);
    cut.take("OverlayBuffer", OverlayBuffer, 65536);
    cut.take("LightMap", LightMap, 65536);
    cut.take("DepthBuffer", DepthBuffer, 64000 * 4);
    cut.take("ReciprocalTable", ReciprocalTable, 32000 * 4);
    cut.take("RotationMatrix", RotationMatrix, 18 * 4);

    cut.block(1);
    cut.take("ParticlePool", ParticlePool, 10000 * 64);
    cut.take("ParticleList", ParticleList, 10000 * 4);
    cut.take("WarpMap", WarpMap, 64000 * 2);
    cut.take("WarpGrid", WarpGrid, 41 * 26 * 2);
    cut.take("RenderList", RenderList, 10000 * 16);
    cut.take("ClipVertexPool", ClipVertexPool, 10000 * VertexBytes);

    cut.block(2);
    cut.take("Picture", Picture, 64000);
    cut.take("PictureZoom1", PictureZoom1, 64000);
    cut.take("PictureZoom2", PictureZoom2, 64000);
    cut.take("FaderCurrent", FaderCurrent, 768 * 2);
    cut.take("FaderDelta", FaderDelta, 768 * 2);
    cut.take("FractalField", FractalField, 65536);
    cut.take("FractalTexture", FractalTexture, 65536);
    cut.take("CircleTexture", CircleTexture, 65536);
    cut.take("OverlayBackBuffer", OverlayBackBuffer, 65536);
    cut.take("BlackPalette", BlackPalette, 768);
    cut.take("FirePalette", FirePalette, 768);
    cut.take("RedPalette", RedPalette, 768);
    cut.take("GreyPalette", GreyPalette, 768);
    cut.take("SpectrumPalette", SpectrumPalette, 768);
    cut.take("SpectrumLowPalette", SpectrumLowPalette, 768);
    cut.take("SunsetPalette", SunsetPalette, 768);

    cut.block(3);
    cut.take("MorphFaces", MorphFaces, 256 * FaceBytes);
    cut.take("MorphVertices", MorphVertices, MorphVertexCount * VertexBytes);
    cut.take("MorphShape1", MorphShape1, MorphVertexCount * VertexBytes);
    cut.take("MorphShape2", MorphShape2, MorphVertexCount * VertexBytes);
    cut.take("MorphShape3", MorphShape3, MorphVertexCount * VertexBytes);
    cut.take("MorphShape4", MorphShape4, MorphVertexCount * VertexBytes);
    cut.take("MorphSteps", MorphSteps, MorphVertexCount * VertexBytes);

    // Blocks 5 to 7: each mesh's faces, then its vertices, mesh after mesh.
    cut.block(4);
    for (int k = 0; k < 3; ++k) {
        cut.take("MeshBFaces", MeshBFaces[k], 208 * FaceBytes);
        cut.take("MeshBVertices", MeshBVertices[k], 112 * VertexBytes);
    }
    cut.block(5);
    for (int k = 0; k < 3; ++k) {
        cut.take("MeshAFaces", MeshAFaces[k], 308 * FaceBytes);
        cut.take("MeshAVertices", MeshAVertices[k], 158 * VertexBytes);
    }
    cut.block(6);
    for (int k = 0; k < 7; ++k) {
        cut.take("MeshCFaces", MeshCFaces[k], 140 * FaceBytes);
        cut.take("MeshCVertices", MeshCVertices[k], 78 * VertexBytes);
    }
}

// Bytes carved from each block.
struct Counter {
    uint32_t used[7] = {};
    int current = 0;
    constexpr void block(int b) { current = b; }
    template <class T>
    constexpr void take(const char*, T*&, uint32_t bytes) {
        used[current] += bytes;
    }
};
constexpr Counter Carved = [] {
    Counter c;
    walkPlan(c);
    return c;
}();
static_assert(Carved.used[0] == BlockSizes[0], "block 1 does not end at its size");
static_assert(Carved.used[1] == BlockSizes[1], "block 2 does not end at its size");
static_assert(Carved.used[2] == BlockSizes[2], "block 3 does not end at its size");
static_assert(Carved.used[3] == BlockSizes[3], "block 4 does not end at its size");
static_assert(Carved.used[4] == BlockSizes[4], "block 5 does not end at its size");
static_assert(Carved.used[5] == BlockSizes[5], "block 6 does not end at its size");
static_assert(Carved.used[6] == BlockSizes[6], "block 7 does not end at its size");
static_assert(BlockSizes[0] + BlockSizes[1] + BlockSizes[2] + BlockSizes[3] + BlockSizes[4] + BlockSizes[5] +
                  BlockSizes[6] ==
              MemoryPlanTotal);

uint8_t* blockStart[7];  // set by allocateMemoryPlan

// Sets each pointer to the block's cursor and moves the cursor past it.
struct Carver {
    uint8_t* cursor = nullptr;
    void block(int b) { cursor = blockStart[b]; }
    template <class T>
    void take(const char*, T*& pointer, uint32_t bytes) {
        pointer = reinterpret_cast<T*>(cursor);
        cursor += bytes;
    }
};

struct Lister {
    std::vector<PlanBuffer> buffers;
    int current = 0;
    void block(int b) { current = b; }
    template <class T>
    void take(const char* name, T*& pointer, uint32_t bytes) {
        buffers.push_back({name, current, reinterpret_cast<const uint8_t*>(pointer), bytes});
    }
};

}  // namespace

bool allocateMemoryPlan() {
    for (int i = 0; i < 7; ++i) {
        blockStart[i] = static_cast<uint8_t*>(host::allocate(BlockSizes[i]));
        if (!blockStart[i]) return false;
    }
    ArenaBase = host::arenaBase();
    Carver carver;
    walkPlan(carver);
    return true;
}

const uint8_t* memoryBlock(int block) { return blockStart[block]; }

std::vector<PlanBuffer> memoryPlanBuffers() {
    Lister lister;
    walkPlan(lister);
    return lister.buffers;
}

}  // namespace demo
