// The five warp fields. Each point's position is scaled to single precision
// (x' = x * 0.01f, y' = y * 0.015f); the formulas are then evaluated in
// double from x', y', timeSin and timeCos, additions left to right as
// written. (Evaluated in long double instead, the stored bytes were the same
// for every field at 20000 clock settings; double is several times faster.) A result becomes a byte by rounding to nearest
// (ties to even, the start-up rounding mode) as a signed 16-bit integer and
// keeping its low byte, so -3 is stored as 253. No result leaves the 16-bit
// range (the largest magnitude is about 525).
#include <cmath>

#include "runtime/clock.h"
#include "runtime/memory.h"
#include "warp/warp.h"

namespace demo {

namespace {

using Real = double;  // the evaluation precision

constexpr float ScaleX = 0.01f;   // x' per pixel across
constexpr float ScaleY = 0.015f;  // y' per pixel down

inline uint8_t storeByte(Real value) {
    return static_cast<uint8_t>(static_cast<int16_t>(std::lrint(value)));
}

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
void warpFieldCloth() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 150 * std::sin(std::cos(x + c + s) + y + s);
        v = 150 * (std::sin(std::sin(y + x + c) + x + s) + y + s);
    });
}

// atan2 takes x' as the numerator: on the column x = 0 (a positive zero) the
// first angle is 0 below the centre and pi above it.
void warpFieldVortex() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 150 * std::sin(std::atan2(x, y) + std::atan2(x + c, y + s) + c);
        v = 150 * std::sin(std::sin(std::sin(std::sin(y + c) + x + s) + y + s) + x + c);
    });
}

// Grid from the top-left corner, x = 0..320, y = 0..200: 0.7 texel per pixel
// across, 1.05 down, displaced by up to 35 texels.
void warpFieldRipple() {
    fillGrid(0, 0, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 70 * (Real(0.5) * std::cos(std::sin(x + c) + y + s) + x);
        v = 70 * (Real(0.5) * std::cos(std::sin(y + c) + x + s) + y);
    });
}

// With timeCos = 0 every u is 0: column 0 of the texture in horizontal bands.
void warpFieldSqueeze() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 128 * std::sin(c * std::sin(x * c + y * s));
        v = 128 * (std::sin(std::cos(x + c + s) + y + x) + c);
    });
}

void warpFieldTangle() {
    fillGrid(-160, -100, [](Real x, Real y, Real s, Real c, Real& u, Real& v) {
        u = 150 * std::sin(std::sin(std::sin(std::cos(x + c + s) + y + s) + y + c + s) + x + s);
        v = 150 * std::sin(std::sin(std::sin(y + x + c) + x + s) + y + s + c);
    });
}

}  // namespace demo
