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
#include "runtime/seek.h"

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

void endOfTimeline() {
    if (seekAtEnd()) throw SeekJump{};
    shutDown();
}

int runDemo() {
    try {
        if (!buildStartupData()) return 1;
        host::setMode(0x13);
        // The sound starts held: seekDemoStart saves the state at the song's
        // start (step 0) and then lets the host play it, or replays to the
        // start point first.
        host::audioHold();
        startMusic();
        seekDemoStart();
        // The Timeline's place: 0 for the two start-up frames, else the step
        // to run from. A seek unwinds here and comes back in at a step.
        int step = 0;
        for (;;) {
            try {
                if (step == 0) {
                    clearFrame();
                    frameSync();
                    frameSync();
                }
                runTimeline(step < 1 ? 1 : step);
                endOfTimeline();
            } catch (const SeekJump&) {
                step = seekRestore();
            }
        }
    } catch (const host::DemoExit& exit) {
        seekDemoEnd();
        return exit.status;
    }
}

}  // namespace demo
