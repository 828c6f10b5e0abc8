#include "palette/palette.h"

#include <cstring>

#include "base/clock.h"
#include "base/memory.h"
#include "platform/platform.h"

namespace demo {

int32_t FaderStepsLeft = 0;

void startPaletteFade(const uint8_t* from, const uint8_t* to) {
    for (int i = 0; i < 768; ++i) {
        FaderCurrent[i] = static_cast<uint16_t>(from[i] << 8);
        // The difference taken in 8 bits and read as signed on purpose: a rise
        // of 128 or more fades downwards through the 16-bit wrap.
        FaderDelta[i] = static_cast<int8_t>(static_cast<uint8_t>(to[i] - from[i]));
    }
    FaderStepsLeft = 255;
}

void stepPaletteFade() {
    if (timeStep <= 0) return;
    for (int32_t n = 0; n < timeStep; ++n) {
        // A fade that runs out part-way through a frame uploads nothing.
        if (FaderStepsLeft <= 0) return;
        --FaderStepsLeft;
        for (int i = 0; i < 768; ++i) FaderCurrent[i] = static_cast<uint16_t>(FaderCurrent[i] + FaderDelta[i]);
    }
    uploadPalette();
}

void uploadPalette() {
    host::dacWriteIndex(0);
    for (int i = 0; i < 768; ++i) host::dacWriteData(static_cast<uint8_t>(FaderCurrent[i] >> 8));
}

void flashPalette() {
    host::dacWriteIndex(0);
    for (int i = 0; i < 768; ++i) host::dacWriteData(0);
    // Strobe rows and the entry each one lights.
    static constexpr struct {
        uint8_t row, entry;
    } Strobes[] = {
        {56, 1}, {57, 2}, {59, 3}, {60, 4}, {62, 5},
    };
    for (const auto& s : Strobes) {
        if (musicRow != s.row) continue;
        uint8_t b = static_cast<uint8_t>(musicRow >> 2);
        host::dacWriteIndex(s.entry);
        host::dacWriteData(static_cast<uint8_t>(40 + b));
        host::dacWriteData(static_cast<uint8_t>(50 + (b >> 1)));
        host::dacWriteData(static_cast<uint8_t>(40 + (b >> 2)));
    }
}

namespace {

// One linear segment: `count` entries, increments in 1/256 DAC unit per entry.
struct Segment {
    int count;
    int16_t r, g, b;
};

enum class Order { StoreThenAdd, AddThenStore };

// 16-bit 8.8 accumulators from 0; the high bytes are the stored components.
void buildSegments(uint8_t* palette, const Segment* segments, int n, Order order) {
    uint16_t acc[3] = {0, 0, 0};
    int entry = 0;
    for (int s = 0; s < n; ++s) {
        const int16_t inc[3] = {segments[s].r, segments[s].g, segments[s].b};
        for (int k = 0; k < segments[s].count; ++k, ++entry) {
            if (order == Order::AddThenStore)
                for (int c = 0; c < 3; ++c) acc[c] = static_cast<uint16_t>(acc[c] + inc[c]);
            for (int c = 0; c < 3; ++c) palette[3 * entry + c] = static_cast<uint8_t>(acc[c] >> 8);
            if (order == Order::StoreThenAdd)
                for (int c = 0; c < 3; ++c) acc[c] = static_cast<uint16_t>(acc[c] + inc[c]);
        }
    }
}

constexpr Segment SpectrumSegments[] = {
    // entries   R     G     B
    {32, 256, 256, 0},     // 0-31    black to yellow-ish
    {32, 256, 128, 256},   // 32-63
    {32, -384, 0, 256},    // 64-95
    {32, 0, -256, -256},   // 96-127
    {32, 256, 384, -256},  // 128-159
    {32, 128, -256, 256},  // 160-191
    {32, -256, 0, 128},    // 192-223
    {32, 0, 0, -256},      // 224-255
};

constexpr Segment FireSegments[] = {
    {32, 0, 0, 64},     // 0-31    black to dark blue
    {32, 256, 0, -64},  // 32-63   to red
    {32, 256, 256, 0},  // 64-95   orange
    {32, 0, 256, 0},    // 96-127  yellow
    {32, 0, 0, 256},    // 128-159 towards white
    {32, 0, 0, 256},    // 160-191 white
    {32, 0, 0, 0},      // 192-223
    {32, 0, 0, 0},      // 224-255
};

constexpr Segment SunsetSegments[] = {
    {64, 128, 128, 0},  // 0-63
    {64, 64, -128, 0},  // 64-127
    {64, 0, 64, 128},   // 128-191
    {64, 64, 0, -64},   // 192-255
};

}  // namespace

void buildBlackPalette() { std::memset(BlackPalette, 0, 768); }

void buildGreyPalette() {
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 3; ++c) GreyPalette[3 * k + c] = static_cast<uint8_t>(k);
}

void buildRedPalette() {
    for (int k = 0; k < 256; ++k) {
        RedPalette[3 * k] = static_cast<uint8_t>(k);
        RedPalette[3 * k + 1] = RedPalette[3 * k + 2] = 0;
    }
}

void buildFirePalette() { buildSegments(FirePalette, FireSegments, 8, Order::AddThenStore); }

void buildSpectrumPalettes() {
    buildSegments(SpectrumPalette, SpectrumSegments, 8, Order::StoreThenAdd);
    std::memcpy(SpectrumLowPalette, SpectrumPalette, 64 * 3);
    std::memset(SpectrumLowPalette + 64 * 3, 0, 192 * 3);
}

void buildSunsetPalette() { buildSegments(SunsetPalette, SunsetSegments, 4, Order::AddThenStore); }

}  // namespace demo
