#include "base/memory.h"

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

// The plan, block by block. Each row is (offset, size) inside its block.
//
//  Block 1  597064  PlayerWorkBlock 0/16384  FrameBuffer 16384/65536
//                   OverlayBuffer 81920/65536  LightMap 147456/65536
//                   DepthBuffer 212992/256000  ReciprocalTable 468992/128000
//                   RotationMatrix 596992/72
//  Block 2 1610132  ParticlePool 0/640000  ParticleList 640000/40000
//                   WarpMap 680000/128000  WarpGrid 808000/2132
//                   RenderList 810132/160000  ClipVertexPool 970132/640000
//  Block 3  462592  Picture 0  PictureZoom1 64000  PictureZoom2 128000 (64000 each)
//                   FaderCurrent 192000/1536  FaderDelta 193536/1536
//                   FractalField 195072  FractalTexture 260608  CircleTexture 326144
//                   OverlayBackBuffer 391680 (65536 each)
//                   seven palettes from 457216, 768 each, in the order declared
//  Block 4   54016  MorphFaces 0/4096, then six vertex arrays of 8320 from 4096
//  Block 5   31488  MeshB k at (k-1)*10496: 208 faces (3328), 112 vertices (7168)
//  Block 6   45120  MeshA k at (k-1)*15040: 308 faces (4928), 158 vertices (10112)
//  Block 7   50624  MeshC k at (k-1)*7232: 140 faces (2240), 78 vertices (4992)
namespace {
constexpr uint32_t VertexBytes = 64, FaceBytes = 16;
static_assert(16384 + 3 * 65536 + 256000 + 128000 + 72 == BlockSizes[0]);
static_assert(640000 + 40000 + 128000 + 2132 + 160000 + 640000 == BlockSizes[1]);
static_assert(3 * 64000 + 2 * 1536 + 4 * 65536 + 7 * 768 == BlockSizes[2]);
static_assert(256 * FaceBytes + 6 * 130 * VertexBytes == BlockSizes[3]);
static_assert(3 * (208 * FaceBytes + 112 * VertexBytes) == BlockSizes[4]);
static_assert(3 * (308 * FaceBytes + 158 * VertexBytes) == BlockSizes[5]);
static_assert(7 * (140 * FaceBytes + 78 * VertexBytes) == BlockSizes[6]);
static_assert(BlockSizes[0] + BlockSizes[1] + BlockSizes[2] + BlockSizes[3] + BlockSizes[4] +
                  BlockSizes[5] + BlockSizes[6] ==
              MemoryPlanTotal);

template <class T> T* at(uint8_t* block, uint32_t offset) {
    return reinterpret_cast<T*>(block + offset);
}
}  // namespace

bool allocateMemoryPlan() {
    uint8_t* b[7];
    for (int i = 0; i < 7; ++i) {
        b[i] = static_cast<uint8_t*>(host::allocate(BlockSizes[i]));
        if (!b[i]) return false;
    }
    ArenaBase = host::arenaBase();

    PlayerWorkBlock = b[0];
    FrameBuffer = b[0] + 16384;
    OverlayBuffer = b[0] + 81920;
    LightMap = b[0] + 147456;
    DepthBuffer = at<int32_t>(b[0], 212992);
    ReciprocalTable = at<float>(b[0], 468992);
    RotationMatrix = at<float>(b[0], 596992);

    ParticlePool = at<Particle>(b[1], 0);
    ParticleList = at<uint32_t>(b[1], 640000);
    WarpMap = at<uint16_t>(b[1], 680000);
    WarpGrid = b[1] + 808000;
    RenderList = at<RenderTriangle>(b[1], 810132);
    ClipVertexPool = at<MeshVertex>(b[1], 970132);

    Picture = b[2];
    PictureZoom1 = b[2] + 64000;
    PictureZoom2 = b[2] + 128000;
    FaderCurrent = at<uint16_t>(b[2], 192000);
    FaderDelta = at<int16_t>(b[2], 193536);
    FractalField = b[2] + 195072;
    FractalTexture = b[2] + 260608;
    CircleTexture = b[2] + 326144;
    OverlayBackBuffer = b[2] + 391680;
    uint8_t** palettes[7] = {&BlackPalette,    &FirePalette,        &RedPalette,   &GreyPalette,
                             &SpectrumPalette, &SpectrumLowPalette, &SunsetPalette};
    for (int i = 0; i < 7; ++i) *palettes[i] = b[2] + 457216 + 768 * i;

    MorphFaces = at<MeshFace>(b[3], 0);
    MeshVertex** morph[6] = {&MorphVertices, &MorphShape1, &MorphShape2,
                             &MorphShape3,   &MorphShape4, &MorphSteps};
    for (int i = 0; i < 6; ++i) *morph[i] = at<MeshVertex>(b[3], 4096 + 8320 * i);

    for (int k = 0; k < 3; ++k) {
        MeshBFaces[k] = at<MeshFace>(b[4], k * 10496);
        MeshBVertices[k] = at<MeshVertex>(b[4], k * 10496 + 3328);
        MeshAFaces[k] = at<MeshFace>(b[5], k * 15040);
        MeshAVertices[k] = at<MeshVertex>(b[5], k * 15040 + 4928);
    }
    for (int k = 0; k < 7; ++k) {
        MeshCFaces[k] = at<MeshFace>(b[6], k * 7232);
        MeshCVertices[k] = at<MeshVertex>(b[6], k * 7232 + 2240);
    }
    return true;
}

}  // namespace demo
