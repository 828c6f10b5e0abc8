// The memory plan: seven blocks taken from the host at start-up and cut into
// every buffer the program uses. Nothing is allocated or freed afterwards.
//
// All seven blocks come from one host arena below 4 GiB of offsets, so a
// reference to a record (a MeshFace's vertices, a RenderTriangle, a
// ParticleList entry) is stored as a 32-bit byte offset from ArenaBase:
// records keep the sizes the plan gives them on any pointer width.
#pragma once
#include <cstdint>
#include <vector>

namespace demo {

struct MeshVertex;
struct MeshFace;
struct RenderTriangle;
struct Particle;

// Block 1, 597064 bytes
extern uint8_t* PlayerWorkBlock;  // 16384 bytes, the player's own state
extern uint8_t* FrameBuffer;      // 65536: 320x200 image in the first 64000 bytes (swappable)
extern uint8_t* OverlayBuffer;    // 65536: 320x200 image or 256x256 field (swappable)
extern uint8_t* LightMap;         // 65536: Texture, v*256+u -> palette index
extern int32_t* DepthBuffer;      // 64000 depths, larger is nearer, 0 = empty
extern float* ReciprocalTable;    // 32000 floats, entry n-1 = 65536/n
extern float* RotationMatrix;     // 18 floats: position matrix then normal matrix, rows

// Block 2, 1610132 bytes
extern Particle* ParticlePool;      // 10000 records of 64 bytes
extern uint32_t* ParticleList;      // 10000 references into ParticlePool
extern uint16_t* WarpMap;           // 64000 texel offsets v*256+u
extern uint8_t* WarpGrid;           // 41x26 (u,v) byte pairs, 2132 bytes
extern RenderTriangle* RenderList;  // 10000 entries of 16 bytes
extern MeshVertex* ClipVertexPool;  // 10000 records of 64 bytes

// Block 3, 462592 bytes
extern uint8_t* Picture;            // 64000: 320x200
extern uint8_t* PictureZoom1;       // 64000
extern uint8_t* PictureZoom2;       // 64000
extern uint16_t* FaderCurrent;      // 768 values, 8.8: high byte is the DAC value
extern int16_t* FaderDelta;         // 768 signed per-step deltas, 8.8
extern uint8_t* FractalField;       // 65536
extern uint8_t* FractalTexture;     // 65536 Texture
extern uint8_t* CircleTexture;      // 65536 Texture
extern uint8_t* OverlayBackBuffer;  // 65536 (swappable with the other two image blocks)
extern uint8_t* BlackPalette;       // each palette 768 bytes, R,G,B per entry
extern uint8_t* FirePalette;
extern uint8_t* RedPalette;
extern uint8_t* GreyPalette;
extern uint8_t* SpectrumPalette;
extern uint8_t* SpectrumLowPalette;
extern uint8_t* SunsetPalette;

// Block 4, 54016 bytes: the MorphMesh
extern MeshFace* MorphFaces;       // 256 faces
extern MeshVertex* MorphVertices;  // 130 vertices each, below
extern MeshVertex* MorphShape1;
extern MeshVertex* MorphShape2;
extern MeshVertex* MorphShape3;
extern MeshVertex* MorphShape4;
extern MeshVertex* MorphSteps;

// Block 5, 31488 bytes: MeshB1..3, 208 faces then 112 vertices each
extern MeshFace* MeshBFaces[3];
extern MeshVertex* MeshBVertices[3];
// Block 6, 45120 bytes: MeshA1..3, 308 faces then 158 vertices each
extern MeshFace* MeshAFaces[3];
extern MeshVertex* MeshAVertices[3];
// Block 7, 50624 bytes: MeshC1..7, 140 faces then 78 vertices each
extern MeshFace* MeshCFaces[7];
extern MeshVertex* MeshCVertices[7];

// Sizes of the seven blocks, in allocation order.
inline constexpr uint32_t BlockSizes[7] = {597064, 1610132, 462592, 54016, 31488, 45120, 50624};
inline constexpr uint32_t MemoryPlanTotal = 2851036;

// Base of the host arena that holds all blocks; references are offsets from it.
extern uint8_t* ArenaBase;
inline uint32_t toRef(const void* p) { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - ArenaBase); }
template <class T>
inline T* fromRef(uint32_t ref) {
    return reinterpret_cast<T*>(ArenaBase + ref);
}

// Allocates the seven blocks and sets every pointer above, cutting each block
// from its start in the order listed. Returns false when the host cannot
// give a block (the caller reports it and exits).
bool allocateMemoryPlan();

// After allocateMemoryPlan: the start of block 0..6, and every buffer of the
// plan in carving order with the block it was cut from (for tests and tools;
// read before the swappable buffers are first exchanged).
struct PlanBuffer {
    const char* name;
    int block;             // 0..6
    const uint8_t* start;  // as the pointer holds it now
    uint32_t bytes;
};
const uint8_t* memoryBlock(int block);
std::vector<PlanBuffer> memoryPlanBuffers();

}  // namespace demo
