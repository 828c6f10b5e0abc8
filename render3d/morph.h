// Vertex morphing: moves MorphVertices from one stored shape (MorphShape1..4)
// to another in morphStepCount equal steps, positions and normals linearly.
// stepMorph applies timeStep steps per frame, so a morph takes the same time
// at any frame rate. Normals are not renormalised on the way.
#pragma once
#include <cstdint>

#include "render3d/mesh.h"

namespace demo {

extern float morphStepCount;    // steps per morph, positive; the scenes set 50
extern int32_t morphStepsLeft;  // steps still to apply; a morph runs while > 0
// MorphSteps (base/memory.h): 130 records of which position and normal
// hold the per-step increments.

// MorphVertices <- source (whole records, stamps included); increments and
// morphStepsLeft set for a morph to target. Discards a running morph.
void startMorph(const MeshVertex* source, const MeshVertex* target);
// Applies up to timeStep steps (none when timeStep <= 0). Call before the
// frame's submitMesh or after its drawRenderList, never between.
void stepMorph();

}  // namespace demo
