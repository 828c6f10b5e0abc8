// The light-mapped, depth-tested triangle rasteriser.
#include "render3d/raster.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/clock.h"
#include "base/codepath.h"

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

void begin3dFrame() {
    beginRenderList();
    clearDepth();
    setupView();
}

void skipScanlines(int32_t rows) {
    edgeLeftX = add32(edgeLeftX, mul32(rows, stepLeftX));
    edgeRightX = add32(edgeRightX, mul32(rows, stepRightX));
    edgeU = add32(edgeU, mul32(rows, stepU));
    edgeV = add32(edgeV, mul32(rows, stepV));
    edgeDepth = add32(edgeDepth, mul32(rows, stepDepth));
}

// drawScanlines' precondition: rows whole screen rows from rowIndex, the
// start of a row, all inside the 200 (checked by assert alone, so unused
// where NDEBUG is set).
[[maybe_unused]] static inline bool rowsOnScreen(int32_t rows) {
    return rows >= 0 && rowIndex >= 0 && rowIndex % ScreenWidth == 0 &&
           rowIndex + int64_t{ScreenWidth} * rows <= ScreenWidth * ScreenHeight;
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
    assert(rowsOnScreen(rows));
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

namespace {

// The row loop's whole state, copied out of the globals so the fast paths
// keep it in registers. Same units as the globals; unsigned for wrap-around.
struct RowState {
    uint32_t left, right, u, v, z;                      // edge accumulators
    uint32_t stepLeft, stepRight, stepU, stepV, stepZ;  // per-row steps
    uint32_t du, dv, dz;                                // per-pixel gradients
    int32_t row;                                        // rowIndex
};

RowState loadRowState() {
    return {static_cast<uint32_t>(edgeLeftX),  static_cast<uint32_t>(edgeRightX),
            static_cast<uint32_t>(edgeU),      static_cast<uint32_t>(edgeV),
            static_cast<uint32_t>(edgeDepth),  static_cast<uint32_t>(stepLeftX),
            static_cast<uint32_t>(stepRightX), static_cast<uint32_t>(stepU),
            static_cast<uint32_t>(stepV),      static_cast<uint32_t>(stepDepth),
            static_cast<uint32_t>(gradU),      static_cast<uint32_t>(gradV),
            static_cast<uint32_t>(gradDepth),  rowIndex};
}

void storeRowState(const RowState& s) {
    edgeLeftX = static_cast<int32_t>(s.left);
    edgeRightX = static_cast<int32_t>(s.right);
    edgeU = static_cast<int32_t>(s.u);
    edgeV = static_cast<int32_t>(s.v);
    edgeDepth = static_cast<int32_t>(s.z);
    stepLeftX = static_cast<int32_t>(s.stepLeft);
    stepRightX = static_cast<int32_t>(s.stepRight);
    stepU = static_cast<int32_t>(s.stepU);
    stepV = static_cast<int32_t>(s.stepV);
    stepDepth = static_cast<int32_t>(s.stepZ);
    gradU = static_cast<int32_t>(s.du);
    gradV = static_cast<int32_t>(s.dv);
    gradDepth = static_cast<int32_t>(s.dz);
    rowIndex = s.row;
}

// skipScanlines on a RowState.
inline void skipRows(RowState& s, int32_t rows) {
    const uint32_t n = static_cast<uint32_t>(rows);
    s.left += n * s.stepLeft;
    s.right += n * s.stepRight;
    s.u += n * s.stepU;
    s.v += n * s.stepV;
    s.z += n * s.stepZ;
}

// One row's span from column x to xr - 1 (x >= 0, xr <= 320), u and v 8.8,
// z depth at column x: the plain per-pixel loop without the branch on the
// depth test (the depth is the larger of the two, the pixel chosen).
inline void spanScalar(int32_t* depth, uint8_t* pixel, const uint8_t* light, int32_t x, int32_t xr, uint32_t u,
                       uint32_t v, uint32_t z, uint32_t du, uint32_t dv, uint32_t dz) {
    for (; x < xr; ++x) {
        const int32_t old = depth[x];
        const bool nearer = old < static_cast<int32_t>(z);
        const uint8_t texel = light[(v & 0xff00) | ((u >> 8) & 0xff)];
        depth[x] = nearer ? static_cast<int32_t>(z) : old;
        pixel[x] = nearer ? texel : pixel[x];
        u += du;
        v += dv;
        z += dz;
    }
}

// drawScanlines on a RowState, one pixel at a time.
void rowsScalar(RowState& s, int32_t rows) {
    int32_t* const depth = DepthBuffer;
    uint8_t* const pixel = FrameBuffer;
    const uint8_t* const light = LightMap;
    for (int32_t n = 0; n < rows; ++n) {
        int32_t xr = static_cast<int32_t>(s.right) >> 16;
        if (xr > ScreenWidth) xr = ScreenWidth;
        int32_t xl = static_cast<int32_t>(s.left - 65536) >> 16;
        uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(s.u) >> 8);
        uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(s.v) >> 8);
        uint32_t z = s.z;
        if (xl < 0) {
            const uint32_t skip = static_cast<uint32_t>(-xl);
            u += skip * s.du;
            v += skip * s.dv;
            z += skip * s.dz;
            xl = 0;
        }
        spanScalar(depth + s.row, pixel + s.row, light, xl, xr, u, v, z, s.du, s.dv, s.dz);
        s.row += ScreenWidth;
        s.left += s.stepLeft;
        s.right += s.stepRight;
        s.u += s.stepU;
        s.v += s.stepV;
        s.z += s.stepZ;
    }
}

// The rows of a triangle after its setup: the upper half (its skip already
// applied), then, if there is one, the lower half with what it changes.
struct Halves {
    int32_t upperRows;
    bool lower;          // a lower half follows
    bool lowerLeftEdge;  // its new edge is on the left (left x, u, v, depth steps), else on the right
    uint32_t lowerStepX, lowerStepU, lowerStepV, lowerStepZ;
    int32_t lowerSkip, lowerRows;
};

inline void enterLowerHalf(RowState& s, const Halves& h) {
    if (h.lowerLeftEdge) {
        s.stepLeft = h.lowerStepX;
        s.stepU = h.lowerStepU;
        s.stepV = h.lowerStepV;
        s.stepZ = h.lowerStepZ;
    } else {
        s.stepRight = h.lowerStepX;
    }
    skipRows(s, h.lowerSkip);
}

void halvesScalar(RowState& s, const Halves& h) {
    rowsScalar(s, h.upperRows);
    if (!h.lower) return;
    enterLowerHalf(s, h);
    rowsScalar(s, h.lowerRows);
}

#if defined(__x86_64__)
// The AVX2 row loop. Pixels of one span are independent, so doing them in
// groups gives the plain loop's results exactly.
//
// Spans are short (a handful of pixels), so the per-row work is what counts:
// - the rows' start columns, lengths and start values are worked out eight
//   rows at a time from the edge accumulators, as vectors;
// - every span goes through groups of eight lanes (four for spans of up to
//   four pixels) with no per-pixel branch: the lanes past the span's end are
//   masked out of the depth test and nothing changes for them (their depths
//   and pixels are written back as they were). That reaches up to 7 values
//   past the span, into the next row; the bottom screen row, where it would
//   pass the end of the buffers, takes the scalar loop instead;
// - a group with no pixel nearer than the DepthBuffer (a hidden face) stores
//   nothing and reads no texel;
// - the texels are read one byte each, straight into a vector register (a
//   gather instruction is slower on the processors measured).
// u and v ride as the two 16-bit halves of one 32-bit lane (u low): only
// their low 16 bits (8.8, wrapping at 256) choose the texel, and 16-bit lane
// additions keep exactly those bits.

// 8-bit lane mask -> the same lanes as a mask of bytes.
constexpr std::array<uint64_t, 256> LaneBytes = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t m = 0; m < 256; ++m)
        for (uint32_t k = 0; k < 8; ++k)
            if (m >> k & 1) t[m] |= uint64_t{0xff} << (8 * k);
    return t;
}();
// Loaded from entry 8 - n (n = 0..8): the first n lanes all ones.
alignas(64) constexpr int32_t SpanRamp[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int32_t BottomRow = (ScreenHeight - 1) * ScreenWidth;

struct SpanConstants {
    __m256i laneUV, stepUV8;  // per-lane and per-group (u, v) offsets, 16-bit halves
    __m256i laneZ, stepZ8;    // the same for depth
    __m256i du, dv, dz;       // the gradients in every lane, for the clipped start
};

__attribute__((target("avx2"))) inline SpanConstants spanConstants(const RowState& s) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const uint32_t duv = (s.dv << 16) | (s.du & 0xffff);
    const uint32_t duv8 = ((s.dv * 8) << 16) | ((s.du * 8) & 0xffff);
    const __m256i lane16 = _mm256_or_si256(lane, _mm256_slli_epi32(lane, 16));
    return {_mm256_mullo_epi16(lane16, _mm256_set1_epi32(static_cast<int>(duv))),
            _mm256_set1_epi32(static_cast<int>(duv8)),
            _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(s.dz))),
            _mm256_set1_epi32(static_cast<int>(s.dz * 8)),
            _mm256_set1_epi32(static_cast<int>(s.du)),
            _mm256_set1_epi32(static_cast<int>(s.dv)),
            _mm256_set1_epi32(static_cast<int>(s.dz))};
}

__attribute__((target("avx2"), always_inline)) inline void rowsAvx2Body(RowState& s, int32_t rows,
                                                                        const SpanConstants& c) {
    if (rows <= 0) return;
    int32_t* const depthBase = DepthBuffer;
    uint8_t* const pixelBase = FrameBuffer;
    const uint8_t* const light = LightMap;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    // Row k of a batch: accumulator + k * step.
    const __m256i laneLeft = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(s.stepLeft)));
    const __m256i laneRight = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(s.stepRight)));
    const __m256i laneU = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(s.stepU)));
    const __m256i laneV = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(s.stepV)));
    const __m256i laneRowZ = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(s.stepZ)));
    // Texel index v * 256 + u from the high bytes of v and u.
    const __m256i texelIndex = _mm256_setr_epi8(1, 3, -1, -1, 5, 7, -1, -1, 9, 11, -1, -1, 13, 15, -1, -1,  //
                                                1, 3, -1, -1, 5, 7, -1, -1, 9, 11, -1, -1, 13, 15, -1, -1);
    // Up to eight pixels from depth/pixel on (n of them, more than 8 meaning
    // 8), uv and z holding each lane's values.
    auto group8 = [&](int32_t * depth, uint8_t * pixel, __m256i uv, __m256i z, int32_t n)
        __attribute__((target("avx2"), always_inline)) {
        const __m256i inSpan = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SpanRamp + 8 - (n < 8 ? n : 8)));
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth));
        const __m256i nearer = _mm256_and_si256(_mm256_cmpgt_epi32(z, old), inSpan);
        const uint32_t visible = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(nearer)));
        if (visible == 0) return;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth), _mm256_blendv_epi8(old, z, nearer));
        const __m256i index = _mm256_shuffle_epi8(uv, texelIndex);
        const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
        __m128i texels = _mm_cvtsi32_si128(light[static_cast<uint32_t>(_mm_cvtsi128_si32(lo))]);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(lo, 1))], 1);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(lo, 2))], 2);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(lo, 3))], 3);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_cvtsi128_si32(hi))], 4);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(hi, 1))], 5);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(hi, 2))], 6);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(hi, 3))], 7);
        const __m128i keep = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&LaneBytes[visible]));
        const __m128i was = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel), _mm_blendv_epi8(was, texels, keep));
    };
    // The same in four lanes for n = 1..4: only up to 3 values past the span.
    auto group4 = [&](int32_t * depth, uint8_t * pixel, __m128i uv, __m128i z, int32_t n)
        __attribute__((target("avx2"), always_inline)) {
        const __m128i inSpan = _mm_loadu_si128(reinterpret_cast<const __m128i*>(SpanRamp + 8 - n));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
        const __m128i nearer = _mm_and_si128(_mm_cmpgt_epi32(z, old), inSpan);
        const uint32_t visible = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(nearer)));
        if (visible == 0) return;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), _mm_blendv_epi8(old, z, nearer));
        const __m128i index = _mm_shuffle_epi8(uv, _mm256_castsi256_si128(texelIndex));
        __m128i texels = _mm_cvtsi32_si128(light[static_cast<uint32_t>(_mm_cvtsi128_si32(index))]);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(index, 1))], 1);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(index, 2))], 2);
        texels = _mm_insert_epi8(texels, light[static_cast<uint32_t>(_mm_extract_epi32(index, 3))], 3);
        const __m128i keep = _mm_cvtsi32_si128(static_cast<int>(LaneBytes[visible]));
        uint32_t wasBytes;
        std::memcpy(&wasBytes, pixel, 4);
        const __m128i was = _mm_cvtsi32_si128(static_cast<int>(wasBytes));
        const uint32_t now = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_blendv_epi8(was, texels, keep)));
        std::memcpy(pixel, &now, 4);
    };
    int32_t row = s.row;
    do {
        const int32_t batch = rows < 8 ? rows : 8;
        const __m256i left = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(s.left)), laneLeft);
        const __m256i right = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(s.right)), laneRight);
        const __m256i xr = _mm256_min_epi32(_mm256_srai_epi32(right, 16), _mm256_set1_epi32(ScreenWidth));
        __m256i xl = _mm256_srai_epi32(_mm256_sub_epi32(left, _mm256_set1_epi32(65536)), 16);
        const __m256i skip = _mm256_max_epi32(_mm256_sub_epi32(zero, xl), zero);  // columns left of 0
        xl = _mm256_max_epi32(xl, zero);
        const __m256i eu = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(s.u)), laneU);
        const __m256i ev = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(s.v)), laneV);
        const __m256i ez = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(s.z)), laneRowZ);
        const __m256i u = _mm256_add_epi32(_mm256_srai_epi32(eu, 8), _mm256_mullo_epi32(skip, c.du));
        const __m256i v = _mm256_add_epi32(_mm256_srai_epi32(ev, 8), _mm256_mullo_epi32(skip, c.dv));
        alignas(32) int32_t startX[8], count[8], startUV[8], startZ[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(startX), xl);
        _mm256_store_si256(reinterpret_cast<__m256i*>(count), _mm256_sub_epi32(xr, xl));
        _mm256_store_si256(reinterpret_cast<__m256i*>(startUV), _mm256_blend_epi16(u, _mm256_slli_epi32(v, 16), 0xaa));
        _mm256_store_si256(reinterpret_cast<__m256i*>(startZ), _mm256_add_epi32(ez, _mm256_mullo_epi32(skip, c.dz)));

        for (int32_t k = 0; k < batch; ++k, row += ScreenWidth) {
            int32_t n = count[k];
            if (n <= 0) continue;
            const int32_t x = startX[k];
            int32_t* depth = depthBase + row + x;
            uint8_t* pixel = pixelBase + row + x;
            if (n <= 2) {  // one or two pixels (half the rows of small, far meshes): plainly
                const uint32_t uv = static_cast<uint32_t>(startUV[k]);
                const int32_t z1 = startZ[k];
                if (depth[0] < z1) {
                    depth[0] = z1;
                    pixel[0] = light[((uv >> 16) & 0xff00) | ((uv >> 8) & 0xff)];
                }
                if (n == 2) {
                    const int32_t z2 = static_cast<int32_t>(static_cast<uint32_t>(z1) + s.dz);
                    const uint32_t u2 = uv + s.du, v2 = (uv >> 16) + s.dv;
                    if (depth[1] < z2) {
                        depth[1] = z2;
                        pixel[1] = light[(v2 & 0xff00) | ((u2 >> 8) & 0xff)];
                    }
                }
                continue;
            }
            if (row >= BottomRow) {
                const uint32_t uv = static_cast<uint32_t>(startUV[k]);
                spanScalar(depth, pixel, light, 0, n, uv & 0xffff, uv >> 16, static_cast<uint32_t>(startZ[k]), s.du,
                           s.dv, s.dz);
                continue;
            }
            __m256i uv = _mm256_add_epi16(_mm256_set1_epi32(startUV[k]), c.laneUV);
            __m256i z = _mm256_add_epi32(_mm256_set1_epi32(startZ[k]), c.laneZ);
            if (n <= 4) {
                group4(depth, pixel, _mm256_castsi256_si128(uv), _mm256_castsi256_si128(z), n);
                continue;
            }
            for (;;) {
                group8(depth, pixel, uv, z, n);
                if (n <= 8) break;
                n -= 8;
                depth += 8;
                pixel += 8;
                uv = _mm256_add_epi16(uv, c.stepUV8);
                z = _mm256_add_epi32(z, c.stepZ8);
            }
        }
        const uint32_t b = static_cast<uint32_t>(batch);
        s.left += b * s.stepLeft;
        s.right += b * s.stepRight;
        s.u += b * s.stepU;
        s.v += b * s.stepV;
        s.z += b * s.stepZ;
        rows -= batch;
    } while (rows > 0);
    s.row = row;
}

__attribute__((target("avx2"))) void rowsAvx2(RowState& s, int32_t rows) {
    const SpanConstants c = spanConstants(s);
    rowsAvx2Body(s, rows, c);
}

__attribute__((target("avx2"))) void halvesAvx2(RowState& s, const Halves& h) {
    const SpanConstants c = spanConstants(s);
    rowsAvx2Body(s, h.upperRows, c);
    if (!h.lower) return;
    enterLowerHalf(s, h);
    rowsAvx2Body(s, h.lowerRows, c);
}

#endif

// The AVX2 row loops at the Avx2 level, the scalar ones below it.
void rowsFast(RowState& s, int32_t rows) {
#if defined(__x86_64__)
    if (codePath() == CodePath::Avx2) return rowsAvx2(s, rows);
#endif
    rowsScalar(s, rows);
}

void halvesFast(RowState& s, const Halves& h) {
#if defined(__x86_64__)
    if (codePath() == CodePath::Avx2) return halvesAvx2(s, h);
#endif
    halvesScalar(s, h);
}

}  // namespace

void drawScanlines(int32_t rows) {
    assert(rowsOnScreen(rows));
    RowState s = loadRowState();
    rowsFast(s, rows);
    storeRowState(s);
}

namespace {

// Vertex order key: screenY, then screenX read as unsigned 16-bit, so a
// negative column sorts after every non-negative one.
inline bool after(const MeshVertex* p, const MeshVertex* q) {
    if (p->screenY != q->screenY) return p->screenY > q->screenY;
    return static_cast<uint16_t>(p->screenX) > static_cast<uint16_t>(q->screenX);
}

// The same order as one signed 32-bit number: screenY above, the unsigned
// screenX below.
inline int32_t orderKey(const MeshVertex* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(int32_t{p->screenY}) << 16 | static_cast<uint16_t>(p->screenX));
}

inline double reciprocal(int32_t height) { return ReciprocalTable[height - 1]; }

// 256 / D for the small |D| (twice the projected area) of most triangles, the
// same doubles the division gives (division is exact to the last bit and
// symmetric in sign), so the per-triangle divide is mostly a load.
constexpr int64_t GradientScaleCount = 1024;
constexpr std::array<double, GradientScaleCount> GradientScale = [] {
    std::array<double, GradientScaleCount> t{};
    for (int64_t d = 1; d < GradientScaleCount; ++d) t[d] = 256.0 / static_cast<double>(d);
    return t;
}();
inline double gradientScale(int64_t D) {
    const int64_t size = D < 0 ? -D : D;
    if (size >= GradientScaleCount) return 256.0 / static_cast<double>(D);
    return D < 0 ? -GradientScale[size] : GradientScale[size];
}

}  // namespace

void drawTrianglePlain(MeshVertex* a, MeshVertex* b, MeshVertex* c) {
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
        drawScanlinesPlain(upperRows);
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
        drawScanlinesPlain(lowerRows);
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
    drawScanlinesPlain(lowerRows);
}

// drawTrianglePlain's arithmetic on local state: the vertices sorted without
// branches, the side of the long edge chosen by selects, the row loop on a
// RowState. The globals end as drawTrianglePlain leaves them.
void drawTriangle(MeshVertex* a, MeshVertex* b, MeshVertex* c) {
    // projectVertex returns at once for a vertex already projected this
    // frame (most of them: each is shared by several faces), so that test is
    // made here without the call.
    const uint16_t frame = frameCounter;
    if (a->projStamp != frame) projectVertex(a);
    if (b->projStamp != frame) projectVertex(b);
    if (c->projStamp != frame) projectVertex(c);
    const MeshVertex* T = a;
    const MeshVertex* M = b;
    const MeshVertex* B = c;
    int32_t kT = orderKey(a), kM = orderKey(b), kB = orderKey(c);
    auto order = [](const MeshVertex*& p, int32_t& kp, const MeshVertex*& q, int32_t& kq) {
        const bool swap = kp > kq;
        const MeshVertex* first = swap ? q : p;
        const MeshVertex* second = swap ? p : q;
        const int32_t k1 = swap ? kq : kp, k2 = swap ? kp : kq;
        p = first;
        q = second;
        kp = k1;
        kq = k2;
    };
    order(T, kT, M, kM);
    order(M, kM, B, kB);
    order(T, kT, M, kM);

    const int32_t xT = T->screenX, yT = T->screenY, uT = T->envU, vT = T->envV;
    const int32_t xM = M->screenX, yM = M->screenY, uM = M->envU, vM = M->envV;
    const int32_t xB = B->screenX, yB = B->screenY, uB = B->envU, vB = B->envV;
    const double wT = T->projScale, wM = M->projScale, wB = B->projScale;
    const int32_t hTM = yM - yT, hMB = yB - yM, hTB = yB - yT;
    const int32_t dxTM = xM - xT, dxTB = xB - xT;

    if (hTB == 0 || hTB >= MaxHeight || yB <= 0 || yT >= ScreenHeight) return;

    // Rows to skip above row 0 and rows to draw, per half.
    int32_t upperRows = hTM, lowerRows = hMB, upperSkip = 0, lowerSkip = 0;
    if (yM <= 0) {
        upperSkip = hTM;
        upperRows = 0;
        lowerSkip = -yM;
        lowerRows = yB;
    } else if (yT <= 0) {
        upperSkip = -yT;
        upperRows = yM;
    }
    if (yM > ScreenHeight) {
        upperRows -= yM - ScreenHeight;
        lowerRows = 0;
    } else if (yB > ScreenHeight) {
        lowerRows -= yB - ScreenHeight;
    }

    RowState s;
    const int64_t D = int64_t{dxTM} * hTB - int64_t{dxTB} * hTM;
    if (D != 0) {
        const double K = gradientScale(D);
        s.dz = static_cast<uint32_t>(rnd32(((wM - wT) * hTB - (wB - wT) * hTM) * 262144.0 * K));
        s.du = static_cast<uint32_t>(rnd32((double(uM - uT) * hTB - double(uB - uT) * hTM) * K));
        s.dv = static_cast<uint32_t>(rnd32((double(vM - vT) * hTB - double(vB - vT) * hTM) * K));
    } else {
        s.dz = s.du = s.dv = 0;
    }

    const double qTB = reciprocal(hTB);
    s.row = yT > 0 ? yT * ScreenWidth : 0;

    if (hTM != 0) {
        const double qTM = reciprocal(hTM);
        s.left = s.right = static_cast<uint32_t>(xT * 65536);
        s.z = static_cast<uint32_t>(rnd32(wT * 67108864.0));
        s.u = static_cast<uint32_t>(uT * 65536);
        s.v = static_cast<uint32_t>(vT * 65536);
        const int32_t sTB = rnd32(dxTB * qTB), sTM = rnd32(dxTM * qTM);
        // Long edge T->B on the right: the left edge is T->M, else T->B.
        const bool longRight = sTB >= sTM;
        const int32_t uE = longRight ? uM : uB, vE = longRight ? vM : vB;
        const double wE = longRight ? wM : wB, qE = longRight ? qTM : qTB;
        s.stepLeft = static_cast<uint32_t>(longRight ? sTM : sTB);
        s.stepRight = static_cast<uint32_t>(longRight ? sTB : sTM);
        s.stepU = static_cast<uint32_t>(rnd32((uE - uT) * qE));
        s.stepV = static_cast<uint32_t>(rnd32((vE - vT) * qE));
        s.stepZ = static_cast<uint32_t>(rnd32((wE - wT) * 1024.0 * qE));
        skipRows(s, upperSkip);
        Halves h{upperRows, hMB != 0, longRight, 0, 0, 0, 0, lowerSkip, lowerRows};
        if (hMB != 0) {
            const double qMB = reciprocal(hMB);
            // The accumulators carry on from the end of the upper half; with
            // the long edge on the right the left edge becomes M->B.
            h.lowerStepX = static_cast<uint32_t>(rnd32((xB - xM) * qMB));
            if (longRight) {
                h.lowerStepU = static_cast<uint32_t>(rnd32((uB - uM) * qMB));
                h.lowerStepV = static_cast<uint32_t>(rnd32((vB - vM) * qMB));
                h.lowerStepZ = static_cast<uint32_t>(rnd32((wB - wM) * 1024.0 * qMB));
            }
        }
        halvesFast(s, h);
        storeRowState(s);
        return;
    }

    // Flat top: P the left top vertex (on a tie T), Q the right one.
    const bool swapTop = xM < xT;
    const MeshVertex* P = swapTop ? M : T;
    const int32_t xP = swapTop ? xM : xT, xQ = swapTop ? xT : xM;
    const int32_t uP = P->envU, vP = P->envV;
    const double wP = P->projScale;
    const double qMB = reciprocal(hMB);
    s.left = static_cast<uint32_t>(xP * 65536);
    s.right = static_cast<uint32_t>(xQ * 65536);
    s.z = static_cast<uint32_t>(rnd32(wP * 67108864.0));
    s.u = static_cast<uint32_t>(uP * 65536);
    s.v = static_cast<uint32_t>(vP * 65536);
    s.stepLeft = static_cast<uint32_t>(rnd32((xB - xP) * qTB));
    s.stepRight = static_cast<uint32_t>(rnd32((xB - xQ) * qMB));
    s.stepU = static_cast<uint32_t>(rnd32((uB - uP) * qMB));
    s.stepV = static_cast<uint32_t>(rnd32((vB - vP) * qMB));
    s.stepZ = static_cast<uint32_t>(rnd32((wB - wP) * 1024.0 * qMB));
    skipRows(s, lowerSkip);
    halvesFast(s, Halves{lowerRows, false, false, 0, 0, 0, 0, 0, 0});
    storeRowState(s);
}

void drawRenderList() {
    assert(renderListCount <= RenderListCapacity);
    for (uint32_t i = 0; i < renderListCount; ++i) {
        const RenderTriangle& t = RenderList[i];
        drawTriangle(fromRef<MeshVertex>(t.vertex[0]), fromRef<MeshVertex>(t.vertex[1]),
                     fromRef<MeshVertex>(t.vertex[2]));
    }
}

}  // namespace demo
