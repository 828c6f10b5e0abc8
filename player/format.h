// The embedded module format: a little-endian block with a 1872-byte header,
// patterns of mask-coded events, 256-byte instruments with 16-byte sample
// headers, and signed sample data (delta-coded while flag bit 2 is set).
// validate() checks every offset the player will ever follow against the
// block's size once, at load; the readers below then trust those offsets.
//
// Sample positions (start, loop start, end) are byte offsets from the first
// 8-bit value; end is exclusive. A 16-bit sample's values are two bytes each.
#pragma once
#include <cstdint>

namespace demo::mxm {

inline constexpr uint32_t HeaderSize = 1872;
inline constexpr uint32_t OrderTable = 80, InstrumentTable = 336, PatternTable = 848;
inline constexpr uint32_t InstrumentBytes = 256, SampleRecordBytes = 16;
inline constexpr uint8_t FlagLinear = 1, FlagKeepPanning = 2, FlagDelta = 4;
inline constexpr uint8_t SampleLoop = 8, SamplePingPong = 16, Sample16Bit = 4;
inline constexpr uint8_t EnvelopeNoPoint = 255;  // envelope control: no sustain, no loop
inline constexpr uint8_t NoteKeyOff = 97;
// Effect numbers: XM 0-9, A-Z as 0-35; extended Ex as 36 + x with y as parameter.
inline constexpr uint8_t EffectPositionJump = 11, EffectPatternBreak = 13, EffectSpeedTempo = 15;
inline constexpr uint8_t EffectExtended = 36, EffectPatternDelay = 36 + 14, EffectFirstIgnored = 52;

// Instrument record fields (offsets from the instrument's first byte).
inline constexpr uint32_t InsSamples = 0, InsNoteMap = 4, InsFadeout = 100, InsVibrato = 102,
                          InsVolumeEnvelope = 106, InsPanningEnvelope = 158;

struct Header {
    uint32_t songLength, restart, channels, patterns, instruments;
    uint8_t speed, tempo, flags;
    uint32_t sampleData, samples8, samples16;
    int32_t pitchMin, pitchMax;
};

// One event as the player uses it: the extended effects are turned back into
// effect 14 with the sub-effect in the high nibble (XM's own E-x-y), and an
// effect from 52 up becomes no effect.
struct Event {
    uint8_t channel, note, instrument, volume, effect, param;
};

struct PatternView {
    uint16_t rows;
    uint32_t data;  // offset of the first row
};

struct SampleHeader {
    uint32_t start, loopStart, end;  // byte offsets from the first 8-bit value
    uint8_t mode, volume, panning;
    int16_t pitchOffset;  // 1/256 semitone: relative note * 256 + finetune * 2
};

inline uint32_t read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t read24(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Header header(const uint8_t* m);
// Valid when the magic is there and everything the song can reach lies inside
// the block and agrees with itself: orders, patterns (rows end inside, events
// in rising channel order below the channel count), instruments, envelopes,
// sample headers and the sample data. Otherwise `problem` says what is wrong
// in a few words.
struct Validation {
    const char* problem = nullptr;
    explicit operator bool() const { return !problem; }
};
Validation validate(const uint8_t* m, uint32_t size);
void decodeDeltas(uint8_t* m, uint32_t size);

PatternView pattern(const uint8_t* m, uint32_t size, uint8_t order);
uint32_t skipRow(const uint8_t* m, uint32_t size, uint32_t offset);
SampleHeader sampleHeader(const uint8_t* p);

// Instrument number (1-based) to its record's offset, 0 when the instrument
// is empty or out of range.
uint32_t instrument(const uint8_t* m, uint32_t number);

// Calls f(event) for each event of the row at offset; returns the next row's
// offset, or 0 when the row runs past the end of the block.
template <class F> uint32_t forEachEvent(const uint8_t* m, uint32_t size, uint32_t at, F&& f) {
    while (at < size && m[at] != 0) {
        Event e{};
        uint8_t mask = m[at++];
        e.channel = mask & 31;
        if (mask & 0x20) {
            if (at + 2 > size) return 0;
            e.note = m[at] <= NoteKeyOff ? m[at] : 0;
            e.instrument = m[at + 1];
            at += 2;
        }
        if (mask & 0x40) {
            if (at + 1 > size) return 0;
            e.volume = m[at++];
        }
        if (mask & 0x80) {
            if (at + 2 > size) return 0;
            uint8_t effect = m[at], param = m[at + 1];
            at += 2;
            if (effect >= EffectFirstIgnored) effect = param = 0;
            else if (effect >= EffectExtended) {
                param = static_cast<uint8_t>((effect - EffectExtended) << 4 | (param & 15));
                effect = 14;
            }
            e.effect = effect;
            e.param = param;
        }
        f(e);
    }
    return at < size ? at + 1 : 0;
}

}  // namespace demo::mxm
