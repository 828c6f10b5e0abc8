// The opening scenes (orders 0 and 1): FractalTexture through the cloth warp
// fills the whole frame, and the 3D objects are drawn over it with the
// Camera at its start value (no preset runs before them).
//   order 0: the MorphMesh alone, still until row 28, then morphing from its
//            first shape towards its second; the palette fades in from black.
//   order 1: the MorphMesh, MeshB1 and the axe MeshA1 turning slowly about
//            the vertical axis while the palette fades to SpectrumLowPalette.
#include <cstdint>

#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "render3d/camera.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "scenes/objects.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {

namespace {

constexpr uint8_t MorphStartRow = 28;     // the morph of order 0 runs from this row on
constexpr float TrioSpinRate = -0.0015f;  // objectAngles y per step: turns by Ry(+0.0015)

// The warp picture behind the objects: writes every FrameBuffer pixel.
void drawClothWarp() {
    warpFieldCloth();
    expandWarpGrid();
    remapTexture(FractalTexture);
}

}  // namespace

void enterMorphWarp() {
    // The only place that sets the morph length: every morph takes 50 steps.
    morphStepCount = 50.0f;
    // The first frame is shown black and fades in from there.
    startPaletteFade(BlackPalette, SpectrumPalette);
    uploadPalette();
    startMorph(MorphShape1, MorphShape2);
}

void frameMorphWarp() {
    begin3dFrame();
    drawClothWarp();
    stepPaletteFade();
    submitMesh(MorphFaces, MorphFaceCount);
    drawRenderList();
    if (musicRow >= MorphStartRow) stepMorph();
}

void enterTrioWarp() {
    // No upload here: the first stepPaletteFade uploads.
    startPaletteFade(SpectrumPalette, SpectrumLowPalette);
    // Held for the whole scene.
    objectAngles[0] = 0.0f;
    objectAngles[1] = TrioSpinRate;
    objectAngles[2] = 0.0f;
    buildRotation();
}

void spinTrio() {
    for (int32_t n = timeStep; n > 0; --n) {
        rotateVertices(MorphVertices, MorphVertexCount);
        rotateVertices(MeshBVertices[0], MeshBVertexCount);
        rotateVertices(MeshAVertices[0], MeshAVertexCount);
    }
}

void submitTrio() {
    submitMesh(MorphFaces, MorphFaceCount);
    submitMesh(MeshBFaces[0], MeshBFaceCount);
    submitMesh(MeshAFaces[0], MeshAFaceCount);
}

void frameTrioWarp() {
    spinTrio();
    begin3dFrame();
    drawClothWarp();
    stepPaletteFade();
    submitTrio();
    drawRenderList();
}

}  // namespace demo
