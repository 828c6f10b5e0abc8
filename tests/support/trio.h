// The demo's heaviest 3D frame, for the tests and benches of the 3D engine:
// the trio scene as the Timeline reaches it (the MorphMesh in its second
// shape, where the morph of order 0 leaves it, then MeshB1 and MeshA1: 772
// faces), with the real meshes, LightMap and start camera.
#pragma once
#include "base/clock.h"
#include "hosts/headless/headless.h"
#include "render3d/camera.h"
#include "render3d/morph.h"
#include "runtime/startup.h"
#include "scenes/objects.h"
#include "scenes/scenes.h"

namespace demo {

// Start-up on the headless host, then the way into the trio scene. False
// when start-up fails.
inline bool enterTrioScene() {
    headless::configure({});
    if (!buildStartupData()) return false;
    enterMorphWarp();
    timeStep = 50;  // the morph of order 0 has run its 50 steps
    stepMorph();
    enterTrioWarp();
    timeStep = 1;
    return true;
}

// A new frame's view of the trio queued (no depth cleared, nothing drawn):
// every vertex is transformed again.
inline void queueTrioFrame() {
    ++frameCounter;
    beginRenderList();
    setupView();
    submitTrio();
}

}  // namespace demo
