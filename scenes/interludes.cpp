// The warp interludes and the alternating warp scene: nothing but a warped
// texture under a palette effect.
//   strobe (ends orders 2, 3, 10, 12): one still frame of CircleTexture through
//     the ripple field; the Timeline then runs flashPalette every frame, which
//     lights disc k (palette entry k) on its row and keeps the rest black.
//   fade (ends orders 4, 5, 11, 13): FractalTexture through the tangle field,
//     redrawn every frame, fading from FirePalette to BlackPalette.
//   twin warp (orders 18, 19): FractalTexture through the vortex or the squeeze
//     field, switching every four rows, fading from SunsetPalette to
//     SpectrumPalette.
#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {

// Draws the still picture once; the palette is left alone.
void enterStrobe() {
    warpFieldRipple();
    expandWarpGrid();
    remapTexture(CircleTexture);
}

// Starts at FirePalette whatever was showing: the first frame switches at once.
void enterFadeWarp() { startPaletteFade(FirePalette, BlackPalette); }

// With timeStep 0 the palette holds but the warp is still redrawn.
void frameFadeWarp() {
    stepPaletteFade();
    warpFieldTangle();
    expandWarpGrid();
    remapTexture(FractalTexture);
}

// Uploads SunsetPalette at once so the first frame already shows it.
void enterTwinWarp() {
    startPaletteFade(SunsetPalette, SpectrumPalette);
    uploadPalette();
}

void frameTwinWarp() {
    stepPaletteFade();
    // Bit 2 of the row: rows 0-3, 8-11, ... vortex; rows 4-7, 12-15, ... squeeze.
    if (musicRow & 4) warpFieldSqueeze();
    else warpFieldVortex();
    expandWarpGrid();
    remapTexture(FractalTexture);
}

}  // namespace demo
