// Meshes: the vertex and face records the 3D engine works on, the object
// operations that place and spin vertex arrays in place, and the start-up
// builders that turn the embedded mesh block into ready instances.
//
// World units are those of the embedded data (coordinates within +-3000).
// Angles are radians: a about the x axis, b about y, c about z.
// Normals have length 127 after computeNormals, so a normal's x and y plus
// 128 are LightMap coordinates in 1..255.
#pragma once
#include <cstdint>

#include "base/memory.h"

namespace demo {

// One vertex, 64 bytes. screen*, env* and projScale are written by the
// projection, view by the view transform; the stamps hold the frameCounter of
// the last view transform and projection, so each is done at most once per
// frame however many faces share the vertex.
struct MeshVertex {
    int16_t screenX;     // projected column (may lie off screen)
    int16_t screenY;     // projected row
    int16_t envU;        // LightMap column: rnd(normal x) + 128
    int16_t envV;        // LightMap row: rnd(normal y) + 128
    float position[3];   // object/world position x, y, z
    float normal[3];     // vertex normal, length 127 once built
    float view[3];       // position relative to the Camera in ViewMatrix axes
    float projScale;     // 160 / view z; also the depth value (larger is nearer)
    uint16_t viewStamp;  // frameCounter of the last view transform
    uint16_t projStamp;  // frameCounter of the last projection
    uint8_t padding[12];
};
static_assert(sizeof(MeshVertex) == 64, "the memory plan fixes 64 bytes per vertex");

// One triangle of a mesh: three vertex references (offsets from ArenaBase,
// see toRef/fromRef) into the mesh's own vertex array, in winding order.
struct MeshFace {
    uint32_t vertex[3];
    uint32_t padding;
};
static_assert(sizeof(MeshFace) == 16, "the memory plan fixes 16 bytes per face");

inline MeshVertex* faceVertex(const MeshFace& f, int k) { return fromRef<MeshVertex>(f.vertex[k]); }

// Object-transform state. RotationMatrix (base/memory.h) holds 18 floats:
// the position matrix then the normal matrix, 3x3 each in rows; buildRotation
// always sets both to the same rotation.
extern float objectAngles[3];  // a, b, c in radians
extern float objectOffset[3];  // x, y, z added by translateVertices
extern float objectScale;      // factor of scaleVertices

// Rx(a)*Ry(b)*Rz(c) of three angles into m (9 floats, rows). Shared with
// setupView, which builds the ViewMatrix from the Camera angles the same way.
void rotationFromAngles(float a, float b, float c, float m[9]);

void buildRotation();                                       // RotationMatrix <- rotation of objectAngles
void rotateVertices(MeshVertex* first, uint32_t count);     // position, normal <- transposed matrices times them
void translateVertices(MeshVertex* first, uint32_t count);  // position += objectOffset
void scaleVertices(MeshVertex* first, uint32_t count);      // position *= objectScale (normal unchanged)

// count vertices of a vertex list (three little-endian int16 x, y, z each)
// into records; both stamps become 1. Returns the list position after them.
const uint8_t* loadVertices(const uint8_t* list, MeshVertex* first, uint32_t count);
// count faces of a face list (three byte indices each) into references into
// the vertex array.
void buildFaces(const uint8_t* list, MeshFace* first, MeshVertex* vertices, uint32_t count);
// Area-weighted vertex normals of the whole array, scaled to length 127; a
// vertex whose summed face normal is zero keeps the zero vector.
void computeNormals(MeshVertex* vertices, uint32_t vertexCount, const MeshFace* faces, uint32_t faceCount);

// The embedded mesh block (assets/embedded.h, MeshData): offsets and counts.
inline constexpr uint32_t MeshDataBytes = 7944;
inline constexpr uint32_t MeshAFaceCount = 308, MeshAVertexCount = 158;
inline constexpr uint32_t MeshBFaceCount = 208, MeshBVertexCount = 112;
inline constexpr uint32_t MeshCFaceCount = 140, MeshCVertexCount = 78;
inline constexpr uint32_t MorphFaceCount = 256, MorphVertexCount = 130;
inline constexpr uint32_t MeshAFaceList = 0, MeshAVertexList = 924;
inline constexpr uint32_t MeshBFaceList = 1872, MeshBVertexList = 2496;
inline constexpr uint32_t MeshCFaceList = 3168, MeshCVertexList = 3588;
inline constexpr uint32_t MorphFaceList = 4056, MorphVertexLists = 4824;  // shapes 1..4 one after the other

// Start-up builders, in the order start-up runs them. Each reads MeshData.
// buildMorphMesh also puts the 3D engine's globals back to their power-on
// values (Camera, render list, morph state), so reruns start identically.
void buildMorphMesh();  // MorphShape1..4 with their normals; MorphFaces -> MorphVertices
void buildMeshB();      // MeshB1..3
void buildMeshA();      // MeshA1..3
void buildMeshC();      // MeshC1..7
// The same builders on any 7944-byte block laid out like MeshData.
void buildMorphMeshFrom(const uint8_t* block);
void buildMeshBFrom(const uint8_t* block);
void buildMeshAFrom(const uint8_t* block);
void buildMeshCFrom(const uint8_t* block);

// Puts the 3D engine's globals back to their power-on values: Camera at
// (0, 0, -3000) with angles 0, ViewMatrix identity, empty render list, object
// state zero, no morph running.
void resetRender3d();

}  // namespace demo
