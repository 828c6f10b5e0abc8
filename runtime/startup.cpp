#include "runtime/startup.h"

#include <cfenv>
#include <cstdio>

#include "base/memory.h"
#include "content/fractal.h"
#include "content/picture.h"
#include "content/textures.h"
#include "fx/particles.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "player/player.h"
#include "render3d/mesh.h"
#include "render3d/raster.h"
#include "runtime/clock.h"

namespace demo {

void shutDown() {
    playerStop();
    host::setMode(3);
    host::terminate(0);
}

bool buildStartupData() {
    // Every float-to-integer conversion relies on round-to-nearest-even.
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    resetClock();
    FaderStepsLeft = 0;
    timelineStep = 0;

    if (!allocateMemoryPlan()) {
        std::fprintf(stderr, "tramolundevisca: not enough memory for the %u-byte memory plan\n", MemoryPlanTotal);
        return false;
    }
    buildFractalTexture();
    buildCircleTexture();
    buildBlackPalette();
    buildFirePalette();
    buildGreyPalette();
    buildRedPalette();
    buildSpectrumPalettes();
    buildSunsetPalette();
    buildMorphMesh();
    buildMeshB();
    buildMeshA();
    buildMeshC();
    buildLightMap();
    buildReciprocalTable();
    decodePicture();
    resetParticles();
    return true;
}

int runDemo() {
    try {
        if (!buildStartupData()) return 1;
        host::setMode(0x13);
        startMusic();
        clearFrame();
        frameSync();
        frameSync();
        runTimeline();
        shutDown();
    } catch (const host::DemoExit& exit) {
        return exit.status;
    }
}

}  // namespace demo
