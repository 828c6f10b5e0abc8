// The embedded module format: a little-endian block with a 1872-byte header,
// patterns of mask-coded events, 256-byte instruments with 16-byte sample
// headers, and signed sample data (delta-coded while flag bit 2 is set).
// This header is its one description: the offsets below are used by the
// reader, the packer and the tests' own builder alike. validate() checks
// every offset the player will ever follow against the block's size once, at
// load; the readers below then trust those offsets.
//
//   header        0  "MXM\0", then the Header* fields
//                48  initial panning of channels 0..31 (0..255, 128 centre)
//                80  order table, 256 pattern numbers
//               336  instrument table, 128 offsets (0: an empty instrument)
//               848  pattern table, 256 offsets
//              1872  end of the header
//   pattern          rows (4 bytes, 1..256), then each row: events in rising
//                    channel order, ended by a 0 byte
//   event            mask (channel in bits 0-4, EventHas* bits), then note
//                    and instrument, volume column byte, effect and
//                    parameter, each only when its bit is set
//   instrument       256 bytes (the Ins* fields), then 16 bytes per sample
//   envelope         52 bytes: last point, sustain point, loop start, loop
//                    end (EnvelopeNoPoint: none), then 12 points of a length
//                    in ticks to the next point and a value 0..64
//   sample header    16 bytes (the Smp* fields)
//
// Sample positions (start, loop start, end) are byte offsets from the first
// 8-bit value; end is exclusive. A 16-bit sample's values are two bytes each.
#pragma once
#include <cstdint>

namespace demo::mxm {

inline constexpr uint8_t Magic[4] = {'M', 'X', 'M', 0};
// Header fields (offsets from the block's first byte).
inline constexpr uint32_t HeaderSongLength = 4, HeaderRestart = 8, HeaderChannels = 12, HeaderPatterns = 16,
                          HeaderInstruments = 20;                                // 32 bits each
inline constexpr uint32_t HeaderSpeed = 24, HeaderTempo = 25, HeaderFlags = 26;  // a byte each
inline constexpr uint32_t HeaderSampleData = 28, HeaderSamples8 = 32, HeaderSamples16 = 36, HeaderPitchMin = 40,
                          HeaderPitchMax = 44;  // 32 bits each
inline constexpr uint32_t TableEntryBytes = 4;  // each instrument and pattern table entry, 32 bits
inline constexpr uint32_t ChannelPanning = 48, OrderTable = 80, InstrumentTable = 336, PatternTable = 848;
inline constexpr uint32_t MaxOrders = 256, MaxPatterns = 256, MaxInstruments = 128, MaxChannels = 32, MaxRows = 256,
                          MaxSamples = 16, MaxEnvelopePoints = 12;
inline constexpr uint32_t HeaderSize = PatternTable + TableEntryBytes * MaxPatterns;
static_assert(ChannelPanning + MaxChannels == OrderTable && OrderTable + MaxOrders == InstrumentTable &&
              InstrumentTable + TableEntryBytes * MaxInstruments == PatternTable && HeaderSize == 1872);

inline constexpr uint32_t PatternRowsBytes = 4;  // a pattern's row count before its rows, 32 bits
inline constexpr uint8_t FlagLinear = 1, FlagKeepPanning = 2, FlagDelta = 4;

// Instrument record fields (offsets from the instrument's first byte).
inline constexpr uint32_t InsSamples = 0;    // 32 bits: samples 0..16
inline constexpr uint32_t InsNoteMap = 4;    // 96 bytes: sample index per note
inline constexpr uint32_t InsFadeout = 100;  // 16 bits
inline constexpr uint32_t InsVibratoType = 102, InsVibratoSweep = 103, InsVibratoDepth = 104,
                          InsVibratoRate = 105;  // a byte each
inline constexpr uint32_t InsVolumeEnvelope = 106, InsPanningEnvelope = 158;
inline constexpr uint32_t InstrumentBytes = 256, SampleRecordBytes = 16;

// Envelope fields (offsets from the envelope's first byte), then the points
// (envelopePoint below), each a 16-bit length and a 16-bit value.
inline constexpr uint32_t EnvLastPoint = 0, EnvSustainPoint = 1, EnvLoopStart = 2, EnvLoopEnd = 3, EnvPoints = 4,
                          EnvPointBytes = 4, EnvPointLength = 0, EnvPointValue = 2;
inline constexpr uint32_t EnvelopeBytes = EnvPoints + EnvPointBytes * MaxEnvelopePoints;
static_assert(InsVolumeEnvelope + EnvelopeBytes == InsPanningEnvelope &&
              InsPanningEnvelope + EnvelopeBytes <= InstrumentBytes);
inline constexpr uint8_t EnvelopeNoPoint = 255;  // envelope control: no sustain, no loop

// Sample header fields (offsets from the header's first byte).
inline constexpr uint32_t SmpStart = 0, SmpLoopStart = 3, SmpEnd = 6;           // 24 bits each
inline constexpr uint32_t SmpMode = 9, SmpVolume = 10, SmpPanning = 11;         // a byte each
inline constexpr uint32_t SmpPitch = 12;                                        // 16 bits, signed
inline constexpr uint8_t SampleLoop = 8, SamplePingPong = 16, Sample16Bit = 4;  // mode bits

// Event mask bits; a 0 byte where a mask would be ends the row.
inline constexpr uint8_t EventChannel = 31, EventHasNote = 0x20, EventHasVolume = 0x40, EventHasEffect = 0x80;
inline constexpr uint32_t MaxEventBytes = 6;

inline constexpr uint8_t NoteKeyOff = 97;
// Effect numbers: XM 0-9, A-Z as 0-35; extended Ex as 36 + x with y as parameter.
inline constexpr uint8_t EffectPositionJump = 11, EffectPatternBreak = 13, EffectSpeedTempo = 15;
inline constexpr uint8_t EffectExtended = 36, EffectPatternDelay = 36 + 14, EffectFirstIgnored = 52;

struct Header {
    uint32_t songLength, restart, channels, patterns, instruments;
    uint8_t speed, tempo, flags;
    uint32_t sampleData, samples8, samples16;
    int32_t pitchMin, pitchMax;
};

// One event exactly as stored.
struct StoredEvent {
    uint8_t channel, note, instrument, volume, effect, param;
};

// One event as the player uses it: the extended effects are turned back into
// effect 14 with the sub-effect in the high nibble (XM's own E-x-y), an
// effect from 52 up becomes no effect, a note above key-off no note.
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

inline uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint32_t read24(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void write16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void write24(uint8_t* p, uint32_t v) {
    write16(p, v);
    p[2] = static_cast<uint8_t>(v >> 16);
}
inline void write32(uint8_t* p, uint32_t v) {
    write16(p, v);
    write16(p + 2, v >> 16);
}

// The magic, at the start of a block at least `size` bytes long.
inline bool hasMagic(const uint8_t* m, uint64_t size) {
    return size >= 4 && m[0] == Magic[0] && m[1] == Magic[1] && m[2] == Magic[2] && m[3] == Magic[3];
}
// Table entries: pattern `p`'s and instrument `i`'s (0-based) offsets.
inline uint32_t patternOffset(const uint8_t* m, uint32_t p) { return read32(m + PatternTable + TableEntryBytes * p); }
inline uint32_t instrumentOffset(const uint8_t* m, uint32_t i) {
    return read32(m + InstrumentTable + TableEntryBytes * i);
}

// Point i of the envelope record at `e`.
inline const uint8_t* envelopePoint(const uint8_t* e, uint32_t i) { return e + EnvPoints + EnvPointBytes * i; }
inline uint8_t* envelopePoint(uint8_t* e, uint32_t i) { return e + EnvPoints + EnvPointBytes * i; }

Header header(const uint8_t* m);
// Writes the magic and every Header field (the tables are left alone).
void writeHeader(uint8_t* m, const Header& h);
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
void writeSampleHeader(uint8_t* p, const SampleHeader& s);

// Instrument number (1-based) to its record's offset, 0 when the instrument
// is empty or out of range.
uint32_t instrument(const uint8_t* m, uint32_t number);

// The event walker: calls f(event) for each event of the row at `at` as
// stored; returns the next row's offset, or 0 when the row runs past the end
// of the block.
template <class F>
uint32_t forEachStoredEvent(const uint8_t* m, uint32_t size, uint32_t at, F&& f) {
    while (at < size && m[at] != 0) {
        StoredEvent e{};
        uint8_t mask = m[at++];
        e.channel = mask & EventChannel;
        uint32_t need =
            (mask & EventHasNote ? 2 : 0) + (mask & EventHasVolume ? 1 : 0) + (mask & EventHasEffect ? 2 : 0);
        if (need > size - at) return 0;
        if (mask & EventHasNote) e.note = m[at], e.instrument = m[at + 1], at += 2;
        if (mask & EventHasVolume) e.volume = m[at++];
        if (mask & EventHasEffect) e.effect = m[at], e.param = m[at + 1], at += 2;
        f(e);
    }
    return at < size ? at + 1 : 0;
}

// A stored event as the player uses it.
inline Event played(const StoredEvent& s) {
    Event e{s.channel, s.note <= NoteKeyOff ? s.note : uint8_t{0}, s.instrument, s.volume, s.effect, s.param};
    if (e.effect >= EffectFirstIgnored) {
        e.effect = e.param = 0;
    } else if (e.effect >= EffectExtended) {
        e.param = static_cast<uint8_t>((e.effect - EffectExtended) << 4 | (e.param & 15));
        e.effect = 14;
    }
    return e;
}

// The same walk, each event as the player uses it.
template <class F>
uint32_t forEachEvent(const uint8_t* m, uint32_t size, uint32_t at, F&& f) {
    return forEachStoredEvent(m, size, at, [&](const StoredEvent& e) { f(played(e)); });
}

// Codes an event into `out` (MaxEventBytes); returns the bytes written, 0
// for an event with nothing in it (which the format has no way to store).
uint32_t encodeEvent(const StoredEvent& e, uint8_t* out);

}  // namespace demo::mxm
