// The morph chain (orders 10 and 12): the MorphMesh tumbles alone on black
// in front of the camera and flows through its four shapes, one morph every
// eight rows. The live vertices, the running morph's increments and all four
// shapes turn together each step, so every morph runs between shapes that
// are oriented like the object on screen and ends exactly on its turned
// target.
#include <cstdint>

#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "render3d/camera.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "scenes/objects.h"
#include "scenes/scenes.h"

namespace demo {

namespace {

constexpr float TumbleScale = 0.1f;  // objectAngles x = timeCos * this, radians per step
constexpr float TurnY = 0.0128f;     // objectAngles y per step
constexpr float TurnZ = 0.0131f;     // objectAngles z per step

struct MorphTarget {
    uint8_t row;              // musicRow that re-targets the morph
    MeshVertex* const* from;  // shape pointers, read when the row comes
    MeshVertex* const* to;
};

// Each morph starts from the shape the one before it ends on (the first,
// 1 to 2, is started by enterMorphChain), so the object never jumps.
constexpr MorphTarget MorphTargets[] = {
    // row  from          to
    {6, &MorphShape2, &MorphShape1},  {14, &MorphShape1, &MorphShape3}, {22, &MorphShape3, &MorphShape1},
    {30, &MorphShape1, &MorphShape4}, {38, &MorphShape4, &MorphShape3}, {46, &MorphShape3, &MorphShape2},
};

}  // namespace

void enterMorphChain() {
    startPaletteFade(SpectrumPalette, SunsetPalette);
    presetFront();
    startMorph(MorphShape1, MorphShape2);
}

void spinMorphShapes() {
    for (int32_t n = timeStep; n > 0; --n) {
        rotateVertices(MorphVertices, MorphVertexCount);
        rotateVertices(MorphSteps, MorphVertexCount);
        rotateVertices(MorphShape1, MorphVertexCount);
        rotateVertices(MorphShape2, MorphVertexCount);
        rotateVertices(MorphShape3, MorphVertexCount);
        rotateVertices(MorphShape4, MorphVertexCount);
    }
}

void frameMorphChain() {
    // The tumble about x speeds up, stops and reverses with timeCos.
    objectAngles[0] = timeCos * TumbleScale;
    objectAngles[1] = TurnY;
    objectAngles[2] = TurnZ;
    buildRotation();
    stepPaletteFade();
    spinMorphShapes();
    // Runs on every frame of a re-target row: the morph's 50 steps count
    // from the row's last frame.
    for (const MorphTarget& t : MorphTargets)
        if (musicRow == t.row) startMorph(*t.from, *t.to);
    clearFrame();
    begin3dFrame();
    stepMorph();
    submitMesh(MorphFaces, MorphFaceCount);
    drawRenderList();
}

}  // namespace demo
