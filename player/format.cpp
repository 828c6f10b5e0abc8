#include "player/format.h"

namespace demo::mxm {

Header header(const uint8_t* m) {
    Header h{};
    h.songLength = read32(m + 4);
    h.restart = read32(m + 8);
    h.channels = read32(m + 12);
    h.patterns = read32(m + 16);
    h.instruments = read32(m + 20);
    h.speed = m[24];
    h.tempo = m[25];
    h.flags = m[26];
    h.sampleData = read32(m + 28);
    h.samples8 = read32(m + 32);
    h.samples16 = read32(m + 36);
    h.pitchMin = static_cast<int32_t>(read32(m + 40));
    h.pitchMax = static_cast<int32_t>(read32(m + 44));
    return h;
}

SampleHeader sampleHeader(const uint8_t* p) {
    SampleHeader s{};
    s.start = read24(p);
    s.loopStart = read24(p + 3);
    s.end = read24(p + 6);
    s.mode = p[9];
    s.volume = p[10];
    s.panning = p[11];
    s.pitchOffset = static_cast<int16_t>(read16(p + 12));
    return s;
}

namespace {

bool validEnvelope(const uint8_t* control) {
    if (control[0] > 11) return false;
    for (int i = 1; i < 4; ++i)
        if (control[i] != EnvelopeNoPoint && control[i] > 11) return false;
    return true;
}

bool validPattern(const uint8_t* m, uint32_t size, uint32_t at, uint32_t channels) {
    if (at < HeaderSize || at > size - 4) return false;
    uint32_t rows = read32(m + at);
    if (rows == 0 || rows > 256) return false;
    at += 4;
    for (uint32_t r = 0; r < rows; ++r) {
        int last = -1;
        bool ordered = true;
        uint32_t next = forEachEvent(m, size, at, [&](const Event& e) {
            if (e.channel <= last || e.channel >= channels) ordered = false;
            last = e.channel;
        });
        if (next == 0 || !ordered) return false;
        at = next;
    }
    return true;
}

}  // namespace

Validation validate(const uint8_t* m, uint32_t size) {
    if (!m || size < HeaderSize) return {"shorter than the module header"};
    if (m[0] != 'M' || m[1] != 'X' || m[2] != 'M' || m[3] != 0) return {"no module magic"};
    Header h = header(m);
    if (h.songLength == 0 || h.songLength > 256 || h.restart >= h.songLength)
        return {"the song length or restart order is out of range"};
    if (h.channels == 0 || h.channels > 32 || h.instruments > 128)
        return {"the channel or instrument count is out of range"};
    if (h.pitchMin > h.pitchMax) return {"the pitch range is reversed"};
    uint64_t dataBytes = uint64_t{h.samples8} + 2ull * h.samples16;
    if (h.sampleData > size || dataBytes > size - h.sampleData) return {"the sample data runs past the end"};

    // Every pattern the order table can reach (a position jump only reaches
    // orders inside the song).
    for (uint32_t o = 0; o < h.songLength; ++o)
        if (!validPattern(m, size, read32(m + PatternTable + 4 * m[OrderTable + o]), h.channels))
            return {"a pattern the song plays is damaged"};

    for (uint32_t i = 0; i < h.instruments; ++i) {
        uint32_t at = read32(m + InstrumentTable + 4 * i);
        if (at == 0) continue;  // an empty instrument
        if (at < HeaderSize || at > size || size - at < InstrumentBytes)
            return {"an instrument lies outside the module"};
        uint32_t samples = read32(m + at);
        if (samples > 16 || size - at - InstrumentBytes < samples * SampleRecordBytes)
            return {"an instrument's sample headers are damaged"};
        if (!validEnvelope(m + at + InsVolumeEnvelope) || !validEnvelope(m + at + InsPanningEnvelope))
            return {"an instrument's envelope is damaged"};
        for (uint32_t s = 0; s < samples; ++s) {
            SampleHeader sh = sampleHeader(m + at + InstrumentBytes + SampleRecordBytes * s);
            if (sh.start > sh.end || sh.end > dataBytes) return {"a sample lies outside the sample data"};
            if ((sh.mode & SampleLoop) && (sh.loopStart < sh.start || sh.loopStart >= sh.end))
                return {"a sample's loop lies outside the sample"};
        }
    }
    return {};
}

void decodeDeltas(uint8_t* m, uint32_t) {
    Header h = header(m);
    if (!(h.flags & FlagDelta)) return;
    uint8_t* p = m + h.sampleData;
    uint8_t last8 = 0;
    for (uint32_t i = 0; i < h.samples8; ++i) p[i] = last8 = static_cast<uint8_t>(last8 + p[i]);
    uint8_t* q = p + h.samples8;
    uint16_t last16 = 0;
    for (uint32_t i = 0; i < h.samples16; ++i) {
        last16 = static_cast<uint16_t>(last16 + read16(q + 2 * i));
        q[2 * i] = static_cast<uint8_t>(last16);
        q[2 * i + 1] = static_cast<uint8_t>(last16 >> 8);
    }
    m[26] = static_cast<uint8_t>(m[26] & ~FlagDelta);
}

PatternView pattern(const uint8_t* m, uint32_t size, uint8_t order) {
    uint32_t at = read32(m + PatternTable + 4 * m[OrderTable + order]);
    if (at > size - 4) return {1, size};
    uint32_t rows = read32(m + at);
    return {static_cast<uint16_t>(rows ? rows : 1), at + 4};
}

uint32_t skipRow(const uint8_t* m, uint32_t size, uint32_t offset) {
    return forEachEvent(m, size, offset, [](const Event&) {});
}

uint32_t instrument(const uint8_t* m, uint32_t number) {
    if (number == 0 || number > 128 || number > read32(m + 20)) return 0;
    return read32(m + InstrumentTable + 4 * (number - 1));
}

}  // namespace demo::mxm
