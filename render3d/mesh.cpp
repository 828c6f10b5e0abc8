#include "render3d/mesh.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "assets/embedded.h"
#include "render3d/camera.h"
#include "render3d/morph.h"

namespace demo {

float objectAngles[3];
float objectOffset[3];
float objectScale;

void rotationFromAngles(float a, float b, float c, float m[9]) {
    // Evaluated in extended precision, each entry rounded once to float.
    long double ca = std::cos(static_cast<long double>(a)), sa = std::sin(static_cast<long double>(a));
    long double cb = std::cos(static_cast<long double>(b)), sb = std::sin(static_cast<long double>(b));
    long double cc = std::cos(static_cast<long double>(c)), sc = std::sin(static_cast<long double>(c));
    m[0] = static_cast<float>(cb * cc);
    m[1] = static_cast<float>(-cb * sc);
    m[2] = static_cast<float>(sb);
    m[3] = static_cast<float>(ca * sc + sa * sb * cc);
    m[4] = static_cast<float>(ca * cc - sa * sb * sc);
    m[5] = static_cast<float>(-sa * cb);
    m[6] = static_cast<float>(sa * sc - ca * sb * cc);
    m[7] = static_cast<float>(sa * cc + ca * sb * sc);
    m[8] = static_cast<float>(ca * cb);
}

void buildRotation() {
    rotationFromAngles(objectAngles[0], objectAngles[1], objectAngles[2], RotationMatrix);
    std::memcpy(RotationMatrix + 9, RotationMatrix, 9 * sizeof(float));
}

namespace {
// v <- m^T v: each result is a column of m times v.
inline void turnTransposed(const float* m, float* v) {
    double x = v[0], y = v[1], z = v[2];
    v[0] = static_cast<float>(m[0] * x + m[3] * y + m[6] * z);
    v[1] = static_cast<float>(m[1] * x + m[4] * y + m[7] * z);
    v[2] = static_cast<float>(m[2] * x + m[5] * y + m[8] * z);
}
}  // namespace

void rotateVertices(MeshVertex* first, uint32_t count) {
    const float* positionMatrix = RotationMatrix;
    const float* normalMatrix = RotationMatrix + 9;
    for (uint32_t i = 0; i < count; ++i) {
        turnTransposed(positionMatrix, first[i].position);
        turnTransposed(normalMatrix, first[i].normal);
    }
}

void translateVertices(MeshVertex* first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            first[i].position[k] = static_cast<float>(double{first[i].position[k]} + objectOffset[k]);
}

void scaleVertices(MeshVertex* first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            first[i].position[k] = static_cast<float>(double{first[i].position[k]} * objectScale);
}

const uint8_t* loadVertices(const uint8_t* list, MeshVertex* first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, list += 6) {
        for (int k = 0; k < 3; ++k) first[i].position[k] = static_cast<int16_t>(list[2 * k] | list[2 * k + 1] << 8);
        // frameCounter starts at 2, so a new record is transformed at first use.
        first[i].viewStamp = 1;
        first[i].projStamp = 1;
    }
    return list;
}

void buildFaces(const uint8_t* list, MeshFace* first, MeshVertex* vertices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, list += 3) {
        for (int k = 0; k < 3; ++k) first[i].vertex[k] = toRef(vertices + list[k]);
        first[i].padding = 0;
    }
}

void computeNormals(MeshVertex* vertices, uint32_t vertexCount, const MeshFace* faces, uint32_t faceCount) {
    for (uint32_t i = 0; i < vertexCount; ++i)
        vertices[i].normal[0] = vertices[i].normal[1] = vertices[i].normal[2] = 0.0f;
    for (uint32_t f = 0; f < faceCount; ++f) {
        MeshVertex* v0 = faceVertex(faces[f], 0);
        MeshVertex* v1 = faceVertex(faces[f], 1);
        MeshVertex* v2 = faceVertex(faces[f], 2);
        const float* p0 = v0->position;
        const float* p1 = v1->position;
        const float* p2 = v2->position;
        double x1 = double{p1[0]} - p0[0], y1 = double{p1[1]} - p0[1], z1 = double{p1[2]} - p0[2];
        double x2 = double{p2[0]} - p0[0], y2 = double{p2[1]} - p0[1], z2 = double{p2[2]} - p0[2];
        // N = (p2 - p0) x (p1 - p0): points into the solid for outward winding;
        // the LightMap is symmetric about its centre, so the sign does not show.
        double n[3] = {y2 * z1 - y1 * z2, x1 * z2 - x2 * z1, y1 * x2 - y2 * x1};
        for (MeshVertex* v : {v0, v1, v2})
            for (int k = 0; k < 3; ++k) v->normal[k] = static_cast<float>(v->normal[k] + n[k]);
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        float* n = vertices[i].normal;
        double length = std::sqrt(double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2]);
        if (length == 0.0) continue;  // only zero-area faces: no drawn pixel uses it
        double f = 127.0 / length;
        for (int k = 0; k < 3; ++k) n[k] = static_cast<float>(n[k] * f);
    }
}

namespace {

// One placed copy of a mesh. Scale, rotation and offset are applied in that
// order, each only when given.
struct InstanceRow {
    bool scaled;
    float scale;
    bool rotated;
    float angles[3];
    bool moved;
    float offset[3];
};

constexpr InstanceRow MeshARows[3] = {
    {false, 0.0f, true, {-1.77f, 0.9f, 0.6f}, true, {-1500.0f, -500.0f, -100.0f}},  // MeshA1
    {false, 0.0f, true, {-1.77f, 0.0f, 1.1f}, false, {}},                           // MeshA2
    {false, 0.0f, true, {-1.77f, 0.0f, -1.1f}, false, {}},                          // MeshA3
};
constexpr InstanceRow MeshBRows[3] = {
    {true, 0.4f, true, {0.0f, 0.5f, 0.0f}, true, {1100.0f, 0.0f, -500.0f}},   // MeshB1
    {true, 0.2f, true, {0.0f, 0.0f, 0.0f}, true, {0.0f, 500.0f, -300.0f}},    // MeshB2
    {false, 0.0f, true, {2.14f, 0.0f, 0.0f}, true, {0.0f, 300.0f, -500.0f}},  // MeshB3
};
constexpr InstanceRow MeshCRows[7] = {
    {false, 0.0f, false, {}, false, {}},                                    // MeshC1
    {false, 0.0f, false, {}, false, {}},                                    // MeshC2
    {false, 0.0f, false, {}, false, {}},                                    // MeshC3
    {false, 0.0f, false, {}, false, {}},                                    // MeshC4
    {false, 0.0f, false, {}, false, {}},                                    // MeshC5
    {false, 0.0f, true, {0.0f, 0.0f, 0.0f}, true, {-1000.0f, 0.0f, 0.0f}},  // MeshC6
    {false, 0.0f, true, {0.0f, 0.0f, 0.0f}, true, {1000.0f, 0.0f, 0.0f}},   // MeshC7
};

void buildInstances(const uint8_t* block, const InstanceRow* rows, int instances, MeshFace* const* faces,
                    MeshVertex* const* vertices, uint32_t faceList, uint32_t faceCount, uint32_t vertexList,
                    uint32_t vertexCount) {
    for (int k = 0; k < instances; ++k) {
        const InstanceRow& row = rows[k];
        loadVertices(block + vertexList, vertices[k], vertexCount);
        if (row.scaled) {
            objectScale = row.scale;
            scaleVertices(vertices[k], vertexCount);
        }
        if (row.rotated) {
            for (int i = 0; i < 3; ++i) objectAngles[i] = row.angles[i];
            buildRotation();
            rotateVertices(vertices[k], vertexCount);
        }
        if (row.moved) {
            for (int i = 0; i < 3; ++i) objectOffset[i] = row.offset[i];
            translateVertices(vertices[k], vertexCount);
        }
        buildFaces(block + faceList, faces[k], vertices[k], faceCount);
        computeNormals(vertices[k], vertexCount, faces[k], faceCount);
    }
}

}  // namespace

void buildMorphMeshFrom(const uint8_t* block) {
    resetRender3d();
    MeshVertex* shapes[4] = {MorphShape1, MorphShape2, MorphShape3, MorphShape4};
    const uint8_t* list = block + MorphVertexLists;
    for (MeshVertex* shape : shapes) list = loadVertices(list, shape, MorphVertexCount);
    // One face list serves all four shapes: point it at each in turn for its
    // normals, and finally at the live set.
    for (MeshVertex* shape : shapes) {
        buildFaces(block + MorphFaceList, MorphFaces, shape, MorphFaceCount);
        computeNormals(shape, MorphVertexCount, MorphFaces, MorphFaceCount);
    }
    buildFaces(block + MorphFaceList, MorphFaces, MorphVertices, MorphFaceCount);
}

void buildMeshBFrom(const uint8_t* block) {
    buildInstances(block, MeshBRows, 3, MeshBFaces, MeshBVertices, MeshBFaceList, MeshBFaceCount, MeshBVertexList,
                   MeshBVertexCount);
}
void buildMeshAFrom(const uint8_t* block) {
    buildInstances(block, MeshARows, 3, MeshAFaces, MeshAVertices, MeshAFaceList, MeshAFaceCount, MeshAVertexList,
                   MeshAVertexCount);
}
void buildMeshCFrom(const uint8_t* block) {
    buildInstances(block, MeshCRows, 7, MeshCFaces, MeshCVertices, MeshCFaceList, MeshCFaceCount, MeshCVertexList,
                   MeshCVertexCount);
}

void buildMorphMesh() { buildMorphMeshFrom(MeshData); }
void buildMeshB() { buildMeshBFrom(MeshData); }
void buildMeshA() { buildMeshAFrom(MeshData); }
void buildMeshC() { buildMeshCFrom(MeshData); }

void resetRender3d() {
    Camera = {0.0f, 0.0f, -3000.0f, 0.0f, 0.0f, 0.0f};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) ViewMatrix[r][c] = r == c ? 1.0f : 0.0f;
    beginRenderList();
    for (int i = 0; i < 3; ++i) objectAngles[i] = objectOffset[i] = 0.0f;
    objectScale = 0.0f;
    morphStepCount = 50.0f;
    morphStepsLeft = 0;
}

}  // namespace demo
