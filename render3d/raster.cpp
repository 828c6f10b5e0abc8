// The light-mapped, depth-tested triangle rasteriser.
#include "render3d/raster.h"

#include <cmath>
#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace demo {

int32_t edgeLeftX, edgeRightX, edgeU, edgeV, edgeDepth;
int32_t stepLeftX, stepRightX, stepU, stepV, stepDepth;
int32_t gradU, gradV, gradDepth;
int32_t rowIndex;

namespace {

constexpr int32_t ScreenWidth = 320, ScreenHeight = 200;
constexpr int32_t MaxHeight = 32000;  // triangles this tall or taller are skipped

// 32-bit wrap-around arithmetic, written out so it is never signed overflow.
inline int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// rnd(x) as a 32-bit fixed-point value: nearest, ties to even, modulo 2^32.
// Only absurd inputs (differences far outside the screen) leave 32 bits;
// they then give wrong colours or depths but never a wrong address.
inline int32_t rnd32(double x) {
#if defined(__SSE2__) && defined(__x86_64__)
    // cvtsd2si rounds by the current mode (nearest, set at start-up) and
    // gives INT64_MIN, low half 0, for NaN and values beyond 64 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(_mm_cvtsd_si64(_mm_set_sd(x)))));
#else
    double r = std::nearbyint(x);
    if (!(std::fabs(r) < 9.0e18)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r))));
#endif
}

}  // namespace

void buildReciprocalTable() {
    for (uint32_t n = 1; n <= ReciprocalCount; ++n) ReciprocalTable[n - 1] = static_cast<float>(65536.0 / n);
}

void clearDepth() { std::memset(DepthBuffer, 0, ScreenWidth * ScreenHeight * sizeof(int32_t)); }

void skipScanlines(int32_t rows) {
    edgeLeftX = add32(edgeLeftX, mul32(rows, stepLeftX));
    edgeRightX = add32(edgeRightX, mul32(rows, stepRightX));
    edgeU = add32(edgeU, mul32(rows, stepU));
    edgeV = add32(edgeV, mul32(rows, stepV));
    edgeDepth = add32(edgeDepth, mul32(rows, stepDepth));
}

// Ends one row: next row, each accumulator one step on.
static inline void nextRow() {
    rowIndex += ScreenWidth;
    edgeLeftX = add32(edgeLeftX, stepLeftX);
    edgeRightX = add32(edgeRightX, stepRightX);
    edgeU = add32(edgeU, stepU);
    edgeV = add32(edgeV, stepV);
    edgeDepth = add32(edgeDepth, stepDepth);
}

void drawScanlinesPlain(int32_t rows) {
    for (int32_t n = 0; n < rows; ++n) {
        int32_t xr = edgeRightX >> 16;
        if (xr > ScreenWidth) xr = ScreenWidth;
        // One column left of floor(left x), on purpose: spans are one pixel
        // wider on the left than the half-open [left, right).
        int32_t xl = add32(edgeLeftX, -65536) >> 16;
        int32_t u = edgeU >> 8, v = edgeV >> 8, z = edgeDepth;  // u, v now 8.8
        if (xl < 0) {
            u = add32(u, mul32(-xl, gradU));
            v = add32(v, mul32(-xl, gradV));
            z = add32(z, mul32(-xl, gradDepth));
            xl = 0;
        }
        for (int32_t x = xl; x < xr; ++x) {
            if (DepthBuffer[rowIndex + x] < z) {
                DepthBuffer[rowIndex + x] = z;
                FrameBuffer[rowIndex + x] = LightMap[((v >> 8) & 255) * 256 + ((u >> 8) & 255)];
            }
            u = add32(u, gradU);
            v = add32(v, gradV);
            z = add32(z, gradDepth);
        }
        nextRow();
    }
}

#if defined(__x86_64__)
// The span loop eight pixels at a time (AVX2). Pixels of one span are
// independent, so doing them in groups gives the plain loop's results
// exactly. The texel gather reads four bytes from LightMap + index and keeps
// the low one; at index 65535 that reads three bytes past the LightMap, which
// the memory plan follows with the DepthBuffer, so every read stays in its
// block. A span's last 0..7 pixels go through the scalar loop.
__attribute__((target("avx2"))) static void drawScanlinesAvx2(int32_t rows) {
    uint32_t left = static_cast<uint32_t>(edgeLeftX), right = static_cast<uint32_t>(edgeRightX);
    uint32_t eu = static_cast<uint32_t>(edgeU), ev = static_cast<uint32_t>(edgeV);
    uint32_t ez = static_cast<uint32_t>(edgeDepth);
    const uint32_t sl = static_cast<uint32_t>(stepLeftX), sr = static_cast<uint32_t>(stepRightX);
    const uint32_t su = static_cast<uint32_t>(stepU), sv = static_cast<uint32_t>(stepV);
    const uint32_t sz = static_cast<uint32_t>(stepDepth);
    const uint32_t du = static_cast<uint32_t>(gradU), dv = static_cast<uint32_t>(gradV);
    const uint32_t dz = static_cast<uint32_t>(gradDepth);
    const uint8_t* const light = LightMap;
    int32_t* depth = DepthBuffer + rowIndex;
    uint8_t* pixel = FrameBuffer + rowIndex;

    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneU = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(du)));
    const __m256i laneV = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(dv)));
    const __m256i laneZ = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(dz)));
    const __m256i stepU8 = _mm256_set1_epi32(static_cast<int>(du * 8));
    const __m256i stepV8 = _mm256_set1_epi32(static_cast<int>(dv * 8));
    const __m256i stepZ8 = _mm256_set1_epi32(static_cast<int>(dz * 8));
    const __m256i rowMask = _mm256_set1_epi32(0xff00), columnMask = _mm256_set1_epi32(0xff);
    // Low byte of each 32-bit lane to bytes 0..3 of its 128-bit half.
    const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    auto eightBytes = [&](__m256i x) __attribute__((target("avx2"))) {
        __m256i b = _mm256_shuffle_epi8(x, lowBytes);
        uint64_t lo = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(b)));
        uint64_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(b, 1)));
        return lo | hi << 32;
    };

    for (int32_t n = 0; n < rows; ++n) {
        int32_t xr = static_cast<int32_t>(right) >> 16;
        if (xr > ScreenWidth) xr = ScreenWidth;
        int32_t xl = static_cast<int32_t>(left - 65536) >> 16;
        uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(eu) >> 8);
        uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(ev) >> 8);
        uint32_t z = ez;
        if (xl < 0) {
            const uint32_t skip = static_cast<uint32_t>(-xl);
            u += skip * du;
            v += skip * dv;
            z += skip * dz;
            xl = 0;
        }
        int32_t x = xl;
        if (xr - x >= 8) {
            __m256i vu = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)), laneU);
            __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)), laneV);
            __m256i vz = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(z)), laneZ);
            for (; xr - x >= 8; x += 8) {
                __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + x));
                __m256i nearer = _mm256_cmpgt_epi32(vz, old);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth + x), _mm256_blendv_epi8(old, vz, nearer));
                __m256i index = _mm256_or_si256(_mm256_and_si256(vv, rowMask),
                                                _mm256_and_si256(_mm256_srli_epi32(vu, 8), columnMask));
                __m256i texel = _mm256_i32gather_epi32(reinterpret_cast<const int*>(light), index, 1);
                uint64_t texels = eightBytes(texel), keep = eightBytes(nearer), was;
                std::memcpy(&was, pixel + x, 8);
                was = (texels & keep) | (was & ~keep);
                std::memcpy(pixel + x, &was, 8);
                vu = _mm256_add_epi32(vu, stepU8);
                vv = _mm256_add_epi32(vv, stepV8);
                vz = _mm256_add_epi32(vz, stepZ8);
            }
            const uint32_t done = static_cast<uint32_t>(x - xl);
            u += done * du;
            v += done * dv;
            z += done * dz;
        }
        for (; x < xr; ++x) {
            if (depth[x] < static_cast<int32_t>(z)) {
                depth[x] = static_cast<int32_t>(z);
                pixel[x] = light[(v & 0xff00) | ((u >> 8) & 0xff)];
            }
            u += du;
            v += dv;
            z += dz;
        }
        depth += ScreenWidth;
        pixel += ScreenWidth;
        left += sl;
        right += sr;
        eu += su;
        ev += sv;
        ez += sz;
    }
    rowIndex += ScreenWidth * (rows > 0 ? rows : 0);
    edgeLeftX = static_cast<int32_t>(left);
    edgeRightX = static_cast<int32_t>(right);
    edgeU = static_cast<int32_t>(eu);
    edgeV = static_cast<int32_t>(ev);
    edgeDepth = static_cast<int32_t>(ez);
}

// Chosen once, at static initialisation (hence the explicit cpu_init).
static void (*const drawScanlinesFast)(int32_t) = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? drawScanlinesAvx2 : drawScanlinesPlain;
}();
void drawScanlines(int32_t rows) { drawScanlinesFast(rows); }
#else
void drawScanlines(int32_t rows) { drawScanlinesPlain(rows); }
#endif

namespace {

// Vertex order key: screenY, then screenX read as unsigned 16-bit, so a
// negative column sorts after every non-negative one.
inline bool after(const MeshVertex* p, const MeshVertex* q) {
    if (p->screenY != q->screenY) return p->screenY > q->screenY;
    return static_cast<uint16_t>(p->screenX) > static_cast<uint16_t>(q->screenX);
}

inline double reciprocal(int32_t height) { return ReciprocalTable[height - 1]; }

}  // namespace

void drawTriangle(MeshVertex* a, MeshVertex* b, MeshVertex* c) {
    projectVertex(a);
    projectVertex(b);
    projectVertex(c);
    const MeshVertex* T = a;
    const MeshVertex* M = b;
    const MeshVertex* B = c;
    if (after(T, M)) std::swap(T, M);
    if (after(M, B)) std::swap(M, B);
    if (after(T, M)) std::swap(T, M);

    const int32_t xT = T->screenX, yT = T->screenY, uT = T->envU, vT = T->envV;
    const int32_t xM = M->screenX, yM = M->screenY, uM = M->envU, vM = M->envV;
    const int32_t xB = B->screenX, yB = B->screenY, uB = B->envU, vB = B->envV;
    const double wT = T->projScale, wM = M->projScale, wB = B->projScale;
    const int32_t hTM = yM - yT, hMB = yB - yM, hTB = yB - yT;
    const int32_t dxTM = xM - xT, dxTB = xB - xT;

    if (hTB == 0 || hTB >= MaxHeight) return;

    // Rows to skip above row 0 and rows to draw, per half.
    int32_t upperRows = hTM, lowerRows = hMB, upperSkip = 0, lowerSkip = 0;
    if (yB <= 0) return;
    if (yM <= 0) {
        upperSkip = hTM;
        upperRows = 0;
        lowerSkip = -yM;
        lowerRows = yB;
    } else if (yT <= 0) {
        upperSkip = -yT;
        upperRows = yM;
    }
    if (yT >= ScreenHeight) return;
    if (yM > ScreenHeight) {
        upperRows -= yM - ScreenHeight;
        lowerRows = 0;
    } else if (yB > ScreenHeight) {
        lowerRows -= yB - ScreenHeight;
    }

    // Per-pixel gradients from the plane through the three vertices; zero
    // when the projected vertices are collinear (D = 0).
    const int64_t D = int64_t{dxTM} * hTB - int64_t{dxTB} * hTM;
    if (D != 0) {
        const double K = 256.0 / static_cast<double>(D);
        gradDepth = rnd32(((wM - wT) * hTB - (wB - wT) * hTM) * 262144.0 * K);
        gradU = rnd32((double(uM - uT) * hTB - double(uB - uT) * hTM) * K);
        gradV = rnd32((double(vM - vT) * hTB - double(vB - vT) * hTM) * K);
    } else {
        gradDepth = gradU = gradV = 0;
    }

    const double qTB = reciprocal(hTB);
    rowIndex = yT > 0 ? yT * ScreenWidth : 0;

    if (hTM != 0) {
        const double qTM = reciprocal(hTM);
        edgeLeftX = edgeRightX = xT * 65536;
        edgeDepth = rnd32(wT * 67108864.0);
        edgeU = uT * 65536;
        edgeV = vT * 65536;
        const int32_t sTB = rnd32(dxTB * qTB), sTM = rnd32(dxTM * qTM);
        const bool longRight = sTB >= sTM;
        if (longRight) {  // left edge T->M
            stepLeftX = sTM;
            stepRightX = sTB;
            stepU = rnd32((uM - uT) * qTM);
            stepV = rnd32((vM - vT) * qTM);
            stepDepth = rnd32((wM - wT) * 1024.0 * qTM);
        } else {  // left edge T->B
            stepLeftX = sTB;
            stepRightX = sTM;
            stepU = rnd32((uB - uT) * qTB);
            stepV = rnd32((vB - vT) * qTB);
            stepDepth = rnd32((wB - wT) * 1024.0 * qTB);
        }
        skipScanlines(upperSkip);
        drawScanlines(upperRows);
        if (hMB == 0) return;
        const double qMB = reciprocal(hMB);
        // The accumulators carry on from the end of the upper half.
        if (!longRight) {
            stepRightX = rnd32((xB - xM) * qMB);
        } else {  // left edge M->B
            stepLeftX = rnd32((xB - xM) * qMB);
            stepU = rnd32((uB - uM) * qMB);
            stepV = rnd32((vB - vM) * qMB);
            stepDepth = rnd32((wB - wM) * 1024.0 * qMB);
        }
        skipScanlines(lowerSkip);
        drawScanlines(lowerRows);
        return;
    }

    // Flat top: P the left top vertex (on a tie T), Q the right one.
    const MeshVertex* P = T;
    const MeshVertex* Q = M;
    if (M->screenX < T->screenX) std::swap(P, Q);
    const int32_t xP = P->screenX, xQ = Q->screenX;
    const double wP = P->projScale;
    const double qMB = reciprocal(hMB);
    edgeLeftX = xP * 65536;
    edgeRightX = xQ * 65536;
    edgeDepth = rnd32(wP * 67108864.0);
    edgeU = P->envU * 65536;
    edgeV = P->envV * 65536;
    stepLeftX = rnd32((xB - xP) * qTB);
    stepRightX = rnd32((xB - xQ) * qMB);
    stepU = rnd32((uB - P->envU) * qMB);
    stepV = rnd32((vB - P->envV) * qMB);
    stepDepth = rnd32((wB - wP) * 1024.0 * qMB);
    skipScanlines(lowerSkip);
    drawScanlines(lowerRows);
}

void drawRenderList() {
    for (uint32_t i = 0; i < renderListCount; ++i) {
        const RenderTriangle& t = RenderList[i];
        drawTriangle(fromRef<MeshVertex>(t.vertex[0]), fromRef<MeshVertex>(t.vertex[1]),
                     fromRef<MeshVertex>(t.vertex[2]));
    }
}

}  // namespace demo
