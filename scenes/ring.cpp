// The object ring (orders 4, 5 and 20): the five swords MeshC1..5 stand on a
// ring about the vertical axis, each spinning about its own centre, while the
// ring breathes with timeCos between radius -1000 and +1000: the objects fly
// out, collapse into the centre and come out on the opposite side.
//
// Between frames the objects sit at the origin; each frame moves them out to
// their ring places, draws them and moves them back, and spins them while
// they are at the origin. Their spin accumulates from order 4 to 5 (where
// fanRing turns each to face its own way) and on into order 20.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "render3d/camera.h"
#include "render3d/raster.h"
#include "scenes/objects.h"
#include "scenes/scenes.h"

namespace demo {

float ringRadius = 0.0f;
float ringStep = 0.0f;
float ringAngle = 0.0f;

namespace {

constexpr int RingObjects = 5;              // MeshC1..MeshC5
constexpr float RingRadiusScale = 1000.0f;  // ringRadius = timeCos * this
constexpr float RingSpinRate = 0.02f;       // objectAngles y per step
constexpr float SwingRate = 0.000001f;      // radians of the camera swing per PIT clock
constexpr float SwingDepth = 2000.0f;       // camera z swings this far either side of
constexpr float SwingCentre = -3000.0f;     // this

// ringStep = 2*pi/5 and the first place pi/5, both in single precision.
void startRingAngles() {
    ringStep = static_cast<float>(std::numbers::pi_v<long double> * 2 / 5);
    ringAngle = static_cast<float>(ringStep * 0.5L);
}

// Row-keyed whole-frame picture flashes of order 20.
struct PictureFlash {
    uint8_t row;
    uint8_t* const* picture;  // the buffer pointer, read when the row comes
};

constexpr PictureFlash PictureFlashes[] = {
    // row  copied over the whole frame
    {56, &PictureZoom1},
    {57, &PictureZoom1},
    {60, &PictureZoom2},
    {61, &PictureZoom2},
};

}  // namespace

void spreadRing() {
    startRingAngles();
    objectOffset[1] = 0.0f;
    for (int k = 0; k < RingObjects; ++k) {
        if (k > 0) ringAngle = ringAngle + ringStep;
        objectOffset[0] = static_cast<float>(std::cos(static_cast<long double>(ringAngle)) * ringRadius);
        objectOffset[2] = static_cast<float>(std::sin(static_cast<long double>(ringAngle)) * ringRadius);
        translateVertices(MeshCVertices[k], MeshCVertexCount);
    }
}

void fanRing() {
    startRingAngles();
    objectAngles[0] = 0.0f;
    objectAngles[2] = 0.0f;
    for (int k = 0; k < RingObjects; ++k) {
        if (k > 0) ringAngle = ringAngle + ringStep;
        objectAngles[1] = ringAngle;
        buildRotation();
        rotateVertices(MeshCVertices[k], MeshCVertexCount);
    }
}

void spinRing() {
    for (int k = 0; k < RingObjects; ++k) rotateVertices(MeshCVertices[k], MeshCVertexCount);
}

void enterRing() {
    startPaletteFade(SpectrumPalette, SunsetPalette);
    presetRaised();
}

void enterRingFanned() {
    fanRing();
    // A fade that changes nothing: the fader holds RedPalette for its steps.
    startPaletteFade(RedPalette, RedPalette);
    uploadPalette();
}

void frameRing() {
    stepPaletteFade();
    ringRadius = timeCos * RingRadiusScale;
    spreadRing();
    clearFrame();
    begin3dFrame();
    for (int k = 0; k < RingObjects; ++k) submitMesh(MeshCFaces[k], MeshCFaceCount);
    drawRenderList();
    // Back to the origin by the same offsets (up to single-precision rounding).
    ringRadius = 0.0f - ringRadius;
    spreadRing();
    objectAngles[0] = 0.0f;
    objectAngles[1] = RingSpinRate;
    objectAngles[2] = 0.0f;
    buildRotation();
    for (int32_t n = timeStep; n > 0; --n) spinRing();
}

void frameRingSwing() {
    // timerTicks as signed; product and sine before rounding to single.
    const long double swing = std::sin(static_cast<long double>(timerTicks) * SwingRate);
    Camera.z = static_cast<float>(SwingDepth * swing + SwingCentre);
    frameRing();
    for (const PictureFlash& f : PictureFlashes)
        if (musicRow == f.row) std::memcpy(FrameBuffer, *f.picture, 64000);
}

}  // namespace demo
