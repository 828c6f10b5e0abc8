// The particle scene (orders 14 to 16): the fountain, the drops and the
// stream on black, glowing, while the palette comes up from black to the
// spectrum. The camera follows the wall clock (timerTicks), not the steps:
// phase 1 turns on the spot, phase 2 slides towards -x, phase 3 jumps to the
// far side and glides with x and z falling together.
#include "fx/particles.h"
#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "render3d/camera.h"
#include "scenes/scenes.h"

namespace demo {

// timerTicks at the start of the current camera phase, kept in single
// precision on purpose: the stored start is rounded to float, and the camera
// path depends on that rounding.
float sceneStartTicks = 0.0f;

namespace {
// Elapsed PIT clocks of this phase, evaluated before any rounding to single.
double phaseClocks() { return double(timerTicks) - double(sceneStartTicks); }

constexpr float SpinRate = 0.00000008f;  // radians per PIT clock about y (phase 1)
constexpr float SlideRate = -0.0001f;    // world units per PIT clock along x (phase 2)
constexpr float GlideRate = -0.00016f;   // along x and z (phase 3)
}  // namespace

void enterParticles() {
    startPaletteFade(BlackPalette, SpectrumPalette);
    uploadPalette();
    presetParticleSide();
    sceneStartTicks = static_cast<float>(timerTicks);
}

void startParticlePhase(int phase) {
    if (phase == 3) presetParticleRear();
    sceneStartTicks = static_cast<float>(timerTicks);
}

void updateParticleCamera(int phase) {
    double d = phaseClocks();
    switch (phase) {
    case 1: Camera.b = static_cast<float>(d * SpinRate); break;
    case 2: Camera.x = static_cast<float>(d * SlideRate + 1500.0); break;
    case 3:
        Camera.x = static_cast<float>(d * GlideRate + 1000.0);
        Camera.z = static_cast<float>(d * GlideRate + 1000.0);
        break;
    default: break;
    }
}

void frameParticles() {
    stepPaletteFade();
    clearFrame();
    setupView();
    for (int32_t n = 0; n < timeStep; ++n) {
        emitParticles();
        stepParticles();
    }
    drawParticles();
    glowFrame();  // the filtered picture becomes the FrameBuffer that is presented
}

}  // namespace demo
