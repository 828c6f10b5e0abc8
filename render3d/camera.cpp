// Camera, view transform, projection, near-plane clipping and the render list.
#include <cassert>
#include <cmath>
#include <utility>

#include "base/clock.h"
#include "render3d/camera.h"

namespace demo {

CameraState Camera = {0.0f, 0.0f, -3000.0f, 0.0f, 0.0f, 0.0f};
float ViewMatrix[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

uint32_t renderListCount;
RenderTriangle* renderListWrite;
MeshVertex* clipVertexWrite;

#ifndef NDEBUG
// Debug builds only: the frameCounter at the last setupView and
// beginRenderList, for submitMesh's precondition (-1: never).
static int32_t viewSetFrame = -1, listBegunFrame = -1;
#endif

void setupView() {
    rotationFromAngles(Camera.a, Camera.b, Camera.c, &ViewMatrix[0][0]);
#ifndef NDEBUG
    viewSetFrame = frameCounter;
#endif
}

void beginRenderList() {
#ifndef NDEBUG
    listBegunFrame = frameCounter;
#endif
    renderListCount = 0;
    renderListWrite = RenderList;
    clipVertexWrite = ClipVertexPool;
}

void viewTransformVertex(MeshVertex* v) {
    if (v->viewStamp == frameCounter) return;
    // The offset from the eye is rounded to float first, as stored values are.
    float d[3] = {static_cast<float>(double{v->position[0]} - Camera.x),
                  static_cast<float>(double{v->position[1]} - Camera.y),
                  static_cast<float>(double{v->position[2]} - Camera.z)};
    for (int r = 0; r < 3; ++r)
        v->view[r] = static_cast<float>(double{ViewMatrix[r][0]} * d[0] + double{ViewMatrix[r][1]} * d[1] +
                                        double{ViewMatrix[r][2]} * d[2]);
    v->viewStamp = frameCounter;
}

namespace {
// std::nearbyint under round-to-nearest (the mode the demo runs in), inline:
// below 2^52 adding and taking away 2^52 rounds to a whole number with ties
// to even; larger magnitudes are whole already, NaN passes through. The sign
// is put back so -0.3 gives -0.0 as nearbyint does.
inline double nearest(double x) {
    constexpr double Big = 4503599627370496.0;  // 2^52
    const double a = std::fabs(x);
    if (!(a < Big)) return x;
    return std::copysign((a + Big) - Big, x);
}

// rnd(x) + offset as a signed 16-bit result. Values that do not fit are held
// at the nearest 16-bit value rather than wrapped, so a vertex far off screen
// stays far off screen on the same side (NaN, which no mesh produces, gives 0).
inline int16_t rnd16(double x, int offset) {
    double r = nearest(x) + offset;
    if (!(r >= -32768.0)) return r < 0.0 ? int16_t{-32768} : int16_t{0};
    if (r > 32767.0) return 32767;
    return static_cast<int16_t>(r);
}
}  // namespace

void projectVertex(MeshVertex* v) {
    if (v->projStamp == frameCounter) return;
    v->envU = rnd16(v->normal[0], 128);
    v->envV = rnd16(v->normal[1], 128);
    v->projScale = static_cast<float>(160.0 / v->view[2]);
    v->screenX = rnd16(double{v->view[0]} * v->projScale, 160);
    v->screenY = rnd16(double{v->view[1]} * v->projScale, 100);
    v->projStamp = frameCounter;
}

MeshVertex* clipEdge(const MeshVertex* a, const MeshVertex* b) {
    // a behind and b in front as submitMesh sorts them (NaN counts as in front).
    assert(nearest(a->view[2]) <= NearDepth && !(nearest(b->view[2]) <= NearDepth));
    if (clipVertexWrite >= ClipVertexPool + ClipVertexPoolCapacity) return nullptr;
    MeshVertex* c = clipVertexWrite++;
    double t = (NearPlane - double{a->view[2]}) / (double{b->view[2]} - a->view[2]);
    for (int k = 0; k < 2; ++k) {
        c->normal[k] = static_cast<float>(a->normal[k] + (double{b->normal[k]} - a->normal[k]) * t);
        c->view[k] = static_cast<float>(a->view[k] + (double{b->view[k]} - a->view[k]) * t);
    }
    c->view[2] = NearPlane;
    // One behind the frame's stamp (16-bit wrap): always projected when drawn.
    c->projStamp = static_cast<uint16_t>(frameCounter - 1);
    return c;
}

void queueTriangle(const MeshVertex* a, const MeshVertex* b, const MeshVertex* c) {
    assert(renderListCount <= RenderListCapacity && renderListWrite == RenderList + renderListCount);
    if (renderListCount >= RenderListCapacity) return;
    *renderListWrite++ = RenderTriangle{{toRef(a), toRef(b), toRef(c)}, 0};
    ++renderListCount;
}

void submitMesh(const MeshFace* faces, uint32_t count) {
    assert(faces != nullptr && count >= 1);
    assert(viewSetFrame == frameCounter && listBegunFrame == frameCounter);
    for (uint32_t f = 0; f < count; ++f) {
        MeshVertex* s[3] = {faceVertex(faces[f], 0), faceVertex(faces[f], 1), faceVertex(faces[f], 2)};
        viewTransformVertex(s[0]);
        viewTransformVertex(s[2]);
        viewTransformVertex(s[1]);
        // Rounded depths, sorted ascending by three compare-and-swaps that swap
        // only on strictly greater. Whole numbers held exactly in double.
        double z[3] = {nearest(double{s[0]->view[2]}), nearest(double{s[1]->view[2]}), nearest(double{s[2]->view[2]})};
        auto order = [&](int i, int j) {
            if (z[i] > z[j]) {
                std::swap(z[i], z[j]);
                std::swap(s[i], s[j]);
            }
        };
        order(0, 1);
        order(1, 2);
        order(0, 1);
        if (z[2] <= NearDepth) continue;  // all three behind
        if (z[1] <= NearDepth) {          // s0 and s1 behind
            if (clipVertexWrite + 2 > ClipVertexPool + ClipVertexPoolCapacity) continue;
            MeshVertex* A = clipEdge(s[0], s[2]);
            MeshVertex* B = clipEdge(s[1], s[2]);
            queueTriangle(s[2], A, B);
        } else if (z[0] <= NearDepth) {  // s0 only
            if (clipVertexWrite + 2 > ClipVertexPool + ClipVertexPoolCapacity) continue;
            MeshVertex* A = clipEdge(s[0], s[2]);
            MeshVertex* B = clipEdge(s[0], s[1]);
            queueTriangle(s[2], A, B);
            queueTriangle(B, s[2], s[1]);
        } else {
            queueTriangle(s[0], s[1], s[2]);
        }
    }
}

}  // namespace demo
