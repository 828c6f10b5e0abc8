// The 3D polygon engine: mesh operations and builders, view transform and
// near-plane clipping, the rasteriser's row and column rules, morphing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/clock.h"
#include "base/codepath.h"
#include "base/memory.h"
#include "content/textures.h"
#include "hosts/headless/headless.h"
#include "media/image.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"
#include "tests/support/spheres.h"
#include "tests/support/trio.h"

namespace demo {
namespace {

// ---------------------------------------------------------------------------
// A MeshData-shaped block of closed, outward-wound spheres: the morph mesh is
// a tetrahedron split into four three times over (130 vertices, 256 faces,
// the first four vertices its corners), shapes 2..4 stretched copies; the
// other three meshes are latitude-longitude spheres with the counts of their
// slots (spare vertices at the pole, in no face).

std::vector<uint8_t> sphereBlock() {
    std::vector<uint8_t> b(MeshDataBytes);
    EXPECT_TRUE(
        putShape(b, latLongSphere(14, 11, 700), MeshAFaceList, MeshAFaceCount, MeshAVertexList, MeshAVertexCount));
    EXPECT_TRUE(
        putShape(b, latLongSphere(13, 8, 900), MeshBFaceList, MeshBFaceCount, MeshBVertexList, MeshBVertexCount));
    EXPECT_TRUE(
        putShape(b, latLongSphere(10, 7, 500), MeshCFaceList, MeshCFaceCount, MeshCVertexList, MeshCVertexCount));
    Shape morph = tetraSphere(494);
    EXPECT_TRUE(putShape(b, morph, MorphFaceList, MorphFaceCount, MorphVertexLists, MorphVertexCount));
    const double stretch[3][3] = {{2.9, 1.0, 1.0}, {1.0, 3.3, 1.0}, {1.5, 1.5, 5.0}};
    for (int s = 0; s < 3; ++s)
        for (uint32_t i = 0; i < MorphVertexCount; ++i)
            for (int k = 0; k < 3; ++k)
                put16(b, MorphVertexLists + (s + 1) * 780 + 6 * i + 2 * k, morph.v[i][k] * stretch[s][k]);
    return b;
}

// ---------------------------------------------------------------------------

class Render3d : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
    }
    void SetUp() override {
        frameCounter = 2;
        timeStep = 1;
        resetRender3d();
        setupView();  // a frame begun as a scene begins it, for submitMesh
        std::memset(FrameBuffer, 0, 64000);
        clearDepth();
        std::memset(LightMap, 7, 65536);
    }
    // Scratch vertices and faces inside the arena (references are offsets
    // from ArenaBase): the vertex arrays of MeshA1 and MeshC1, faces in the
    // particle pool (40000 faces of room).
    static MeshVertex* scratchVertices() { return MeshAVertices[0]; }
    static MeshFace* scratchFaces() { return reinterpret_cast<MeshFace*>(ParticlePool); }
};

void setPosition(MeshVertex& v, double x, double y, double z) {
    v.position[0] = static_cast<float>(x);
    v.position[1] = static_cast<float>(y);
    v.position[2] = static_cast<float>(z);
}

// ---------------------------------------------------------------- meshes

TEST_F(Render3d, NormalsOfOneFaceAndOfTwoOpposedFaces) {
    MeshVertex* v = scratchVertices();
    MeshFace* f = scratchFaces();
    setPosition(v[0], 0, 0, 0);
    setPosition(v[1], 0, 10, 0);
    setPosition(v[2], 10, 0, 0);
    f[0] = {{toRef(&v[0]), toRef(&v[1]), toRef(&v[2])}, 0};
    computeNormals(v, 3, f, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v[i].normal[0], 0.0f);
        EXPECT_FLOAT_EQ(v[i].normal[1], 0.0f);
        EXPECT_FLOAT_EQ(v[i].normal[2], 127.0f);
    }
    // The same triangle wound the other way cancels it: the zero sum stays
    // the zero vector (no division by zero, no NaN).
    f[1] = {{toRef(&v[0]), toRef(&v[2]), toRef(&v[1])}, 0};
    computeNormals(v, 3, f, 2);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[i].normal[k], 0.0f);
}

TEST_F(Render3d, LargerFacesWeighMoreInANormal) {
    MeshVertex* v = scratchVertices();
    MeshFace* f = scratchFaces();
    // Vertex 0 shared by a big face in the z = 0 plane and a small one in x = 0.
    setPosition(v[0], 0, 0, 0);
    setPosition(v[1], 0, 100, 0);
    setPosition(v[2], 100, 0, 0);
    setPosition(v[3], 0, 0, 10);
    setPosition(v[4], 0, 10, 0);
    f[0] = {{toRef(&v[0]), toRef(&v[1]), toRef(&v[2])}, 0};  // N = (0, 0, 10000)
    f[1] = {{toRef(&v[0]), toRef(&v[3]), toRef(&v[4])}, 0};  // N = (p2-p0)x(p1-p0) = (100, 0, 0)
    computeNormals(v, 5, f, 2);
    double len = std::hypot(100.0, 10000.0);
    EXPECT_NEAR(v[0].normal[0], 127 * 100 / len, 1e-4);
    EXPECT_NEAR(v[0].normal[2], 127 * 10000 / len, 1e-4);
    EXPECT_FLOAT_EQ(v[3].normal[0], 127.0f);
}

TEST_F(Render3d, RotationDirections) {
    objectAngles[0] = objectAngles[1] = objectAngles[2] = 0.0f;
    buildRotation();
    for (int i = 0; i < 18; ++i) EXPECT_EQ(RotationMatrix[i], (i % 9) % 4 == 0 ? 1.0f : 0.0f) << i;

    struct Case {
        float a, b, c;
        float in[3], out[3];
    } cases[] = {
        {0, std::numbers::pi_v<float> / 2, 0, {1, 0, 0}, {0, 0, 1}},
        {std::numbers::pi_v<float> / 2, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {0, 0, std::numbers::pi_v<float> / 2, {1, 0, 0}, {0, -1, 0}},  // Rz(-c) turns x towards -y
    };
    MeshVertex* v = scratchVertices();
    for (const Case& c : cases) {
        objectAngles[0] = c.a;
        objectAngles[1] = c.b;
        objectAngles[2] = c.c;
        buildRotation();
        EXPECT_EQ(0, std::memcmp(RotationMatrix, RotationMatrix + 9, 9 * sizeof(float)));
        setPosition(v[0], c.in[0], c.in[1], c.in[2]);
        for (int k = 0; k < 3; ++k) v[0].normal[k] = 127 * c.in[k];
        rotateVertices(v, 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[0].position[k], c.out[k], 1e-6) << c.a << " " << c.b << " " << c.c << " axis " << k;
            EXPECT_NEAR(v[0].normal[k], 127 * c.out[k], 1e-4);
        }
    }
}

TEST_F(Render3d, RotateVerticesUndoesTheViewOfTheSameAngles) {
    objectAngles[0] = 0.3f;
    objectAngles[1] = -1.2f;
    objectAngles[2] = 2.5f;
    buildRotation();
    Camera = {0, 0, 0, 0.3f, -1.2f, 2.5f};
    setupView();
    MeshVertex* v = scratchVertices();
    setPosition(v[0], 100, -200, 300);
    rotateVertices(v, 1);
    viewTransformVertex(&v[0]);
    EXPECT_NEAR(v[0].view[0], 100, 1e-3);
    EXPECT_NEAR(v[0].view[1], -200, 1e-3);
    EXPECT_NEAR(v[0].view[2], 300, 1e-3);
}

TEST_F(Render3d, ScaleAndTranslateLeaveNormalsAlone) {
    MeshVertex* v = scratchVertices();
    setPosition(v[0], 10, -20, 30);
    v[0].normal[0] = 1;
    v[0].normal[1] = 2;
    v[0].normal[2] = 3;
    objectScale = 0.5f;
    scaleVertices(v, 1);
    objectOffset[0] = 1;
    objectOffset[1] = 2;
    objectOffset[2] = -3;
    translateVertices(v, 1);
    EXPECT_EQ(v[0].position[0], 6.0f);
    EXPECT_EQ(v[0].position[1], -8.0f);
    EXPECT_EQ(v[0].position[2], 12.0f);
    EXPECT_EQ(v[0].normal[0], 1.0f);
    EXPECT_EQ(v[0].normal[2], 3.0f);
}

TEST_F(Render3d, LoadVerticesReadsSignedLittleEndianAndStampsOne) {
    const uint8_t list[12] = {0xff, 0xff, 0xb8, 0x0b, 0x48, 0xf4,   // -1, 3000, -3000
                              0x00, 0x80, 0xff, 0x7f, 0x01, 0x00};  // -32768, 32767, 1
    MeshVertex* v = scratchVertices();
    v[0].screenX = 1234;
    v[0].viewStamp = v[1].projStamp = 77;
    const uint8_t* end = loadVertices(list, v, 2);
    EXPECT_EQ(end, list + 12);
    const float want[6] = {-1, 3000, -3000, -32768, 32767, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i / 3].position[i % 3], want[i]);
    EXPECT_EQ(v[0].viewStamp, 1);
    EXPECT_EQ(v[1].projStamp, 1);
    EXPECT_EQ(v[0].screenX, 1234);  // other fields untouched
}

TEST_F(Render3d, BuildersPlaceEveryInstanceFromTheBlock) {
    std::vector<uint8_t> block = sphereBlock();
    buildMorphMeshFrom(block.data());
    buildMeshBFrom(block.data());
    buildMeshAFrom(block.data());
    buildMeshCFrom(block.data());

    // The morph mesh's faces end up on the live set; every shape has normals
    // of length 127 pointing along the radius (into the solid for this data).
    for (uint32_t i = 0; i < MorphFaceCount; ++i)
        for (int k = 0; k < 3; ++k) {
            MeshVertex* p = faceVertex(MorphFaces[i], k);
            EXPECT_GE(p, MorphVertices);
            EXPECT_LT(p, MorphVertices + MorphVertexCount);
            EXPECT_EQ(p - MorphVertices, block[MorphFaceList + 3 * i + k]);
        }
    for (MeshVertex* shape : {MorphShape1, MorphShape2, MorphShape3, MorphShape4})
        for (uint32_t i = 0; i < MorphVertexCount; ++i) {
            const float* n = shape[i].normal;
            EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 127.0, 1e-3);
        }
    for (uint32_t i = 0; i < MorphVertexCount; ++i) {
        const float* p = MorphShape1[i].position;
        const float* n = MorphShape1[i].normal;
        EXPECT_LT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0) << i;
    }

    // MeshB1: scale 0.4, then angles (0, 0.5, 0), then offset (1100, 0, -500).
    for (uint32_t i : {0u, 17u, 105u}) {
        const uint8_t* raw = block.data() + MeshBVertexList + 6 * i;
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<int16_t>(raw[2 * k] | raw[2 * k + 1] << 8) * 0.4;
        double cb = std::cos(0.5), sb = std::sin(0.5);  // Ry(-0.5)
        double want[3] = {cb * p[0] - sb * p[2] + 1100, p[1], sb * p[0] + cb * p[2] - 500};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(MeshBVertices[0][i].position[k], want[k], 1e-3) << i;
    }
    // MeshC1..5 are the list as stored; C6 and C7 moved along x.
    for (int c = 0; c < 7; ++c)
        for (uint32_t i = 0; i < MeshCVertexCount; ++i) {
            const uint8_t* raw = block.data() + MeshCVertexList + 6 * i;
            float x = static_cast<int16_t>(raw[0] | raw[1] << 8);
            float shift = c == 5 ? -1000.0f : c == 6 ? 1000.0f : 0.0f;
            EXPECT_EQ(MeshCVertices[c][i].position[0], x + shift);
        }
    // Each instance's faces reference its own vertices only.
    for (int k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < MeshAFaceCount; ++i)
            for (int j = 0; j < 3; ++j) {
                MeshVertex* p = faceVertex(MeshAFaces[k][i], j);
                EXPECT_TRUE(p >= MeshAVertices[k] && p < MeshAVertices[k] + MeshAVertexCount);
            }
    // The object state is that of the last instance built (MeshC7).
    EXPECT_EQ(objectAngles[0], 0.0f);
    EXPECT_EQ(objectAngles[2], 0.0f);
    EXPECT_EQ(objectOffset[0], 1000.0f);
    EXPECT_EQ(objectScale, 0.2f);
    // Spare vertices in no face keep a zero normal.
    EXPECT_EQ(MeshCVertices[0][MeshCVertexCount - 1].normal[1], 0.0f);
}

TEST(Render3dData, EmbeddedMeshBlockKeepsItsIndicesAndRange) {
    ASSERT_EQ(MeshDataSize, MeshDataBytes);
    struct Mesh {
        uint32_t faceList, faceCount, vertexList, vertexCount, lists;
    } meshes[] = {{MeshAFaceList, MeshAFaceCount, MeshAVertexList, MeshAVertexCount, 1},
                  {MeshBFaceList, MeshBFaceCount, MeshBVertexList, MeshBVertexCount, 1},
                  {MeshCFaceList, MeshCFaceCount, MeshCVertexList, MeshCVertexCount, 1},
                  {MorphFaceList, MorphFaceCount, MorphVertexLists, MorphVertexCount, 4}};
    for (const Mesh& m : meshes) {
        for (uint32_t i = 0; i < 3 * m.faceCount; ++i) EXPECT_LT(MeshData[m.faceList + i], m.vertexCount);
        for (uint32_t i = 0; i < 3 * m.vertexCount * m.lists; ++i) {
            int16_t c = static_cast<int16_t>(MeshData[m.vertexList + 2 * i] | MeshData[m.vertexList + 2 * i + 1] << 8);
            EXPECT_LE(std::abs(c), 3000);
        }
    }
}

// ---------------------------------------------------------------- view

TEST_F(Render3d, ProjectionValues) {
    setupView();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(ViewMatrix[r][c], r == c ? 1.0f : 0.0f);
    struct Case {
        float view[3], normal[2];
        int16_t x, y, u, v;
        float w;
    } cases[] = {
        {{0, 0, 160}, {0, 0}, 160, 100, 128, 128, 1.0f},
        {{10, -20, 160}, {127, -127}, 170, 80, 255, 1, 1.0f},
        {{10, -20, 80}, {0.5f, 1.5f}, 180, 60, 128, 130, 2.0f},  // ties to even
        {{-0.5f, 2.5f, 160}, {-2.5f, -0.5f}, 160, 102, 126, 128, 1.0f},
        // Off to the side near the plane: held at the 16-bit limits.
        {{30000, -30000, 10.6f}, {0, 0}, 32767, -32768, 128, 128, 160 / 10.6f},
    };
    MeshVertex* v = scratchVertices();
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) v[0].view[k] = c.view[k];
        v[0].normal[0] = c.normal[0];
        v[0].normal[1] = c.normal[1];
        v[0].projStamp = 0;
        projectVertex(&v[0]);
        EXPECT_EQ(v[0].screenX, c.x) << c.view[0];
        EXPECT_EQ(v[0].screenY, c.y) << c.view[1];
        EXPECT_EQ(v[0].envU, c.u);
        EXPECT_EQ(v[0].envV, c.v);
        EXPECT_FLOAT_EQ(v[0].projScale, c.w);
        EXPECT_EQ(v[0].projStamp, frameCounter);
    }
}

// Projection rounds as std::nearbyint does (ties to even, signs kept, huge
// values and NaN held) on halves, near-halves, large and random inputs.
TEST_F(Render3d, ProjectionRoundsLikeNearbyint) {
    auto reference = [](double x, int offset) -> int16_t {
        const double r = std::nearbyint(x) + offset;
        if (!(r >= -32768.0)) return r < 0.0 ? int16_t{-32768} : int16_t{0};
        if (r > 32767.0) return 32767;
        return static_cast<int16_t>(r);
    };
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.5f,
                                 -0.5f,
                                 1.5f,
                                 -1.5f,
                                 2.5f,
                                 -2.5f,
                                 127.5f,
                                 -128.5f,
                                 std::nextafter(0.5f, 0.0f),
                                 std::nextafter(-0.5f, 0.0f),
                                 8388607.5f,
                                 8388609.0f,
                                 -8388609.0f,
                                 1e20f,
                                 -1e20f,
                                 4503599627370496.0f,
                                 std::nanf("")};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f), halves(-300.0f, 300.0f);
    for (int i = 0; i < 2000; ++i) values.push_back(wide(rng));
    for (int i = 0; i < 2000; ++i) values.push_back(std::round(halves(rng)) + 0.5f);
    setupView();
    MeshVertex* v = scratchVertices();
    for (size_t i = 0; i < values.size(); ++i) {
        const float a = values[i], b = values[(i * 7 + 3) % values.size()];
        v[0].normal[0] = a;
        v[0].normal[1] = b;
        v[0].view[0] = std::isnan(b) ? 1.0f : b;
        v[0].view[1] = std::isnan(a) ? 1.0f : a;
        v[0].view[2] = 160.0f;  // projScale 1: screen values are the view values rounded
        v[0].projStamp = static_cast<uint16_t>(frameCounter - 1);
        projectVertex(&v[0]);
        ASSERT_EQ(v[0].envU, reference(a, 128)) << a;
        ASSERT_EQ(v[0].envV, reference(b, 128)) << b;
        ASSERT_EQ(v[0].screenX, reference(double{v[0].view[0]} * v[0].projScale, 160)) << v[0].view[0];
        ASSERT_EQ(v[0].screenY, reference(double{v[0].view[1]} * v[0].projScale, 100)) << v[0].view[1];
    }
}

TEST_F(Render3d, ViewTransformAndProjectionRunOncePerFrame) {
    Camera = {100, 200, -1000, 0, 0, 0};
    setupView();
    MeshVertex* v = scratchVertices();
    setPosition(v[0], 110, 180, 600);
    v[0].viewStamp = v[0].projStamp = 1;
    viewTransformVertex(&v[0]);
    EXPECT_EQ(v[0].view[0], 10.0f);
    EXPECT_EQ(v[0].view[1], -20.0f);
    EXPECT_EQ(v[0].view[2], 1600.0f);
    EXPECT_EQ(v[0].viewStamp, frameCounter);
    projectVertex(&v[0]);
    EXPECT_EQ(v[0].screenX, 161);
    // Moving the vertex or the camera changes nothing until the next frame.
    setPosition(v[0], 0, 0, 0);
    Camera.x = 0;
    viewTransformVertex(&v[0]);
    v[0].view[0] = 1600;
    projectVertex(&v[0]);
    EXPECT_EQ(v[0].view[1], -20.0f);
    EXPECT_EQ(v[0].screenX, 161);
    ++frameCounter;
    viewTransformVertex(&v[0]);
    projectVertex(&v[0]);
    EXPECT_EQ(v[0].view[2], 1000.0f);
    EXPECT_EQ(v[0].screenX, 160);
}

TEST_F(Render3d, ViewAxesFollowTheCameraAngles) {
    // Turning the camera about y by +90 degrees: Rx*Ry*Rz rows applied to the
    // offset from the eye, so world +x lands on view -z... check row by row.
    Camera = {0, 0, 0, 0, std::numbers::pi_v<float> / 2, 0};
    setupView();
    MeshVertex* v = scratchVertices();
    setPosition(v[0], 0, 0, 100);
    v[0].viewStamp = 0;
    viewTransformVertex(&v[0]);
    // Row 0 of Ry(b) is (cb, 0, sb): view x = z.
    EXPECT_NEAR(v[0].view[0], 100, 1e-4);
    EXPECT_NEAR(v[0].view[2], 0, 1e-4);
}

// Sets a vertex's view position directly and marks it transformed this frame.
void atView(MeshVertex& v, float x, float y, float z, float nx = 0, float ny = 0) {
    v.view[0] = x;
    v.view[1] = y;
    v.view[2] = z;
    v.normal[0] = nx;
    v.normal[1] = ny;
    v.viewStamp = frameCounter;
}

TEST_F(Render3d, NearPlaneClippingOnRoundedDepths) {
    struct Case {
        float z[3];
        uint32_t triangles, clipVertices;
    } cases[] = {
        {{100, 200, 300}, 1, 0},   {{10.6f, 200, 300}, 1, 0},  // rounds to 11: in front
        {{10.5f, 200, 300}, 2, 2},                             // rounds to 10 (ties to even): behind
        {{10.4f, 200, 300}, 2, 2}, {{200, -50, 300}, 2, 2},    // one behind in any position
        {{5, 10.5f, 300}, 1, 2},   {{300, -1, 10}, 1, 2},     {{10.5f, 10.4f, -3}, 0, 0}, {{-100, -100, -100}, 0, 0},
    };
    MeshVertex* v = scratchVertices();
    MeshFace* f = scratchFaces();
    f[0] = {{toRef(&v[0]), toRef(&v[1]), toRef(&v[2])}, 0};
    for (const Case& c : cases) {
        beginRenderList();
        for (int i = 0; i < 3; ++i) atView(v[i], 10.0f * i, -5.0f * i, c.z[i], i, -i);
        submitMesh(f, 1);
        EXPECT_EQ(renderListCount, c.triangles) << c.z[0] << " " << c.z[1] << " " << c.z[2];
        EXPECT_EQ(clipVertexWrite - ClipVertexPool, c.clipVertices);
        EXPECT_EQ(renderListWrite - RenderList, c.triangles);
        for (uint32_t t = 0; t < renderListCount; ++t)
            for (int k = 0; k < 3; ++k) EXPECT_GT(fromRef<MeshVertex>(RenderList[t].vertex[k])->view[2], 10.0f - 1e-4f);
    }
}

TEST_F(Render3d, OneBehindMakesTwoTrianglesInQueueOrder) {
    MeshVertex* v = scratchVertices();
    MeshFace* f = scratchFaces();
    // Face order deliberately not depth order: s0 = v[1], s1 = v[2], s2 = v[0].
    atView(v[0], 100, 0, 110, 40, 0);
    atView(v[1], 0, 50, 0, 0, 10);
    atView(v[2], 60, 60, 60);
    f[0] = {{toRef(&v[0]), toRef(&v[1]), toRef(&v[2])}, 0};
    submitMesh(f, 1);
    ASSERT_EQ(renderListCount, 2u);
    MeshVertex* A = &ClipVertexPool[0];  // on s0-s2
    MeshVertex* B = &ClipVertexPool[1];  // on s0-s1
    auto ref = [](MeshVertex* p) { return toRef(p); };
    EXPECT_EQ(RenderList[0].vertex[0], ref(&v[0]));
    EXPECT_EQ(RenderList[0].vertex[1], ref(A));
    EXPECT_EQ(RenderList[0].vertex[2], ref(B));
    EXPECT_EQ(RenderList[1].vertex[0], ref(B));
    EXPECT_EQ(RenderList[1].vertex[1], ref(&v[0]));
    EXPECT_EQ(RenderList[1].vertex[2], ref(&v[2]));
    // A: t = 10/110 along v1 -> v0.
    EXPECT_FLOAT_EQ(A->view[0], 100.0f / 11);
    EXPECT_FLOAT_EQ(A->view[1], 50 - 50.0f / 11);
    EXPECT_EQ(A->view[2], 10.0f);
    EXPECT_FLOAT_EQ(A->normal[0], 40.0f / 11);
    EXPECT_FLOAT_EQ(A->normal[1], 10 - 10.0f / 11);
    // B: t = 10/60 along v1 -> v2.
    EXPECT_FLOAT_EQ(B->view[0], 10.0f);
    EXPECT_FLOAT_EQ(B->view[1], 50 + 10.0f / 6);
    EXPECT_EQ(A->projStamp, static_cast<uint16_t>(frameCounter - 1));
}

TEST_F(Render3d, ClipVerticesAreProjectedEvenAtFrameZero) {
    frameCounter = 0;
    MeshVertex* v = scratchVertices();
    atView(v[0], 0, 0, 0);
    atView(v[1], 0, 0, 20);
    MeshVertex* c = clipEdge(&v[0], &v[1]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->projStamp, 65535);
    c->screenX = -1;
    projectVertex(c);
    EXPECT_EQ(c->screenX, 160);
    EXPECT_EQ(c->projScale, 16.0f);
}

TEST_F(Render3d, SubmittingTwiceInAFrameDrawsTheFirstPosition) {
    setupView();
    MeshVertex* v = scratchVertices();
    MeshFace* f = scratchFaces();
    setPosition(v[0], 0, 0, 0);
    setPosition(v[1], 1000, 0, 0);
    setPosition(v[2], 0, 1000, 0);
    for (int i = 0; i < 3; ++i) v[i].viewStamp = v[i].projStamp = 1;
    f[0] = {{toRef(&v[0]), toRef(&v[1]), toRef(&v[2])}, 0};
    submitMesh(f, 1);
    objectAngles[0] = 0.7f;
    objectAngles[1] = objectAngles[2] = 0;
    buildRotation();
    rotateVertices(v, 3);
    submitMesh(f, 1);
    ASSERT_EQ(renderListCount, 2u);
    EXPECT_EQ(v[2].view[1], 1000.0f);
    drawRenderList();
    int drawn = 0;
    for (int i = 0; i < 64000; ++i) drawn += FrameBuffer[i] != 0;
    // Both copies land on the same pixels.
    std::vector<uint8_t> first(FrameBuffer, FrameBuffer + 64000);
    std::memset(FrameBuffer, 0, 64000);
    clearDepth();
    RenderList[0] = RenderList[1];
    renderListCount = 1;
    drawRenderList();
    EXPECT_EQ(0, std::memcmp(first.data(), FrameBuffer, 64000));
    EXPECT_GT(drawn, 100);
}

TEST_F(Render3d, FullListAndPoolTakeNoMore) {
    MeshVertex* v = scratchVertices();
    MeshFace* f = scratchFaces();
    atView(v[0], 0, 0, 100);
    atView(v[1], 10, 0, 100);
    atView(v[2], 0, 10, 100);
    atView(v[3], 0, 10, 0);
    atView(v[4], 10, 10, 0);
    // A sentinel just past the RenderList (the pool's first record) and past
    // the pool (page padding after its block).
    uint8_t* afterPool = reinterpret_cast<uint8_t*>(ClipVertexPool + ClipVertexPoolCapacity);
    std::memset(afterPool, 0x5a, 64);
    for (int i = 0; i < 10001; ++i) f[i] = {{toRef(&v[0]), toRef(&v[1]), toRef(&v[2])}, 0};
    submitMesh(f, 10001);
    EXPECT_EQ(renderListCount, RenderListCapacity);
    EXPECT_EQ(renderListWrite, RenderList + RenderListCapacity);
    EXPECT_EQ(clipVertexWrite, ClipVertexPool);

    // Two behind: one triangle and two clip vertices per face.
    beginRenderList();
    for (int i = 0; i < 5001; ++i) f[i] = {{toRef(&v[0]), toRef(&v[3]), toRef(&v[4])}, 0};
    submitMesh(f, 5001);
    EXPECT_EQ(clipVertexWrite, ClipVertexPool + ClipVertexPoolCapacity);
    EXPECT_EQ(renderListCount, 5000u);
    EXPECT_EQ(clipEdge(&v[3], &v[0]), nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(afterPool[i], 0x5a);
    drawRenderList();  // every queued reference is valid
}

// ---------------------------------------------------------------- raster

class Raster : public Render3d {
protected:
    // A vertex already projected this frame at screen (x, y).
    MeshVertex* at(int i, int16_t x, int16_t y, float w = 1.0f, int16_t u = 0, int16_t v = 0) {
        MeshVertex* p = &scratchVertices()[i];
        p->screenX = x;
        p->screenY = y;
        p->envU = u;
        p->envV = v;
        p->projScale = w;
        p->projStamp = frameCounter;
        return p;
    }
    void tri(std::array<int16_t, 6> xy) { drawTriangle(at(0, xy[0], xy[1]), at(1, xy[2], xy[3]), at(2, xy[4], xy[5])); }
    // Drawn columns of a row as [first, last], or {-1, -1}.
    static std::pair<int, int> span(int y) {
        int first = -1, last = -1;
        for (int x = 0; x < 320; ++x)
            if (FrameBuffer[y * 320 + x]) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    void drawTriangleMatchesThePlainVersion();
    void wholeMeshesMatchThePlainVersion();
    static std::pair<int, int> rows() {
        int first = -1, last = -1;
        for (int y = 0; y < 200; ++y)
            if (span(y).first >= 0) {
                if (first < 0) first = y;
                last = y;
            }
        return {first, last};
    }
};

TEST_F(Raster, RowsDrawnAndSkipped) {
    struct Case {
        const char* what;
        std::array<int16_t, 6> xy;
        int firstRow, lastRow;
    } cases[] = {
        {"all on one row", {10, 50, 100, 50, 200, 50}, -1, -1},
        {"rows -5 to 5", {0, -5, 100, 5, 50, 5}, 0, 4},
        {"middle above the screen", {0, -50, 100, -10, 50, 20}, 0, 19},
        {"bottom on row 200", {50, 150, 100, 200, 300, 200}, 150, 199},
        {"middle below the screen", {50, 150, 100, 250, 300, 300}, 150, 199},
        {"top on row 200", {0, 200, 100, 210, 50, 220}, -1, -1},
        {"bottom on row 0", {0, -10, 100, 0, 50, -3}, -1, -1},
        {"taller than the screen", {160, -1000, 0, 100, 300, 1000}, 0, 199},
        {"32000 rows tall", {160, -16000, 0, 100, 300, 16000}, -1, -1},
        {"31999 rows tall", {160, -16000, 0, 100, 300, 15999}, 0, 199},
    };
    for (const Case& c : cases) {
        SetUp();
        tri(c.xy);
        EXPECT_EQ(rows(), std::make_pair(c.firstRow, c.lastRow)) << c.what;
    }
}

TEST_F(Raster, SpansAreOneColumnWiderOnTheLeft) {
    // Pointed top at (10, 0), flat bottom on row 10: row y covers 9-y..9+y.
    tri({10, 0, 20, 10, 0, 10});
    EXPECT_EQ(rows(), std::make_pair(0, 9));
    for (int y = 0; y < 10; ++y) EXPECT_EQ(span(y), std::make_pair(9 - y, 9 + y)) << y;

    // Flat top (0, 0)-(10, 0): row 0 is columns -1..9, clipped to 0..9.
    SetUp();
    tri({0, 0, 10, 0, 5, 10});
    EXPECT_EQ(span(0), std::make_pair(0, 9));
    EXPECT_EQ(rows(), std::make_pair(0, 9));

    // Past the right edge the span ends at column 319.
    SetUp();
    tri({300, 0, 400, 0, 350, 10});
    EXPECT_EQ(span(0), std::make_pair(299, 319));
}

TEST_F(Raster, ClippedSpansMatchTheUnclippedTriangle) {
    // A u and v ramp in the LightMap shows every pixel's interpolated value.
    for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(((i & 255) ^ ((i >> 8) * 37)) | 1);
    auto draw = [&](int dx, int dy) {
        SetUp();
        for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(((i & 255) ^ ((i >> 8) * 37)) | 1);
        drawTriangle(at(0, -60 + dx, 10 + dy, 2.0f, 1, 10), at(1, 90 + dx, 60 + dy, 1.5f, 255, 200),
                     at(2, 20 + dx, 150 + dy, 3.0f, 128, 40));
        return std::vector<uint8_t>(FrameBuffer, FrameBuffer + 64000);
    };
    auto depth = [] { return std::vector<int32_t>(DepthBuffer, DepthBuffer + 64000); };
    std::vector<uint8_t> clipped = draw(0, 0);
    std::vector<int32_t> clippedDepth = depth();
    std::vector<uint8_t> inside = draw(100, 0);
    std::vector<int32_t> insideDepth = depth();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 220; ++x) {
            ASSERT_EQ(clipped[y * 320 + x], inside[y * 320 + x + 100]) << x << "," << y;
            ASSERT_EQ(clippedDepth[y * 320 + x], insideDepth[y * 320 + x + 100]);
        }
    // Rows above the screen: the lower part equals the same triangle moved down.
    std::vector<uint8_t> high = draw(100, -40);
    std::vector<uint8_t> low = draw(100, 0);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(high[y * 320 + x], low[(y + 40) * 320 + x]) << x << "," << y;
}

TEST_F(Raster, TextureCoordinatesInterpolateWithoutAShortcut) {
    for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(i & 255);
    // envU 1 on the left, 255 on the right: the row runs 1..254 upwards.
    drawTriangle(at(0, 10, 0, 1, 1, 0), at(1, 10, 100, 1, 1, 0), at(2, 300, 50, 1, 255, 0));
    int previous = 0, y = 50;
    for (int x = 10; x < 290; ++x) {
        int u = FrameBuffer[y * 320 + x];
        EXPECT_GE(u, previous) << x;
        previous = u;
    }
    EXPECT_GT(previous, 240);
}

TEST_F(Raster, DepthTies) {
    for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(i & 255);
    auto triangle = [&](float w, int16_t u) {
        drawTriangle(at(0, 50, 20, w, u), at(1, 150, 30, w, u), at(2, 80, 120, w, u));
    };
    triangle(1.0f, 10);
    triangle(1.0f, 20);  // same depth: the first keeps its pixels
    EXPECT_EQ(FrameBuffer[50 * 320 + 90], 10);
    triangle(0.5f, 30);  // farther: hidden
    EXPECT_EQ(FrameBuffer[50 * 320 + 90], 10);
    triangle(1.01f, 40);  // nearer: replaces
    EXPECT_EQ(FrameBuffer[50 * 320 + 90], 40);
    EXPECT_EQ(DepthBuffer[50 * 320 + 90], static_cast<int32_t>(std::lrint(1.01f * 67108864.0)));
}

TEST_F(Raster, CollinearVerticesGetZeroGradients) {
    gradU = gradV = gradDepth = 12345;
    drawTriangle(at(0, 10, 0, 1, 0, 0), at(1, 20, 10, 2, 200, 100), at(2, 30, 20, 3, 50, 50));
    EXPECT_EQ(gradU, 0);
    EXPECT_EQ(gradV, 0);
    EXPECT_EQ(gradDepth, 0);
    for (int y = 0; y < 20; ++y) {
        auto [first, last] = span(y);
        ASSERT_GE(first, 0) << y;
        EXPECT_LE(last - first, 1) << y;
        EXPECT_NEAR(first, 9 + y, 1);
    }
}

TEST_F(Raster, VertexOrderKeepsThePixels) {
    for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3 + 1);
    MeshVertex* p[3] = {at(0, -15, 12, 1.5f, 30, 200), at(1, 170, 40, 2.0f, 100, 20), at(2, 60, 190, 1.0f, 250, 90)};
    std::vector<uint8_t> first;
    int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (auto& o : orders) {
        std::memset(FrameBuffer, 0, 64000);
        clearDepth();
        drawTriangle(p[o[0]], p[o[1]], p[o[2]]);
        std::vector<uint8_t> now(FrameBuffer, FrameBuffer + 64000);
        if (first.empty()) first = now;
        EXPECT_EQ(now, first);
    }
}

TEST_F(Raster, ExtremeCoordinatesStayInsideTheBuffers) {
    // Everything around the two buffers, compared after drawing.
    uint8_t* lo = PlayerWorkBlock;
    uint8_t* hi = reinterpret_cast<uint8_t*>(ReciprocalTable) + 128000;
    std::vector<uint8_t> before(lo, hi);
    std::mt19937 random(1);
    const int16_t extremes[] = {-32768, -32767, -20000, -1, 0, 1, 199, 200, 319, 320, 20000, 32767};
    auto pick = [&]() -> int16_t { return random() % 2 ? extremes[random() % 12] : static_cast<int16_t>(random()); };
    const float depths[] = {16.0f, 0.0f, 1e-6f, 15.99f};
    for (int n = 0; n < 20000; ++n) {
        MeshVertex* p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = at(i, pick(), pick(), depths[random() % 4], static_cast<int16_t>(random() % 256),
                      static_cast<int16_t>(random() % 256));
        drawTriangle(p[0], p[1], p[2]);
    }
    // The two buffers changed only in their own image area.
    std::vector<uint8_t> after(lo, hi);
    uint8_t* fb = FrameBuffer;
    uint8_t* db = reinterpret_cast<uint8_t*>(DepthBuffer);
    for (size_t i = 0; i < before.size(); ++i) {
        uint8_t* here = lo + i;
        bool inFrame = here >= fb && here < fb + 64000;
        bool inDepth = here >= db && here < db + 256000;
        if (!inFrame && !inDepth) {
            ASSERT_EQ(before[i], after[i]) << "byte " << i;
        }
    }
}

// Each comparison with the plain versions runs once with the processor's
// row loops and once more with the scalar ones where those are not its own.
template <class F>
void forEachRowLoop(F check) {
    check();
    if (codePath() != CodePath::Avx2) return;
    selectCodePath(CodePath::Vector);
    check();
    selectCodePath(CodePath::Avx2);
}

TEST_F(Raster, DrawScanlinesMatchesThePlainLoop) {
    forEachRowLoop([&] {
        std::mt19937 random(7);
        for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(random());
        // Depths already in place: empty, and random values either side of the span's.
        std::vector<int32_t> depthStart(64000);
        for (int32_t& d : depthStart) d = random() % 3 == 0 ? static_cast<int32_t>(random()) : 0;
        for (int n = 0; n < 1500; ++n) {
            int32_t state[13];
            for (int32_t& s : state) s = static_cast<int32_t>(random());
            // Mostly on-screen edges, sometimes anything at all.
            if (n % 4) {
                state[0] = static_cast<int32_t>(random() % (400 << 16)) - (40 << 16);
                state[1] = static_cast<int32_t>(random() % (400 << 16)) - (40 << 16);
                state[5] = static_cast<int32_t>(random() % (8 << 16)) - (4 << 16);
                state[6] = static_cast<int32_t>(random() % (8 << 16)) - (4 << 16);
            }
            int32_t firstRow = static_cast<int32_t>(random() % 200);
            int32_t count = static_cast<int32_t>(random() % (200 - firstRow + 1));
            auto run = [&](void (*draw)(int32_t)) {
                std::memcpy(DepthBuffer, depthStart.data(), 256000);
                std::memset(FrameBuffer, 0, 64000);
                int32_t* globals[13] = {&edgeLeftX, &edgeRightX, &edgeU,    &edgeV, &edgeDepth,
                                        &stepLeftX, &stepRightX, &stepU,    &stepV, &stepDepth,
                                        &gradU,     &gradV,      &gradDepth};
                for (int i = 0; i < 13; ++i) *globals[i] = state[i];
                rowIndex = firstRow * 320;
                draw(count);
                std::vector<int32_t> out(64000 / 4 + 64000 + 14);
                std::memcpy(out.data(), FrameBuffer, 64000);
                std::memcpy(out.data() + 16000, DepthBuffer, 256000);
                for (int i = 0; i < 13; ++i) out[80000 + i] = *globals[i];
                out[80013] = rowIndex;
                return out;
            };
            ASSERT_EQ(run(drawScanlinesPlain), run(drawScanlines)) << n;
        }
    });
}

// Pixels, depths and every per-triangle global after a run of triangles.
struct RasterState {
    std::vector<uint8_t> frame;
    std::vector<int32_t> depth;
    std::vector<std::array<int32_t, 14>> globals;  // after each triangle
    bool operator==(const RasterState&) const = default;
};

// Where two runs first differ, to read in a failure message.
std::string firstDifference(const RasterState& a, const RasterState& b) {
    for (size_t i = 0; i < a.globals.size() && i < b.globals.size(); ++i)
        for (int k = 0; k < 14; ++k)
            if (a.globals[i][k] != b.globals[i][k])
                return "globals after triangle " + std::to_string(i) + ", entry " + std::to_string(k);
    for (size_t i = 0; i < a.frame.size(); ++i)
        if (a.frame[i] != b.frame[i] || a.depth[i] != b.depth[i])
            return "pixel " + std::to_string(i % 320) + "," + std::to_string(i / 320);
    return "nothing";
}

std::array<int32_t, 14> rasterGlobals() {
    return {edgeLeftX, edgeRightX, edgeU,     edgeV, edgeDepth, stepLeftX, stepRightX,
            stepU,     stepV,      stepDepth, gradU, gradV,     gradDepth, rowIndex};
}

TEST_F(Raster, DrawTriangleMatchesThePlainVersion) {
    forEachRowLoop([&] { drawTriangleMatchesThePlainVersion(); });
}

void Raster::drawTriangleMatchesThePlainVersion() {
    std::mt19937 random(11);
    for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(random());
    // Coordinates of several kinds: small faces on screen (the usual case),
    // big ones, ones crossing the screen's edges, and anything at all.
    const int16_t extremes[] = {-32768, -32767, -20000, -1000, -1, 0, 1, 199, 200, 201, 319, 320, 1000, 20000, 32767};
    auto coordinate = [&](int kind, int range) -> int16_t {
        switch (kind) {
        case 0: return static_cast<int16_t>(random() % range);
        case 1: return static_cast<int16_t>(static_cast<int>(random() % (range + 240)) - 120);
        case 2: return extremes[random() % 15];
        default: return static_cast<int16_t>(random());
        }
    };
    // A few depths only, so faces often tie; 0 and values past 16 too.
    const float depths[] = {1.0f, 1.0f, 2.0f, 0.37f, 16.0f, 0.0f, 15.99f, 3.5f};
    for (int batch = 0; batch < 120; ++batch) {
        // Depths already in place: empty or random, either side of the faces'.
        std::vector<int32_t> depthStart(64000);
        for (int32_t& d : depthStart)
            d = batch % 3 == 0 ? 0
                : random() % 2 ? static_cast<int32_t>(random() % (1u << 30))
                               : static_cast<int32_t>(random());
        std::vector<uint8_t> frameStart(64000);
        for (uint8_t& f : frameStart) f = static_cast<uint8_t>(random());
        std::vector<std::array<MeshVertex*, 3>> faces;
        for (int n = 0; n < 60; ++n) {
            const int kind = batch % 5 == 4 ? static_cast<int>(random() % 4) : static_cast<int>(random() % 2);
            MeshVertex* p[3];
            int16_t x0 = coordinate(kind, 320), y0 = coordinate(kind, 200);
            for (int i = 0; i < 3; ++i) {
                const int vertex = 3 * n + i;
                int16_t x = coordinate(kind, 320), y = coordinate(kind, 200);
                if (kind == 0 && n % 2) {  // small: within 30 pixels of the first vertex
                    x = static_cast<int16_t>(x0 + static_cast<int>(random() % 31) - 15);
                    y = static_cast<int16_t>(y0 + static_cast<int>(random() % 31) - 15);
                }
                if (i == 1 && random() % 6 == 0) y = p[0]->screenY;  // flat tops and bottoms
                p[i] = at(vertex, x, y, depths[random() % 8] * (random() % 4 ? 1.0f : 1.0001f),
                          static_cast<int16_t>(random() % 300 - 20), static_cast<int16_t>(random() % 300 - 20));
            }
            faces.push_back({p[0], p[1], p[2]});
        }
        auto run = [&](void (*draw)(MeshVertex*, MeshVertex*, MeshVertex*)) {
            std::memcpy(DepthBuffer, depthStart.data(), 256000);
            std::memcpy(FrameBuffer, frameStart.data(), 64000);
            // Triangles that are skipped leave the globals as they were.
            edgeLeftX = edgeRightX = edgeU = edgeV = edgeDepth = 1;
            stepLeftX = stepRightX = stepU = stepV = stepDepth = gradU = gradV = gradDepth = rowIndex = 2;
            RasterState out;
            for (auto& f : faces) {
                draw(f[0], f[1], f[2]);
                out.globals.push_back(rasterGlobals());
            }
            out.frame.assign(FrameBuffer, FrameBuffer + 64000);
            out.depth.assign(DepthBuffer, DepthBuffer + 64000);
            return out;
        };
        const RasterState plain = run(drawTrianglePlain), fast = run(drawTriangle);
        ASSERT_TRUE(plain == fast) << "batch " << batch << ": " << firstDifference(plain, fast);
    }
}

// ---------------------------------------------------------------- whole meshes

// Every row and every column of what is drawn is one unbroken run: true of
// any view of one closed convex mesh, so a gap means a crack between faces.
void expectNoGaps(const char* what) {
    for (int y = 0; y < 200; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 320; ++x)
            if (FrameBuffer[y * 320 + x]) (first < 0 ? first : last) = x, last = x;
        for (int x = first; first >= 0 && x <= last; ++x)
            ASSERT_NE(FrameBuffer[y * 320 + x], 0) << what << " at " << x << "," << y;
    }
    for (int x = 0; x < 320; ++x) {
        int first = -1, last = -1;
        for (int y = 0; y < 200; ++y)
            if (FrameBuffer[y * 320 + x]) (first < 0 ? first : last) = y, last = y;
        for (int y = first; first >= 0 && y <= last; ++y)
            ASSERT_NE(FrameBuffer[y * 320 + x], 0) << what << " at " << x << "," << y;
    }
}

// The morph sphere alone from several distances and rolls (the nearest cut
// by the near plane), then in front of a bigger sphere; writes the last
// picture, shaded by a radial light map and a grey palette, to look at.
TEST_F(Raster, ClosedSpheresHaveNoCracksAndOccludeCorrectly) {
    std::vector<uint8_t> block = sphereBlock();
    buildMorphMeshFrom(block.data());
    buildMeshBFrom(block.data());
    // Move MeshB3 (radius 900) behind the morph sphere (radius 494, origin).
    objectOffset[0] = 300;
    objectOffset[1] = 200;
    objectOffset[2] = 1500;
    translateVertices(MeshBVertices[2], MeshBVertexCount);
    // Palette indices 4..62, brightest at the centre, never 0.
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            double r = std::hypot(u - 128.0, v - 128.0) / 128.0;
            LightMap[v * 256 + u] = static_cast<uint8_t>(std::clamp(62.0 - 58.0 * r, 4.0, 62.0));
        }
    startMorph(MorphShape1, MorphShape1);
    auto frame = [](CameraState camera, bool both) {
        ++frameCounter;
        Camera = camera;
        std::memset(FrameBuffer, 0, 64000);
        clearDepth();
        beginRenderList();
        setupView();
        if (both) submitMesh(MeshBFaces[2], MeshBFaceCount);
        submitMesh(MorphFaces, MorphFaceCount);
        drawRenderList();
    };
    const CameraState views[] = {
        {0, 0, -3000, 0, 0, 0},   {0, 0, -1500, 0, 0, 0.7f}, {30, -20, -800, 0, 0, -1.9f},
        {0, 0, -600, 0, 0, 0.2f}, {0, 0, -497, 0, 0, 0.0f},  // through the near plane
    };
    for (const CameraState& view : views) {
        frame(view, false);
        expectNoGaps("morph sphere");
    }
    EXPECT_GT(renderListCount, MorphFaceCount);  // the last view clipped faces
    EXPECT_GT(clipVertexWrite - ClipVertexPool, 0);

    frame({0, 0, -1000, 0, 0, 0.3f}, true);
    // The centre shows the small sphere's front, the lower right the big one.
    int32_t centre = DepthBuffer[100 * 320 + 160];
    EXPECT_NEAR(centre / (160.0 / (1000 - 494) * 67108864.0), 1.0, 0.03);
    EXPECT_GE(FrameBuffer[100 * 320 + 160], 58);
    int32_t side = DepthBuffer[185 * 320 + 215];
    EXPECT_GT(side, 0);
    EXPECT_LT(side, centre / 2);

    std::vector<uint8_t> grey(768);
    for (int i = 0; i < 256; ++i)
        grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = static_cast<uint8_t>(std::min(i, 63));
    tools::writePng(std::string(DEMO_BINARY_DIR) + "/render3d_spheres.png",
                    tools::fromIndexed(FrameBuffer, 320, 200, grey.data()));
}

// Whole meshes through submitMesh (some faces cut by the near plane), drawn
// by drawRenderList and by drawTrianglePlain on the same RenderList.
TEST_F(Raster, WholeMeshesMatchThePlainVersion) {
    forEachRowLoop([&] { wholeMeshesMatchThePlainVersion(); });
}

void Raster::wholeMeshesMatchThePlainVersion() {
    std::vector<uint8_t> block = sphereBlock();
    buildMorphMeshFrom(block.data());
    buildMeshBFrom(block.data());
    buildMeshAFrom(block.data());
    std::mt19937 random(5);
    for (int i = 0; i < 65536; ++i) LightMap[i] = static_cast<uint8_t>(random());
    startMorph(MorphShape2, MorphShape2);
    const CameraState views[] = {
        {0, 0, -3000, 0.1f, 0.2f, 0.0f}, {200, -100, -1500, 0.4f, -0.3f, 0.7f}, {30, -20, -800, 0, 0, -1.9f},
        {0, 0, -497, 0, 0, 0.0f},        {100, 50, -2000, -0.2f, 0.3f, 2.5f},
    };
    for (const CameraState& view : views) {
        ++frameCounter;
        Camera = view;
        beginRenderList();
        setupView();
        submitMesh(MeshBFaces[0], MeshBFaceCount);
        submitMesh(MorphFaces, MorphFaceCount);
        submitMesh(MeshAFaces[1], MeshAFaceCount);
        auto draw = [&](bool plain) {
            std::memset(FrameBuffer, 0, 64000);
            clearDepth();
            if (plain) {
                for (uint32_t i = 0; i < renderListCount; ++i) {
                    const RenderTriangle& t = RenderList[i];
                    drawTrianglePlain(fromRef<MeshVertex>(t.vertex[0]), fromRef<MeshVertex>(t.vertex[1]),
                                      fromRef<MeshVertex>(t.vertex[2]));
                }
            } else {
                drawRenderList();
            }
            RasterState out;
            out.frame.assign(FrameBuffer, FrameBuffer + 64000);
            out.depth.assign(DepthBuffer, DepthBuffer + 64000);
            out.globals.push_back(rasterGlobals());
            return out;
        };
        const RasterState plain = draw(true), fast = draw(false);
        EXPECT_GT(std::count_if(plain.depth.begin(), plain.depth.end(), [](int32_t d) { return d != 0; }), 2000);
        EXPECT_TRUE(plain == fast) << view.z << ": " << firstDifference(plain, fast);
    }
}

// The morph sphere and its stretched shapes lit by the real LightMap: the
// pixels are light map entries of normals of length 127 or less (4..62).
// Writes the picture, through the grey palette, to look at.
TEST_F(Raster, LitShapesUseTheLightMapRange) {
    std::vector<uint8_t> block = sphereBlock();
    buildMorphMeshFrom(block.data());
    buildLightMap();
    const MeshVertex* shapes[4] = {MorphShape1, MorphShape2, MorphShape3, MorphShape4};
    std::vector<uint8_t> sheet(640 * 400);
    for (int k = 0; k < 4; ++k) {
        startMorph(shapes[k], shapes[k]);
        objectAngles[0] = 0.3f;
        objectAngles[1] = 0.5f;
        objectAngles[2] = 0.0f;
        buildRotation();
        rotateVertices(MorphVertices, MorphVertexCount);
        ++frameCounter;
        Camera = {0, 0, k == 0 ? -1500.0f : -4500.0f, 0, 0, 0};
        std::memset(FrameBuffer, 0, 64000);
        clearDepth();
        beginRenderList();
        setupView();
        submitMesh(MorphFaces, MorphFaceCount);
        drawRenderList();
        // Spans start one column left of the edge and steps are rounded, so
        // a few pixels at silhouettes read just outside the vertices' circle.
        int drawn = 0, outside = 0;
        for (int i = 0; i < 64000; ++i) {
            if (DepthBuffer[i] == 0) continue;
            ++drawn;
            outside += FrameBuffer[i] < 4;
            ASSERT_LE(FrameBuffer[i], 62);
        }
        EXPECT_GT(drawn, 1000) << k;
        EXPECT_LT(outside, drawn / 50) << k;
        for (int y = 0; y < 200; ++y)
            std::memcpy(&sheet[(y + 200 * (k / 2)) * 640 + 320 * (k % 2)], FrameBuffer + 320 * y, 320);
    }
    tools::writePng(std::string(DEMO_BINARY_DIR) + "/render3d_lit.png",
                    tools::fromIndexed(sheet.data(), 640, 400, GreyPalette));
}

// ---------------------------------------------------------------- morph

class Morph : public Render3d {
protected:
    void SetUp() override {
        Render3d::SetUp();
        std::vector<uint8_t> block = sphereBlock();
        buildMorphMeshFrom(block.data());
        morphStepCount = 50;
    }
    static double distance(const MeshVertex* a, const MeshVertex* b) {
        double worst = 0;
        for (uint32_t i = 0; i < MorphVertexCount; ++i)
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::fabs(double{a[i].position[k]} - b[i].position[k]));
                worst = std::max(worst, std::fabs(double{a[i].normal[k]} - b[i].normal[k]));
            }
        return worst;
    }
    static void frames(std::initializer_list<int32_t> steps) {
        for (int32_t s : steps) {
            timeStep = s;
            stepMorph();
        }
    }
};

TEST_F(Morph, FiftyStepsLandOnTheTargetInAnySplit) {
    const std::vector<std::vector<int32_t>> splits = {std::vector<int32_t>(50, 1), {25, 25}, {50}, {16, 16, 16, 2},
                                                      {0, -5, 49, 0, 1},           {60}};
    for (const auto& split : splits) {
        startMorph(MorphShape1, MorphShape3);
        EXPECT_EQ(morphStepsLeft, 50);
        EXPECT_GT(distance(MorphVertices, MorphShape3), 100);
        for (int32_t s : split) frames({s});
        EXPECT_EQ(morphStepsLeft, 0);
        EXPECT_LT(distance(MorphVertices, MorphShape3), 0.01);
        std::vector<uint8_t> done(reinterpret_cast<uint8_t*>(MorphVertices),
                                  reinterpret_cast<uint8_t*>(MorphVertices + MorphVertexCount));
        frames({1, 3});  // further steps change nothing
        EXPECT_EQ(0, std::memcmp(done.data(), MorphVertices, done.size()));
    }
}

TEST_F(Morph, PartialStepsAndIdleFrames) {
    startMorph(MorphShape2, MorphShape4);
    frames({48});
    EXPECT_EQ(morphStepsLeft, 2);
    frames({0, -1});
    EXPECT_EQ(morphStepsLeft, 2);
    frames({3});
    EXPECT_EQ(morphStepsLeft, 0);
    EXPECT_LT(distance(MorphVertices, MorphShape4), 0.01);
    // Half way: positions half way, normals shorter than 127 (not renormalised).
    startMorph(MorphShape1, MorphShape2);
    frames({25});
    for (uint32_t i = 0; i < MorphVertexCount; ++i)
        EXPECT_NEAR(MorphVertices[i].position[0], (MorphShape1[i].position[0] + MorphShape2[i].position[0]) / 2, 0.01);
}

TEST_F(Morph, RestartAndSameShape) {
    MorphShape2[5].viewStamp = 999;
    startMorph(MorphShape2, MorphShape2);
    for (uint32_t i = 0; i < MorphVertexCount; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(MorphSteps[i].position[k], 0.0f);
            EXPECT_EQ(MorphSteps[i].normal[k], 0.0f);
        }
    EXPECT_EQ(MorphVertices[5].viewStamp, 999);  // whole records, stamps included
    frames({10});
    EXPECT_EQ(distance(MorphVertices, MorphShape2), 0.0);

    startMorph(MorphShape1, MorphShape3);
    frames({20});
    startMorph(MorphShape4, MorphShape1);  // snaps back to the new source
    EXPECT_EQ(distance(MorphVertices, MorphShape4), 0.0);
    EXPECT_EQ(morphStepsLeft, 50);
}

TEST_F(Morph, TurningShapesAndStepsTogetherEndsOnTheTurnedTarget) {
    startMorph(MorphShape1, MorphShape3);
    objectAngles[0] = 0.05f;
    objectAngles[1] = 0.0128f;
    objectAngles[2] = 0.0131f;
    buildRotation();
    for (int n = 0; n < 50; ++n) {
        for (MeshVertex* s : {MorphVertices, MorphSteps, MorphShape1, MorphShape2, MorphShape3, MorphShape4})
            rotateVertices(s, MorphVertexCount);
        frames({1});
    }
    EXPECT_LT(distance(MorphVertices, MorphShape3), 0.05);
}

TEST(Render3dRerun, StartUpPutsTheEngineBack) {
    headless::configure({});
    ASSERT_TRUE(buildStartupData());
    Camera = {1, 2, 3, 4, 5, 6};
    renderListCount = 77;
    morphStepsLeft = 9;
    headless::configure({});
    ASSERT_TRUE(buildStartupData());
    EXPECT_EQ(Camera.z, -3000.0f);
    EXPECT_EQ(Camera.x, 0.0f);
    EXPECT_EQ(Camera.b, 0.0f);
    EXPECT_EQ(renderListCount, 0u);
    EXPECT_EQ(morphStepsLeft, 0);
    EXPECT_EQ(ReciprocalTable[3], 16384.0f);
}

}  // namespace
// The demo's heaviest frame, the trio scene with the real meshes, LightMap
// and camera: drawTriangle and drawTrianglePlain agree after every triangle.
TEST(Render3dTrio, RealTrioFrameMatchesThePlainVersion) {
    ASSERT_TRUE(enterTrioScene());
    queueTrioFrame();
    ASSERT_GT(renderListCount, 700u);
    const std::vector<uint8_t> picture(FrameBuffer, FrameBuffer + 64000);
    forEachRowLoop([&] {
        auto draw = [&](bool plain) {
            ++frameCounter;  // every vertex projected again
            std::memcpy(FrameBuffer, picture.data(), 64000);
            clearDepth();
            RasterState out;
            for (uint32_t i = 0; i < renderListCount; ++i) {
                MeshVertex* v[3];
                for (int k = 0; k < 3; ++k) v[k] = fromRef<MeshVertex>(RenderList[i].vertex[k]);
                (plain ? drawTrianglePlain : drawTriangle)(v[0], v[1], v[2]);
                out.globals.push_back(rasterGlobals());
            }
            out.frame.assign(FrameBuffer, FrameBuffer + 64000);
            out.depth.assign(DepthBuffer, DepthBuffer + 64000);
            return out;
        };
        const RasterState plain = draw(true), fast = draw(false);
        EXPECT_GT(std::count_if(plain.depth.begin(), plain.depth.end(), [](int32_t d) { return d != 0; }), 6000);
        EXPECT_TRUE(plain == fast) << firstDifference(plain, fast);
    });
}

}  // namespace demo
