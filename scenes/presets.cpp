// The camera presets: fixed Camera settings that the 3D scenes jump between
// on the beat. A preset stores some or all of the six Camera values and
// leaves the others as whatever ran before it left them, so a partial preset
// inherits position or angles from the previous one (on purpose: the first
// cut-in scene's views depend on the order its presets run in).
//
// Units: world units for x, y, z (negative y is above the objects), radians
// for the angles about x, y, z (positive angle x tilts the view down).
#include <cstdint>

#include "render3d/camera.h"
#include "scenes/scenes.h"

namespace demo {

namespace {

// The presets below are laid out in columns by hand.
// clang-format off
// Which of the six Camera values a preset stores.
enum : uint8_t {
    SetX = 1, SetY = 2, SetZ = 4, SetA = 8, SetB = 16, SetC = 32,
    SetAll = SetX | SetY | SetZ | SetA | SetB | SetC,
};

struct CameraPreset {
    uint8_t sets;       // SetX.. bits of the values stored; the rest are kept
    CameraState value;  // x, y, z, angle x, angle y, angle z (unset ones are 0, unused)
};

enum PresetId : uint8_t {
    Raised, SwingRight, SwingLeft, SwingSlight, LevelNear, LowClose, RearNear, RearMid, RearFar,
    ParticleSide, ParticleRear, TopDown, TopDownNear, TopDownRollRight, TopDownRollLeft, SteepRoll,
    Front, PresetCount,
};

constexpr CameraPreset Presets[PresetCount] = {
    // stored values             x      y      z   angle x angle y angle z
    {SetAll,                    {    0, -3000, -3000, 0.9f,  0,     0}},    // Raised: above and behind, looking down
    {SetX | SetY | SetZ | SetB, {  500,     0, -2300, 0,     0.2f,  0}},    // SwingRight (angles x, z kept)
    {SetX | SetY | SetZ | SetB, { -500,     0, -1900, 0,    -0.2f,  0}},    // SwingLeft (angles x, z kept)
    {SetX | SetY | SetZ | SetB, {  300,     0, -2000, 0,     0.1f,  0}},    // SwingSlight (angles x, z kept)
    {SetX | SetY | SetZ | SetB, {    0,   200, -1500, 0,     0,     0}},    // LevelNear (angles x, z kept)
    {SetY | SetZ,               {    0,   400, -1100, 0,     0,     0}},    // LowClose (x and all angles kept)
    {SetZ | SetB,               {    0,     0,  1000, 0,     3.0f,  0}},    // RearNear: from the far side (x, y kept)
    {SetZ | SetB,               {    0,     0,  2000, 0,     3.3f,  0}},    // RearMid (x, y kept)
    {SetZ | SetB,               {    0,     0,  3000, 0,     3.2f,  0}},    // RearFar (x, y kept)
    {SetAll,                    { 1500,   200,  -600, 0,     0,     0}},    // ParticleSide: start of the particle scene
    {SetAll,                    { 1000,   350,  1000, 0,     2.5f,  0}},    // ParticleRear: its third phase
    {SetAll,                    {    0, -5000, -3000, 1.2f,  0,     0}},    // TopDown
    {SetAll,                    {    0, -4000, -3000, 1.0f,  0,     0}},    // TopDownNear
    {SetAll,                    {    0, -5000, -3000, 1.2f,  0,     0.5f}}, // TopDownRollRight
    {SetAll,                    {    0, -5000, -2000, 1.2f,  0,    -0.5f}}, // TopDownRollLeft
    {SetAll,                    {    0, -3000, -1500, 2.0f,  0,    -0.3f}}, // SteepRoll
    {SetAll,                    {    0,     0, -3000, 0,     0,     0}},    // Front: the Camera's start value
};
// clang-format on

void applyPreset(PresetId id) {
    const CameraPreset& p = Presets[id];
    if (p.sets & SetX) Camera.x = p.value.x;
    if (p.sets & SetY) Camera.y = p.value.y;
    if (p.sets & SetZ) Camera.z = p.value.z;
    if (p.sets & SetA) Camera.a = p.value.a;
    if (p.sets & SetB) Camera.b = p.value.b;
    if (p.sets & SetC) Camera.c = p.value.c;
}

}  // namespace

void presetRaised() { applyPreset(Raised); }
void presetSwingRight() { applyPreset(SwingRight); }
void presetSwingLeft() { applyPreset(SwingLeft); }
void presetSwingSlight() { applyPreset(SwingSlight); }
void presetLevelNear() { applyPreset(LevelNear); }
void presetLowClose() { applyPreset(LowClose); }
void presetRearNear() { applyPreset(RearNear); }
void presetRearMid() { applyPreset(RearMid); }
void presetRearFar() { applyPreset(RearFar); }
void presetParticleSide() { applyPreset(ParticleSide); }
void presetParticleRear() { applyPreset(ParticleRear); }
void presetTopDown() { applyPreset(TopDown); }
void presetTopDownNear() { applyPreset(TopDownNear); }
void presetTopDownRollRight() { applyPreset(TopDownRollRight); }
void presetTopDownRollLeft() { applyPreset(TopDownRollLeft); }
void presetSteepRoll() { applyPreset(SteepRoll); }
void presetFront() { applyPreset(Front); }

}  // namespace demo
