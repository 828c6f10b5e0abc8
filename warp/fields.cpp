// The five warp fields. Each point's position is scaled to single precision
// (x' = x * 0.01f, y' = y * 0.015f); the formulas are then evaluated in
// double from x', y', timeSin and timeCos, additions left to right as
// written. (Evaluated in long double instead, the stored bytes were the same
// for every field at 20000 clock settings; double is several times faster.) A result becomes a byte by rounding to
// nearest (ties to even, the start-up rounding mode) as a signed 16-bit integer and keeping its low byte, so -3 is
// stored as 253. No result leaves the 16-bit range (the largest magnitude is about 525). Vec values only pass through
// forced-inline code; the compiler still notes, at the end of the file, that their ABI would differ without AVX.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/clock.h"
#include "base/codepath.h"
#include "base/memory.h"
#include "warp/trig.h"
#include "warp/warp.h"

namespace demo {

namespace {

using Real = double;  // the evaluation precision

constexpr float ScaleX = 0.01f;   // x' per pixel across
constexpr float ScaleY = 0.015f;  // y' per pixel down

inline uint8_t storeByte(Real value) { return static_cast<uint8_t>(static_cast<int16_t>(std::lrint(value))); }

// Walks the grid in row-major order with pixel coordinates starting at
// (x0, y0), stepping 8, and stores formula(x', y', s, c) as (u, v) pairs.
template <class Formula>
void fillGrid(int x0, int y0, Formula formula) {
    const Real s = timeSin;
    const Real c = timeCos;
    uint8_t* out = WarpGrid;
    for (int j = 0; j < WarpGridRows; ++j) {
        const float yScaled = static_cast<float>(y0 + 8 * j) * ScaleY;
        for (int i = 0; i < WarpGridColumns; ++i) {
            const float xScaled = static_cast<float>(x0 + 8 * i) * ScaleX;
            Real u, v;
            formula(Real(xScaled), Real(yScaled), s, c, u, v);
            *out++ = storeByte(u);
            *out++ = storeByte(v);
        }
    }
}

}  // namespace

// Centred grid: x = -160..160, y = -100..100 (y = 0 is never a point).
void warpFieldClothPlain() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 150 * std::sin(std::cos(x + c + s) + y + s);
        v = 150 * (std::sin(std::sin(y + x + c) + x + s) + y + s);
    });
}

// atan2 takes x' as the numerator: on the column x = 0 (a positive zero) the
// first angle is 0 below the centre and pi above it.
void warpFieldVortexPlain() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 150 * std::sin(std::atan2(x, y) + std::atan2(x + c, y + s) + c);
        v = 150 * std::sin(std::sin(std::sin(std::sin(y + c) + x + s) + y + s) + x + c);
    });
}

// Grid from the top-left corner, x = 0..320, y = 0..200: 0.7 texel per pixel
// across, 1.05 down, displaced by up to 35 texels.
void warpFieldRipplePlain() {
    fillGrid(0, 0, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 70 * (Real(0.5) * std::cos(std::sin(x + c) + y + s) + x);
        v = 70 * (Real(0.5) * std::cos(std::sin(y + c) + x + s) + y);
    });
}

// With timeCos = 0 every u is 0: column 0 of the texture in horizontal bands.
void warpFieldSqueezePlain() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 128 * std::sin(c * std::sin(x * c + y * s));
        v = 128 * (std::sin(std::cos(x + c + s) + y + x) + c);
    });
}

void warpFieldTanglePlain() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 150 * std::sin(std::sin(std::sin(std::cos(x + c + s) + y + s) + y + c + s) + x + s);
        v = 150 * std::sin(std::sin(std::sin(y + x + c) + x + s) + y + s + c);
    });
}


// ---- fast paths ----
//
// Each field's terms that depend on the column alone (x) or the row alone (y)
// are computed once per frame with the C library, exactly as the plain code
// computes them; the per-point terms then run either point by point (the
// scalar path, C library) or sixteen points at a time with trig::sin, cos and
// atan2. The additions keep the plain order, and no product is fused into an
// addition, so only the trig results themselves can differ, by an ulp or so;
// a stored byte changes only if a result lies within ~1e-13 of a .5 boundary,
// which the tests check does not happen.

namespace {

using Vec = trig::Vec16;  // the lanes of one step: four AVX2 registers or eight SSE2 ones, side by side
using VecI = trig::IntOf<Vec>;

#define DEMO_FIELD_INLINE inline __attribute__((always_inline))

constexpr int Lanes = sizeof(Vec) / sizeof(double);
constexpr int PaddedColumns = 48;  // 41 columns in whole blocks of lanes; the padding repeats column 40
static_assert(PaddedColumns % Lanes == 0 && PaddedColumns >= WarpGridColumns);

// x' per (padded) column and y' per row for one grid origin.
struct GridAxes {
    alignas(32) double x[PaddedColumns];
    double y[WarpGridRows];
};

GridAxes makeAxes(int x0, int y0) {
    GridAxes a;
    for (int i = 0; i < PaddedColumns; ++i)
        a.x[i] = Real(static_cast<float>(x0 + 8 * std::min(i, WarpGridColumns - 1)) * ScaleX);
    for (int j = 0; j < WarpGridRows; ++j) a.y[j] = Real(static_cast<float>(y0 + 8 * j) * ScaleY);
    return a;
}

const GridAxes& centredAxes() {
    static const GridAxes axes = makeAxes(-160, -100);
    return axes;
}
const GridAxes& cornerAxes() {
    static const GridAxes axes = makeAxes(0, 0);
    return axes;
}

// One frame's inputs: the axes, the clock, the column and row terms, and
// (vortex) a time-independent term per point.
struct FieldInputs {
    const GridAxes* axes;
    double s, c;
    alignas(32) double column[PaddedColumns];
    double row[WarpGridRows];
    const double* point;  // WarpGridRows x PaddedColumns, or nullptr
};

// atan2(x', y') on the centred grid, which never changes: computed once with
// the C library, so it is bit for bit the value the plain vortex uses.
const double* vortexFixedAngles() {
    static const struct Table {
        alignas(32) double angle[WarpGridRows * PaddedColumns];
        Table() {
            const GridAxes& a = centredAxes();
            for (int j = 0; j < WarpGridRows; ++j)
                for (int i = 0; i < PaddedColumns; ++i) angle[j * PaddedColumns + i] = std::atan2(a.x[i], a.y[j]);
        }
    } table;
    return table.angle;
}

// The trig the per-point formulas call, for one point (C library) or sixteen.
DEMO_FIELD_INLINE double sinOf(double v) { return std::sin(v); }
DEMO_FIELD_INLINE double cosOf(double v) { return std::cos(v); }
DEMO_FIELD_INLINE double atan2Of(double a, double b) { return std::atan2(a, b); }
DEMO_FIELD_INLINE Vec sinOf(Vec v) { return trig::sin(v); }
DEMO_FIELD_INLINE Vec cosOf(Vec v) { return trig::cos(v); }
// Lanes with a zero numerator or denominator (the x' = 0 column when timeCos
// is 0, say) take the C library, which knows the signs of zero.
DEMO_FIELD_INLINE Vec atan2Of(Vec a, Vec b) {
    Vec angle = trig::atan2NonZero(a, b);
    const VecI zero = (a == 0.0) | (b == 0.0);
    int64_t any = 0;
    for (int l = 0; l < Lanes; ++l) any |= zero[l];
    if (any != 0)
        for (int l = 0; l < Lanes; ++l)
            if (zero[l]) angle[l] = std::atan2(a[l], b[l]);
    return angle;
}

// The per-point formulas. T is double or Vec; x, y are x', y'; col and row
// are the column and row terms; pt the per-point term; s, c the clock.
struct Cloth {  // column term cos(x + c + s)
    template <class T>
    static DEMO_FIELD_INLINE void point(T x, T y, T col, T, T, T s, T c, T& u, T& v) {
        u = 150.0 * sinOf(col + y + s);
        v = 150.0 * (sinOf(sinOf(y + x + c) + x + s) + y + s);
    }
};

struct Vortex {  // row term sin(y + c), point term atan2(x, y)
    template <class T>
    static DEMO_FIELD_INLINE void point(T x, T y, T, T row, T pt, T s, T c, T& u, T& v) {
        u = 150.0 * sinOf(pt + atan2Of(x + c, y + s) + c);
        v = 150.0 * sinOf(sinOf(sinOf(row + x + s) + y + s) + x + c);
    }
};

struct Ripple {  // column term sin(x + c), row term sin(y + c)
    template <class T>
    static DEMO_FIELD_INLINE void point(T x, T y, T col, T row, T, T s, T, T& u, T& v) {
        u = 70.0 * (0.5 * cosOf(col + y + s) + x);
        v = 70.0 * (0.5 * cosOf(row + x + s) + y);
    }
};

struct Squeeze {  // column term cos(x + c + s), row term y * s
    template <class T>
    static DEMO_FIELD_INLINE void point(T x, T y, T col, T row, T, T, T c, T& u, T& v) {
        u = 128.0 * sinOf(c * sinOf(x * c + row));
        v = 128.0 * (sinOf(col + y + x) + c);
    }
};

struct Tangle {  // column term cos(x + c + s)
    template <class T>
    static DEMO_FIELD_INLINE void point(T x, T y, T col, T, T, T s, T c, T& u, T& v) {
        u = 150.0 * sinOf(sinOf(sinOf(col + y + s) + y + c + s) + x + s);
        v = 150.0 * sinOf(sinOf(sinOf(y + x + c) + x + s) + y + s + c);
    }
};

template <class F>
void fillScalar(const FieldInputs& in) {
    uint8_t* out = WarpGrid;
    for (int j = 0; j < WarpGridRows; ++j)
        for (int i = 0; i < WarpGridColumns; ++i) {
            const double pt = in.point ? in.point[j * PaddedColumns + i] : 0.0;
            double u, v;
            F::point(in.axes->x[i], in.axes->y[j], in.column[i], in.row[j], pt, in.s, in.c, u, v);
            *out++ = storeByte(u);
            *out++ = storeByte(v);
        }
}

// Sixteen points per step along each row, the padding lanes dropped. The byte
// of a result is the low byte of its rounding (see trig::roundToInt), the
// same as storeByte for any magnitude below 2^31.
template <class F>
DEMO_FIELD_INLINE void fillBlocks(const FieldInputs& in) {
    const Vec s = trig::splat<Vec>(in.s), c = trig::splat<Vec>(in.c);
    for (int j = 0; j < WarpGridRows; ++j) {
        const Vec y = trig::splat<Vec>(in.axes->y[j]), row = trig::splat<Vec>(in.row[j]);
        uint8_t* out = WarpGrid + 2 * WarpGridColumns * j;
        for (int i0 = 0; i0 < WarpGridColumns; i0 += Lanes) {
            const Vec pt = in.point ? trig::load<Vec>(in.point + j * PaddedColumns + i0) : trig::splat<Vec>(0.0);
            Vec u, v;
            F::point(trig::load<Vec>(in.axes->x + i0), y, trig::load<Vec>(in.column + i0), row, pt, s, c, u, v);
            const VecI iu = trig::roundToInt(u), iv = trig::roundToInt(v);
            const int n = std::min(Lanes, WarpGridColumns - i0);
            for (int l = 0; l < n; ++l) {
                out[2 * (i0 + l)] = static_cast<uint8_t>(iu[l]);
                out[2 * (i0 + l) + 1] = static_cast<uint8_t>(iv[l]);
            }
        }
    }
}

template <class F>
void fillVector(const FieldInputs& in) {
    fillBlocks<F>(in);
}

#if defined(__x86_64__) || defined(__i386__)
#define DEMO_HAVE_AVX2_PATH 1
template <class F>
__attribute__((target("avx2"))) void fillAvx2(const FieldInputs& in) {
    fillBlocks<F>(in);
}
#endif

#undef DEMO_FIELD_INLINE

// Runs the per-point part on the selected path (the plain path never gets here).
template <class F>
void fill(const FieldInputs& in) {
    switch (codePath()) {
    case CodePath::Scalar: fillScalar<F>(in); break;
#ifdef DEMO_HAVE_AVX2_PATH
    case CodePath::Avx2: fillAvx2<F>(in); break;
#endif
    default: fillVector<F>(in); break;
    }
}

FieldInputs clockInputs(const GridAxes& axes) {
    FieldInputs in;
    in.axes = &axes;
    in.s = timeSin;
    in.c = timeCos;
    std::fill(std::begin(in.column), std::end(in.column), 0.0);
    std::fill(std::begin(in.row), std::end(in.row), 0.0);
    in.point = nullptr;
    return in;
}

// cos(x + c + s) per column: cloth, squeeze and tangle.
void cosXcsColumns(FieldInputs& in) {
    for (int i = 0; i < PaddedColumns; ++i) in.column[i] = std::cos(in.axes->x[i] + in.c + in.s);
}

}  // namespace

void warpFieldCloth() {
    if (codePath() == CodePath::Plain) return warpFieldClothPlain();
    FieldInputs in = clockInputs(centredAxes());
    cosXcsColumns(in);
    fill<Cloth>(in);
}

void warpFieldVortex() {
    if (codePath() == CodePath::Plain) return warpFieldVortexPlain();
    FieldInputs in = clockInputs(centredAxes());
    for (int j = 0; j < WarpGridRows; ++j) in.row[j] = std::sin(in.axes->y[j] + in.c);
    in.point = vortexFixedAngles();
    fill<Vortex>(in);
}

void warpFieldRipple() {
    if (codePath() == CodePath::Plain) return warpFieldRipplePlain();
    FieldInputs in = clockInputs(cornerAxes());
    for (int i = 0; i < PaddedColumns; ++i) in.column[i] = std::sin(in.axes->x[i] + in.c);
    for (int j = 0; j < WarpGridRows; ++j) in.row[j] = std::sin(in.axes->y[j] + in.c);
    fill<Ripple>(in);
}

void warpFieldSqueeze() {
    if (codePath() == CodePath::Plain) return warpFieldSqueezePlain();
    FieldInputs in = clockInputs(centredAxes());
    cosXcsColumns(in);
    for (int j = 0; j < WarpGridRows; ++j) in.row[j] = in.axes->y[j] * in.s;
    fill<Squeeze>(in);
}

void warpFieldTangle() {
    if (codePath() == CodePath::Plain) return warpFieldTanglePlain();
    FieldInputs in = clockInputs(centredAxes());
    cosXcsColumns(in);
    fill<Tangle>(in);
}

}  // namespace demo
