// The embedded module format: a little-endian block with a 1872-byte header,
// patterns of mask-coded events, 256-byte instruments with 16-byte sample
// headers, and signed sample data (delta-coded while flag bit 2 is set).
// Every reader here checks its offsets against the block's size.
#pragma once
#include <cstdint>

namespace demo::mxm {

inline constexpr uint32_t HeaderSize = 1872;
inline constexpr uint32_t OrderTable = 80, InstrumentTable = 336, PatternTable = 848;
inline constexpr uint8_t FlagLinear = 1, FlagKeepPanning = 2, FlagDelta = 4;
// Effect numbers: XM 0-9, A-Z as 0-35; extended Ex as 36 + x.
inline constexpr uint8_t EffectPositionJump = 11, EffectPatternBreak = 13, EffectSpeedTempo = 15;
inline constexpr uint8_t EffectExtended = 36, EffectPatternDelay = 36 + 14;

struct Header {
    uint32_t songLength, restart, channels, patterns, instruments;
    uint8_t speed, tempo, flags;
    uint32_t sampleData, samples8, samples16;
    int32_t pitchMin, pitchMax;
};

struct Event {
    uint8_t channel, note, instrument, volume, effect, param;
};

struct PatternView {
    uint16_t rows;
    uint32_t data;  // offset of the first row
};

inline uint32_t read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Header header(const uint8_t* m);
// True when the magic is there and every table entry the song uses points
// inside the block: orders, patterns (their rows end inside), instruments.
bool validate(const uint8_t* m, uint32_t size);
void decodeDeltas(uint8_t* m, uint32_t size);

PatternView pattern(const uint8_t* m, uint32_t size, uint8_t order);
uint32_t skipRow(const uint8_t* m, uint32_t size, uint32_t offset);

// Calls f(event) for each event of the row at offset; returns the next row's
// offset, or 0 when the row runs past the end of the block.
template <class F> uint32_t forEachEvent(const uint8_t* m, uint32_t size, uint32_t at, F&& f) {
    while (at < size && m[at] != 0) {
        Event e{};
        uint8_t mask = m[at++];
        e.channel = mask & 31;
        if (mask & 0x20) {
            if (at + 2 > size) return 0;
            e.note = m[at];
            e.instrument = m[at + 1];
            at += 2;
        }
        if (mask & 0x40) {
            if (at + 1 > size) return 0;
            e.volume = m[at++];
        }
        if (mask & 0x80) {
            if (at + 2 > size) return 0;
            e.effect = m[at];
            e.param = m[at + 1];
            at += 2;
        }
        f(e);
    }
    return at < size ? at + 1 : 0;
}

}  // namespace demo::mxm
