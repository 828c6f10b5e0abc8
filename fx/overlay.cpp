// The spark and fire effects: feedback textures that are fed, blurred into
// the spare block and exchanged with it once per frame.
#include <cstring>
#include <utility>

#include "base/clock.h"
#include "base/memory.h"
#include "content/random.h"
#include "fx/overlay.h"

namespace demo {

namespace {
constexpr uint32_t TextureBytes = 65536;
constexpr uint32_t BlurEnd = 0xFE00;  // destination texels 256..65023 (64768 of them): rows 1..253
constexpr uint32_t FireRow = 0xFD00;  // row 253, refilled with random bytes each fire step
}  // namespace

void clearOverlay() { std::memset(OverlayBuffer, 0, TextureBytes); }

void addSpark() {
    // Draw again until the state lands in 0x201..0xFDFF: a spark on rows 0,
    // 254 or 255 would break the blank rows the blur relies on.
    uint16_t s;
    do s = nextRandom();
    while (s <= 0x200 || s >= 0xFE00);
    OverlayBackBuffer[s] = sparkValue;
}

void blurIntoOverlay() {
    const uint8_t* b = OverlayBackBuffer;
    uint8_t* d = OverlayBuffer;
    // Linear offsets: the right neighbour of column 255 is column 0 of the
    // next row. The sum of four bytes fits in 10 bits; the shift truncates,
    // which is what makes the picture fade.
    for (uint32_t i = 256; i < BlurEnd; ++i)
        d[i] = static_cast<uint8_t>((b[i] + b[i + 1] + b[i + 256] + b[i + 257]) >> 2);
}

void stepSparks() {
    for (int32_t n = 0; n < 2 * timeStep; ++n) addSpark();
    blurIntoOverlay();
    std::swap(OverlayBackBuffer, OverlayBuffer);
}

void stepFire() {
    for (uint32_t i = 0; i < 256; ++i) OverlayBackBuffer[FireRow + i] = static_cast<uint8_t>(nextRandom());
    blurIntoOverlay();
    std::swap(OverlayBackBuffer, OverlayBuffer);
}

}  // namespace demo
