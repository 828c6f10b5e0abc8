// The squeeze warp scene of orders 11 and 13: FractalTexture through
// warpFieldSqueeze while the palette fades back to SpectrumPalette. A fire
// texture runs in OverlayBackBuffer meanwhile; the screen keeps showing
// FractalTexture, and the next scene that uses the effect blocks clears them.
#include <cstring>

#include "base/memory.h"
#include "fx/overlay.h"
#include "palette/palette.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {

void enterNoiseWarp() {
    startPaletteFade(SunsetPalette, SpectrumPalette);
    clearOverlay();
    std::memset(OverlayBackBuffer, 0, 65536);
}

void frameNoiseWarp() {
    warpFieldSqueeze();
    expandWarpGrid();
    remapTexture(FractalTexture);
    stepFire();
    stepPaletteFade();
}

}  // namespace demo
