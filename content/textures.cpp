#include "content/textures.h"

#include <cmath>
#include <cstdint>

#include "base/memory.h"

namespace demo {

namespace {

struct Disc {
    int cx, cy;     // centre, centred coordinates
    int radius;     // texels; inside when the rounded distance <= radius
    uint8_t value;  // stored inside
};

// Tested in this order; a later disc would overwrite an earlier one (they do
// not overlap).
constexpr Disc Discs[] = {
    {50, -40, 25, 1},    // texel (178, 88)
    {20, 0, 15, 2},      // texel (148, 128)
    {-40, 20, 10, 3},    // texel (88, 148)
    {-70, -50, 15, 4},   // texel (58, 78)
    {-100, -10, 20, 5},  // texel (28, 118)
};

constexpr float LightSlope = 0.3f;  // brightness lost per texel of distance

}  // namespace

void buildCircleTexture() {
    uint8_t* out = CircleTexture;
    for (int y = -128; y < 128; ++y)
        for (int x = -128; x < 128; ++x) {
            uint8_t value = 0;
            for (const Disc& d : Discs) {
                const double dx = x - d.cx, dy = y - d.cy;
                // The distance is rounded first: the same as dx² + dy² <= r(r + 1).
                if (std::lrint(std::sqrt(dx * dx + dy * dy)) <= d.radius) value = d.value;
            }
            *out++ = value;
        }
}

void buildLightMap() {
    uint8_t* out = LightMap;
    for (int y = -128; y < 128; ++y)
        for (int x = -128; x < 128; ++x) {
            const double d = std::sqrt(double(x * x + y * y));
            // A sharp peak (20 / (d + 1)) on a linear ramp; never above 62.
            const double level = 20 / (d + 1) - d * LightSlope + 42;
            const long rounded = std::lrint(level);
            *out++ = static_cast<uint8_t>(rounded < 0 ? 0 : rounded);
        }
}

}  // namespace demo
