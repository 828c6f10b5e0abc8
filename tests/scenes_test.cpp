// The camera presets and the 3D scenes: what the presets leave alone, the
// spin and morph step rules, the ring's out-and-back placement, and one
// rendered frame of each scene. Which rows cut, where the morph chain's mesh
// stands and the fanned ring's palette are read from a whole run in
// scene_run_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <vector>

#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "palette/palette.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "runtime/clock.h"
#include "runtime/startup.h"
#include "scenes/objects.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {
namespace {

constexpr float Kept = 777.0f;  // a Camera value no preset stores
constexpr CameraState KeptCamera = {Kept, Kept, Kept, Kept, Kept, Kept};

using Image = std::vector<uint8_t>;
using Vertices = std::vector<MeshVertex>;

Image frame() { return Image(FrameBuffer, FrameBuffer + 64000); }

Vertices copyOf(const MeshVertex* v, uint32_t count) { return Vertices(v, v + count); }

int distinctColours(const Image& f) { return static_cast<int>(std::set<uint8_t>(f.begin(), f.end()).size()); }

int pixelsDiffering(const Image& a, const Image& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

int nonZeroPixels(const Image& f) {
    int n = 0;
    for (uint8_t p : f) n += p != 0;
    return n;
}

// Largest difference of positions and normals between two vertex arrays.
float largestDifference(const MeshVertex* a, const MeshVertex* b, uint32_t count) {
    float d = 0;
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            d = std::max(d, std::fabs(a[i].position[k] - b[i].position[k]));
            d = std::max(d, std::fabs(a[i].normal[k] - b[i].normal[k]));
        }
    return d;
}

bool samePositionsAndNormals(const MeshVertex* a, const MeshVertex* b, uint32_t count) {
    return largestDifference(a, b, count) == 0.0f;
}

Image warpPicture(void (*field)()) {
    field();
    expandWarpGrid();
    remapTexture(FractalTexture);
    return frame();
}

bool sameCamera(const CameraState& a, const CameraState& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.a == b.a && a.b == b.b && a.c == b.c;
}

// What frameSync does for the 3D engine: a new frame number, so every vertex
// is transformed and projected afresh.
void nextFrame() { ++frameCounter; }

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
        morphStepCount = 50.0f;
        timeStep = 1;
        timeSin = 0.3f;
        timeCos = 0.8f;
        timerTicks = 1000000;
        musicOrder = 0;
        musicRow = 0;
    }
};

// ---------------------------------------------------------------- presets

// Which Camera values each preset leaves alone ("xyzabc": position x, y, z,
// angles a, b, c); it stores the others.
struct PresetCase {
    const char* name;
    void (*preset)();
    const char* kept;
};

const PresetCase PresetCases[] = {
    {"Raised", presetRaised, ""},
    {"SwingRight", presetSwingRight, "ac"},
    {"SwingLeft", presetSwingLeft, "ac"},
    {"SwingSlight", presetSwingSlight, "ac"},
    {"LevelNear", presetLevelNear, "ac"},
    {"LowClose", presetLowClose, "xabc"},
    {"RearNear", presetRearNear, "xyac"},
    {"RearMid", presetRearMid, "xyac"},
    {"RearFar", presetRearFar, "xyac"},
    {"ParticleSide", presetParticleSide, ""},
    {"ParticleRear", presetParticleRear, ""},
    {"TopDown", presetTopDown, ""},
    {"TopDownNear", presetTopDownNear, ""},
    {"TopDownRollRight", presetTopDownRollRight, ""},
    {"TopDownRollLeft", presetTopDownRollLeft, ""},
    {"SteepRoll", presetSteepRoll, ""},
    {"Front", presetFront, ""},
};

float cameraValue(const CameraState& c, int k) {
    const float v[6] = {c.x, c.y, c.z, c.a, c.b, c.c};
    return v[k];
}

// From two different Cameras: the values a preset leaves alone are as they
// were, the ones it stores are the same from either start (they depend on
// nothing before), and running it again (a row lasts several frames)
// changes nothing.
TEST_F(SceneTest, PresetsLeaveTheirUnsetValuesAlone) {
    const CameraState before[2] = {KeptCamera, {-555, -555, -555, -555, -555, -555}};
    for (const PresetCase& c : PresetCases) {
        CameraState after[2];
        for (int i = 0; i < 2; ++i) {
            Camera = before[i];
            c.preset();
            after[i] = Camera;
            c.preset();
            EXPECT_TRUE(sameCamera(Camera, after[i])) << c.name << " again";
        }
        for (int k = 0; k < 6; ++k) {
            const char value = "xyzabc"[k];
            if (std::strchr(c.kept, value)) {
                for (int i = 0; i < 2; ++i)
                    EXPECT_EQ(cameraValue(after[i], k), cameraValue(before[i], k)) << c.name << " keeps " << value;
            } else {
                EXPECT_EQ(cameraValue(after[0], k), cameraValue(after[1], k)) << c.name << " stores " << value;
                EXPECT_NE(cameraValue(after[0], k), cameraValue(before[0], k)) << c.name << " stores " << value;
            }
        }
    }
}

TEST_F(SceneTest, PartialPresetsInheritFromTheOnesBefore) {
    // The first cut-in scene from program start: angles x and z stay 0.
    Camera = {0, 0, -3000, 0, 0, 0};
    presetSwingRight();
    presetLevelNear();
    presetLowClose();
    EXPECT_TRUE(sameCamera(Camera, {0, 400, -1100, 0, 0, 0}));
    presetRearNear();
    EXPECT_TRUE(sameCamera(Camera, {0, 400, 1000, 0, 3.0f, 0}));
    presetRearFar();
    EXPECT_TRUE(sameCamera(Camera, {0, 400, 3000, 0, 3.2f, 0}));
    // SwingSlight after the particle scene's full preset: angles (0, 0.1, 0).
    presetParticleRear();
    presetSwingSlight();
    EXPECT_TRUE(sameCamera(Camera, {300, 0, -2000, 0, 0.1f, 0}));
}

// ---------------------------------------------------------------- cut-ins

TEST_F(SceneTest, CutInShotsDrawTheirGroupsOnBlack) {
    struct Shot {
        void (*draw)();
        void (*preset)();
        const MeshFace* faces[3];
        uint32_t counts[3];
    };
    const Shot shots[] = {
        {drawCutInA,
         presetSwingRight,
         {MeshAFaces[1], MeshBFaces[1], MeshAFaces[2]},
         {MeshAFaceCount, MeshBFaceCount, MeshAFaceCount}},
        {drawCutInB,
         presetRaised,
         {MeshCFaces[5], MeshCFaces[6], MeshBFaces[2]},
         {MeshCFaceCount, MeshCFaceCount, MeshBFaceCount}},
    };
    for (const Shot& s : shots) {
        Camera = {0, 0, -3000, 0, 0, 0};
        s.preset();
        std::memset(FrameBuffer, 200, 64000);  // no LightMap colour
        nextFrame();
        s.draw();
        const Image got = frame();
        nextFrame();
        clearFrame();
        beginRenderList();
        clearDepth();
        setupView();
        for (int k = 0; k < 3; ++k) submitMesh(s.faces[k], s.counts[k]);
        drawRenderList();
        EXPECT_TRUE(got == frame());
        EXPECT_EQ(std::count(got.begin(), got.end(), 200), 0);
        EXPECT_GT(nonZeroPixels(got), 3000);
        EXPECT_GT(distinctColours(got), 20);
    }
}

TEST_F(SceneTest, CutInEntersStartTheirFadeAndSceneBTakesRaised) {
    Camera = KeptCamera;
    enterCutInWarp();
    EXPECT_EQ(FaderStepsLeft, 255);
    EXPECT_EQ(Camera.x, Kept);
    // Scene A's first shot from the start camera: the group fills the middle.
    Camera = {0, 0, -3000, 0, 0, 0};
    musicRow = 4;
    nextFrame();
    frameCutInWarpA();
    EXPECT_GT(nonZeroPixels(frame()), 3000);
    EXPECT_GT(distinctColours(frame()), 20);
    enterCutInWarpB();
    EXPECT_TRUE(sameCamera(Camera, {0, -3000, -3000, 0.9f, 0, 0}));
    // With timeStep 0 both branches still draw; the fade holds.
    timeStep = 0;
    musicRow = 2;
    nextFrame();
    frameCutInWarpB();
    EXPECT_EQ(FaderStepsLeft, 255);
    EXPECT_GT(nonZeroPixels(frame()), 1000);
    musicRow = 3;
    frameCutInWarpB();
    EXPECT_TRUE(frame() == warpPicture(warpFieldVortex));
}

// ---------------------------------------------------------------- opening

TEST_F(SceneTest, MorphWarpHoldsTheFirstShapeUntilRow28) {
    enterMorphWarp();
    EXPECT_EQ(morphStepCount, 50.0f);
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, MorphShape1, MorphVertexCount));
    timeStep = 3;
    musicRow = 27;
    for (int i = 0; i < 4; ++i) {
        nextFrame();
        frameMorphWarp();
    }
    EXPECT_EQ(morphStepsLeft, 50);
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, MorphShape1, MorphVertexCount));

    // From row 28 on, timeStep steps a frame: 3 then 0 then 2.
    musicRow = 28;
    Vertices expected = copyOf(MorphShape1, MorphVertexCount);
    for (int steps : {3, 0, 2}) {
        timeStep = steps;
        nextFrame();
        const Image warp = warpPicture(warpFieldCloth);
        const int fadeBefore = FaderStepsLeft;
        frameMorphWarp();
        EXPECT_EQ(FaderStepsLeft, fadeBefore - steps);
        EXPECT_GT(pixelsDiffering(frame(), warp), 2000);  // the object stands over the warp
        for (int s = 0; s < steps; ++s)
            for (uint32_t i = 0; i < MorphVertexCount; ++i)
                for (int k = 0; k < 3; ++k) {
                    expected[i].position[k] += MorphSteps[i].position[k];
                    expected[i].normal[k] += MorphSteps[i].normal[k];
                }
    }
    EXPECT_EQ(morphStepsLeft, 45);
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, expected.data(), MorphVertexCount));

    // The 50 steps used up, the final shape stays.
    timeStep = 60;
    frameMorphWarp();
    EXPECT_LT(largestDifference(MorphVertices, MorphShape2, MorphVertexCount), 0.05f);
    Vertices final = copyOf(MorphVertices, MorphVertexCount);
    frameMorphWarp();
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, final.data(), MorphVertexCount));
}

TEST_F(SceneTest, TrioTurnsItsThreeObjectsTimeStepTimes) {
    enterMorphWarp();
    enterTrioWarp();
    EXPECT_EQ(FaderStepsLeft, 255);
    const Vertices shape1 = copyOf(MorphShape1, MorphVertexCount);
    const Vertices b1 = copyOf(MeshBVertices[0], MeshBVertexCount);
    const Vertices a1 = copyOf(MeshAVertices[0], MeshAVertexCount);
    const Vertices b2 = copyOf(MeshBVertices[1], MeshBVertexCount);

    timeStep = 0;
    nextFrame();
    frameTrioWarp();
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, shape1.data(), MorphVertexCount));
    EXPECT_TRUE(samePositionsAndNormals(MeshBVertices[0], b1.data(), MeshBVertexCount));
    EXPECT_EQ(FaderStepsLeft, 255);
    EXPECT_GT(distinctColours(frame()), 20);

    // Four steps are four single turns by Ry(+0.0015), about each origin.
    timeStep = 4;
    nextFrame();
    frameTrioWarp();
    Vertices expectB = b1, expectA = a1, expectM = shape1;
    for (int s = 0; s < 4; ++s) {
        rotateVertices(expectB.data(), MeshBVertexCount);
        rotateVertices(expectA.data(), MeshAVertexCount);
        rotateVertices(expectM.data(), MorphVertexCount);
    }
    EXPECT_TRUE(samePositionsAndNormals(MeshBVertices[0], expectB.data(), MeshBVertexCount));
    EXPECT_TRUE(samePositionsAndNormals(MeshAVertices[0], expectA.data(), MeshAVertexCount));
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, expectM.data(), MorphVertexCount));
    // Only the live set turns: the shapes and the other instances stay.
    EXPECT_TRUE(samePositionsAndNormals(MorphShape1, shape1.data(), MorphVertexCount));
    EXPECT_TRUE(samePositionsAndNormals(MeshBVertices[1], b2.data(), MeshBVertexCount));
    // The direction: a point on +x moves towards -z.
    const double turn = 4 * 0.0015;
    const float* p = b1[0].position;
    EXPECT_NEAR(MeshBVertices[0][0].position[0], p[0] * std::cos(turn) + p[2] * std::sin(turn), 0.05);
    EXPECT_NEAR(MeshBVertices[0][0].position[2], -p[0] * std::sin(turn) + p[2] * std::cos(turn), 0.05);
    EXPECT_EQ(renderListCount, MorphFaceCount + MeshBFaceCount + MeshAFaceCount);
}

// ---------------------------------------------------------------- ring

// Centre of an object's vertices (the sword is built about its own origin).
void centreOf(const MeshVertex* v, double c[3]) {
    c[0] = c[1] = c[2] = 0;
    for (uint32_t i = 0; i < MeshCVertexCount; ++i)
        for (int k = 0; k < 3; ++k) c[k] += v[i].position[k] / MeshCVertexCount;
}

TEST_F(SceneTest, SpreadRingPutsTheObjectsOnTheirPlacesAndBack) {
    double before[5][3];
    for (int k = 0; k < 5; ++k) centreOf(MeshCVertices[k], before[k]);
    const Vertices c1 = copyOf(MeshCVertices[0], MeshCVertexCount);
    for (float radius : {1000.0f, -640.0f}) {
        ringRadius = radius;
        spreadRing();
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            const double angle = std::numbers::pi / 5 + k * 2 * std::numbers::pi / 5;
            double c[3];
            centreOf(MeshCVertices[k], c);
            EXPECT_NEAR(c[0] - before[k][0], radius * std::cos(angle), 0.01);
            EXPECT_NEAR(c[1] - before[k][1], 0, 1e-9);
            EXPECT_NEAR(c[2] - before[k][2], radius * std::sin(angle), 0.01);
        }
        ringRadius = -radius;
        spreadRing();
        EXPECT_LT(largestDifference(MeshCVertices[0], c1.data(), MeshCVertexCount), 0.01f);
    }
    EXPECT_NEAR(ringStep, 2 * std::numbers::pi / 5, 1e-6);
    EXPECT_NEAR(ringAngle, 9 * std::numbers::pi / 5, 1e-5);
}

TEST_F(SceneTest, FanRingTurnsEachObjectByItsPlace) {
    const Vertices c3 = copyOf(MeshCVertices[2], MeshCVertexCount);
    fanRing();
    // Object 3 stands at pi: turned by Ry(-pi), a half turn about y.
    for (uint32_t i = 0; i < MeshCVertexCount; ++i) {
        EXPECT_NEAR(MeshCVertices[2][i].position[0], -c3[i].position[0], 0.01);
        EXPECT_NEAR(MeshCVertices[2][i].position[1], c3[i].position[1], 0.01);
        EXPECT_NEAR(MeshCVertices[2][i].position[2], -c3[i].position[2], 0.01);
    }
    EXPECT_EQ(objectAngles[1], ringAngle);
}

TEST_F(SceneTest, RingSpinsTimeStepTimesAndFollowsTimeCos) {
    enterRing();
    EXPECT_TRUE(sameCamera(Camera, {0, -3000, -3000, 0.9f, 0, 0}));
    const Vertices c1 = copyOf(MeshCVertices[0], MeshCVertexCount);

    timeStep = 0;
    timeCos = 0.0f;  // all five at the centre, overlapping
    nextFrame();
    frameRing();
    EXPECT_EQ(ringRadius, 0.0f);
    EXPECT_TRUE(samePositionsAndNormals(MeshCVertices[0], c1.data(), MeshCVertexCount));
    const Image centre = frame();
    EXPECT_GT(nonZeroPixels(centre), 1000);
    EXPECT_EQ(FaderStepsLeft, 255);

    timeCos = -0.7f;
    nextFrame();
    frameRing();
    EXPECT_LT(largestDifference(MeshCVertices[0], c1.data(), MeshCVertexCount), 0.01f);
    EXPECT_GT(pixelsDiffering(frame(), centre), 1000);

    timeStep = 3;
    nextFrame();
    frameRing();
    Vertices expected = c1;
    objectAngles[0] = 0;
    objectAngles[1] = 0.02f;
    objectAngles[2] = 0;
    buildRotation();
    for (int s = 0; s < 3; ++s) rotateVertices(expected.data(), MeshCVertexCount);
    EXPECT_LT(largestDifference(MeshCVertices[0], expected.data(), MeshCVertexCount), 0.02f);
    EXPECT_GT(distinctColours(frame()), 20);
}

TEST_F(SceneTest, RingSwingMovesTheCameraAndFlashesThePictures) {
    presetRaised();
    std::memset(PictureZoom1, 11, 64000);
    std::memset(PictureZoom2, 22, 64000);
    for (int32_t ticks : {0, 1570796, 3000000, -2000000}) {
        timerTicks = ticks;
        nextFrame();
        frameRingSwing();
        EXPECT_FLOAT_EQ(Camera.z, static_cast<float>(2000 * std::sin(ticks * 1e-6) - 3000)) << ticks;
        EXPECT_EQ(Camera.y, -3000.0f);
    }
    for (int row = 50; row < 64; ++row) {
        musicRow = static_cast<uint8_t>(row);
        nextFrame();
        frameRingSwing();
        const Image f = frame();
        const uint8_t flash = (row == 56 || row == 57) ? 11 : (row == 60 || row == 61) ? 22 : 0;
        if (flash) EXPECT_EQ(std::count(f.begin(), f.end(), flash), 64000) << row;
        else EXPECT_GT(std::count(f.begin(), f.end(), 0), 20000) << row;  // the ring on black
    }
}

// ---------------------------------------------------------------- morph chain

TEST_F(SceneTest, MorphChainSpinsShapesLiveSetAndIncrementsTogether) {
    enterMorphChain();
    EXPECT_TRUE(sameCamera(Camera, {0, 0, -3000, 0, 0, 0}));
    musicRow = 1;
    const Vertices s3 = copyOf(MorphShape3, MorphVertexCount);
    const Vertices live = copyOf(MorphVertices, MorphVertexCount);

    timeStep = 0;
    nextFrame();
    frameMorphChain();
    EXPECT_TRUE(samePositionsAndNormals(MorphShape3, s3.data(), MorphVertexCount));
    EXPECT_TRUE(samePositionsAndNormals(MorphVertices, live.data(), MorphVertexCount));
    EXPECT_EQ(morphStepsLeft, 50);
    EXPECT_EQ(FaderStepsLeft, 255);
    EXPECT_GT(distinctColours(frame()), 20);

    // Two steps: every shape turned twice by the frame's rotation.
    timeStep = 2;
    nextFrame();
    frameMorphChain();
    Vertices expected = s3;
    for (int s = 0; s < 2; ++s) rotateVertices(expected.data(), MorphVertexCount);
    EXPECT_TRUE(samePositionsAndNormals(MorphShape3, expected.data(), MorphVertexCount));
    EXPECT_EQ(morphStepsLeft, 48);

    // Tumbling all the way, the morph still ends on the turned target.
    timeStep = 1;
    for (int i = 0; i < 60; ++i) {
        timeCos = static_cast<float>(std::cos(i * 0.1));
        nextFrame();
        frameMorphChain();
    }
    EXPECT_EQ(morphStepsLeft, 0);
    EXPECT_LT(largestDifference(MorphVertices, MorphShape2, MorphVertexCount), 0.05f);
    EXPECT_GT(nonZeroPixels(frame()), 1000);
}

}  // namespace
}  // namespace demo
