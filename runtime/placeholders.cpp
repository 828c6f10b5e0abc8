// Placeholders for scene operations and start-up builders whose engines
// are not in place yet. Each is weak, so the real definition replaces it at
// link time and the Timeline runs unchanged as scenes arrive.
#include "runtime/startup.h"
#include "scenes/scenes.h"

namespace demo {

#define PLACEHOLDER __attribute__((weak))

PLACEHOLDER void presetFront() {}
PLACEHOLDER void presetRaised() {}
PLACEHOLDER void presetLevelNear() {}
PLACEHOLDER void presetLowClose() {}
PLACEHOLDER void presetRearFar() {}
PLACEHOLDER void presetRearMid() {}
PLACEHOLDER void presetRearNear() {}
PLACEHOLDER void presetSteepRoll() {}
PLACEHOLDER void presetSwingLeft() {}
PLACEHOLDER void presetSwingRight() {}
PLACEHOLDER void presetSwingSlight() {}
PLACEHOLDER void presetTopDown() {}
PLACEHOLDER void presetTopDownNear() {}
PLACEHOLDER void presetTopDownRollLeft() {}
PLACEHOLDER void presetTopDownRollRight() {}
PLACEHOLDER void presetParticleSide() {}
PLACEHOLDER void presetParticleRear() {}
PLACEHOLDER void enterMorphWarp() {}
PLACEHOLDER void frameMorphWarp() {}
PLACEHOLDER void enterTrioWarp() {}
PLACEHOLDER void frameTrioWarp() {}
PLACEHOLDER void enterCutInWarp() {}
PLACEHOLDER void frameCutInWarpA() {}
PLACEHOLDER void enterCutInWarpB() {}
PLACEHOLDER void frameCutInWarpB() {}
PLACEHOLDER void frameCutInWarpC() {}
PLACEHOLDER void drawCutInA() {}
PLACEHOLDER void drawCutInB() {}
PLACEHOLDER void enterStrobe() {}
PLACEHOLDER void enterFadeWarp() {}
PLACEHOLDER void frameFadeWarp() {}
PLACEHOLDER void enterTwinWarp() {}
PLACEHOLDER void frameTwinWarp() {}
PLACEHOLDER void enterRing() {}
PLACEHOLDER void enterRingFanned() {}
PLACEHOLDER void frameRing() {}
PLACEHOLDER void frameRingSwing() {}
PLACEHOLDER void enterMessages() {}
PLACEHOLDER void frameMessages() {}
PLACEHOLDER void enterCredits() {}
PLACEHOLDER void frameCredits() {}
PLACEHOLDER void enterClosing() {}
PLACEHOLDER void drawClosingTitle() {}
PLACEHOLDER void enterMorphChain() {}
PLACEHOLDER void frameMorphChain() {}
PLACEHOLDER void enterNoiseWarp() {}
PLACEHOLDER void frameNoiseWarp() {}
PLACEHOLDER void enterParticles() {}
PLACEHOLDER void frameParticles() {}
PLACEHOLDER void startParticlePhase(int) {}
PLACEHOLDER void updateParticleCamera(int) {}
PLACEHOLDER void framePicture() {}

PLACEHOLDER void buildFractalTexture() {}
PLACEHOLDER void buildCircleTexture() {}
PLACEHOLDER void buildMorphMesh() {}
PLACEHOLDER void buildMeshB() {}
PLACEHOLDER void buildMeshA() {}
PLACEHOLDER void buildMeshC() {}
PLACEHOLDER void buildLightMap() {}
PLACEHOLDER void buildReciprocalTable() {}
PLACEHOLDER void decodePicture() {}
PLACEHOLDER void resetParticles() {}

}  // namespace demo
