// Every scene's enter and frame operations, and the camera presets. Scenes
// take no arguments, draw into FrameBuffer through the engines, and hand state
// to one another only through the engines' globals.
#pragma once

namespace demo {

// Camera presets: each sets some or all of the Camera's six values.
void presetFront();
void presetRaised();
void presetLevelNear();
void presetLowClose();
void presetRearFar();
void presetRearMid();
void presetRearNear();
void presetSteepRoll();
void presetSwingLeft();
void presetSwingRight();
void presetSwingSlight();
void presetTopDown();
void presetTopDownNear();
void presetTopDownRollLeft();
void presetTopDownRollRight();
void presetParticleSide();
void presetParticleRear();

// Opening scenes (orders 0 and 1).
void enterMorphWarp();
void frameMorphWarp();
void enterTrioWarp();
void frameTrioWarp();

// Cut-in warp scenes (orders 2, 3, 6, 7) and the 3D shots they cut to.
void enterCutInWarp();
void frameCutInWarpA();
void enterCutInWarpB();
void frameCutInWarpB();
void frameCutInWarpC();
void drawCutInA();
void drawCutInB();

// Interludes and the alternating warp scene (orders 18, 19).
void enterStrobe();
void enterFadeWarp();
void frameFadeWarp();
void enterTwinWarp();
void frameTwinWarp();

// Object ring (orders 4, 5, 20).
void enterRing();
void enterRingFanned();
void frameRing();
void frameRingSwing();

// Text scenes (orders 8, 9, 21, 22).
void enterMessages();
void frameMessages();
void enterCredits();
void frameCredits();
void enterClosing();
void drawClosingTitle();

// Morph chain and its squeeze warp scene (orders 10 to 13).
void enterMorphChain();
void frameMorphChain();
void enterNoiseWarp();
void frameNoiseWarp();

// Particle scene (orders 14 to 16): phase 1 turns, 2 slides, 3 glides.
void enterParticles();
void frameParticles();
void startParticlePhase(int phase);    // phase 2 and 3: new start time (3 also its preset)
extern float sceneStartTicks;          // timerTicks at the current phase's start, rounded to float
void updateParticleCamera(int phase);  // the phase's camera update, once per frame

// Picture scene (order 17): a fresh copy of Picture, the fade, and the
// row-keyed cut-ins (skipped once musicOrder has left 17).
void framePicture();

}  // namespace demo
