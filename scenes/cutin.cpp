// The cut-in warp scenes (orders 2, 3, 6, 7): FractalTexture through the
// vortex warp, cut on chosen rows to a 3D shot of an object group on black,
// each cut from a new camera preset, for as long as the row lasts.
//   A (orders 2, 3): the crossed axes MeshA2, MeshA3 with the small MeshB2.
//   B (order 6, every fourth row from 2) and C (order 7, every eighth row
//   from 4): the swords MeshC6, MeshC7 with MeshB3, through the same preset
//   sequence; order 6's rows last twice as long, so both cut at one pace.
// Every branch steps the palette fade exactly once per frame.
#include <cstdint>

#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "render3d/camera.h"
#include "render3d/raster.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {

namespace {

using Preset = void (*)();

struct CutIn {
    uint8_t row;    // musicRow of the cut (compared for equality)
    Preset preset;  // run before the shot, every frame of the row
};

// Scene A: the first presets leave the angles about x and z at whatever
// was there before (0 from program start), and the three rear views keep
// x 0 and y 400 from LevelNear and LowClose.
constexpr CutIn CutInRowsA[] = {
    // row  preset
    {4, presetSwingRight}, {12, presetSwingLeft}, {20, presetSwingSlight}, {28, presetLevelNear},
    {30, presetLowClose},  {36, presetRearNear},  {44, presetRearMid},     {52, presetRearFar},
};

struct CutInPair {
    uint8_t rowB;  // row in scene B (order 6)
    uint8_t rowC;  // row in scene C (order 7)
    Preset preset;
};

constexpr CutInPair CutInRowsBC[] = {
    // B   C   preset
    {2, 4, presetRaised},
    {6, 12, presetTopDownNear},
    {10, 20, presetTopDown},
    {14, 28, presetTopDownRollRight},
    {18, 36, presetTopDownRollLeft},
    {22, 44, presetTopDownRollRight},
    {26, 52, presetTopDownRollLeft},
    {30, 60, presetSteepRoll},  // scene C: only if order 7 reaches row 60
};

void drawVortexWarp() {
    warpFieldVortex();
    expandWarpGrid();
    remapTexture(FractalTexture);
    stepPaletteFade();
}

// The preset of a cut-in on this row and its shot, or the warp frame.
void cutInOrWarp(Preset preset, void (*shot)()) {
    if (preset) {
        preset();
        shot();
    } else {
        drawVortexWarp();
    }
}

Preset presetOfRowA(uint8_t row) {
    for (const CutIn& c : CutInRowsA)
        if (c.row == row) return c.preset;
    return nullptr;
}

Preset presetOfRowBC(uint8_t row, bool sceneC) {
    for (const CutInPair& c : CutInRowsBC)
        if ((sceneC ? c.rowC : c.rowB) == row) return c.preset;
    return nullptr;
}

}  // namespace

void enterCutInWarp() { startPaletteFade(SpectrumPalette, SunsetPalette); }

void enterCutInWarpB() {
    startPaletteFade(SpectrumPalette, SunsetPalette);
    presetRaised();
}

void frameCutInWarpA() { cutInOrWarp(presetOfRowA(musicRow), drawCutInA); }
void frameCutInWarpB() { cutInOrWarp(presetOfRowBC(musicRow, false), drawCutInB); }
void frameCutInWarpC() { cutInOrWarp(presetOfRowBC(musicRow, true), drawCutInB); }

// Complete 3D frames on black with the current Camera; the groups are drawn
// where their builders placed them and never turned.
namespace {
struct Group {
    const MeshFace* faces;
    uint32_t count;
};
void drawShot(const Group (&groups)[3]) {
    clearFrame();
    begin3dFrame();
    stepPaletteFade();
    for (const Group& g : groups) submitMesh(g.faces, g.count);
    drawRenderList();
}
}  // namespace

void drawCutInA() {
    drawShot({{MeshAFaces[1], MeshAFaceCount},    // MeshA2
              {MeshBFaces[1], MeshBFaceCount},    // MeshB2
              {MeshAFaces[2], MeshAFaceCount}});  // MeshA3
}

void drawCutInB() {
    drawShot({{MeshCFaces[5], MeshCFaceCount},    // MeshC6
              {MeshCFaces[6], MeshCFaceCount},    // MeshC7
              {MeshBFaces[2], MeshBFaceCount}});  // MeshB3
}

}  // namespace demo
