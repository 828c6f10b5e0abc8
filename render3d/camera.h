// The camera and the view it gives: eye position and three angles (radians;
// a about x, b about y, c about z), and the rotation setupView builds from
// them once per frame. Read by the 3D engine and the particle system.
// View x grows to the right, view y downwards, view z away from the eye.
//
// Per frame a 3D scene calls begin3dFrame (render3d/raster.h: beginRenderList,
// clearDepth and setupView), finishes animating its vertices, calls submitMesh once per mesh
// instance, then drawRenderList (render3d/raster.h). submitMesh view-
// transforms the faces' vertices, clips each face at the near plane and
// queues the resulting triangles; projection is deferred to drawing.
//
// Projection: projScale = 160 / view z, screen x = rnd(view x * projScale)
// + 160, screen y = rnd(view y * projScale) + 100, rnd = nearest, ties to
// even. A screen coordinate that would not fit in 16 bits is held at the
// nearest 16-bit value.
#pragma once
#include <cstdint>

#include "render3d/mesh.h"

namespace demo {

struct CameraState {
    float x, y, z;  // eye position, world units
    float a, b, c;  // angles in radians
};

extern CameraState Camera;      // starts at (0, 0, -3000), angles 0
extern float ViewMatrix[3][3];  // rows; Rx(a)*Ry(b)*Rz(c) of the Camera angles

void setupView();

// One queued triangle: three vertex references (offsets from ArenaBase) into
// a mesh's vertex array or into the ClipVertexPool.
struct RenderTriangle {
    uint32_t vertex[3];
    uint32_t padding;
};
static_assert(sizeof(RenderTriangle) == 16, "the memory plan fixes 16 bytes per entry");

inline constexpr uint32_t RenderListCapacity = 10000;      // entries of RenderList
inline constexpr uint32_t ClipVertexPoolCapacity = 10000;  // records of ClipVertexPool
inline constexpr float NearPlane = 10.0f;                  // view z of clip vertices; behind = rnd(view z) <= 10
inline constexpr int32_t NearDepth = 10;

// The RenderList (base/memory.h) holds renderListCount triangles in queue
// order; renderListWrite is the next free entry. clipVertexWrite is the next
// free ClipVertexPool record. Both live for one frame. When either is full,
// further triangles (or faces needing clip vertices) are dropped: nothing is
// ever written past the ends.
extern uint32_t renderListCount;
extern RenderTriangle* renderListWrite;
extern MeshVertex* clipVertexWrite;

void beginRenderList();  // count 0, both write positions to the start
// Transforms, clips and queues count faces (count >= 1). Reads Camera,
// ViewMatrix and frameCounter; setupView and beginRenderList must have run
// this frame.
void submitMesh(const MeshFace* faces, uint32_t count);
// view <- ViewMatrix * (position - Camera); once per frame (viewStamp).
void viewTransformVertex(MeshVertex* v);
// envU, envV, projScale, screenX, screenY from view and normal; once per
// frame (projStamp).
void projectVertex(MeshVertex* v);
// A new ClipVertexPool record on edge a-b at view z = 10 (a behind, b in
// front): normal x, y and view x, y interpolated, projStamp = frameCounter - 1
// so it is projected when drawn. nullptr when the pool is full.
MeshVertex* clipEdge(const MeshVertex* a, const MeshVertex* b);
// Appends (a, b, c); ignored when the RenderList is full.
void queueTriangle(const MeshVertex* a, const MeshVertex* b, const MeshVertex* c);

}  // namespace demo
