#include "player/format.h"

#include <initializer_list>

namespace demo::mxm {

Header header(const uint8_t* m) {
    Header h{};
    h.songLength = read32(m + HeaderSongLength);
    h.restart = read32(m + HeaderRestart);
    h.channels = read32(m + HeaderChannels);
    h.patterns = read32(m + HeaderPatterns);
    h.instruments = read32(m + HeaderInstruments);
    h.speed = m[HeaderSpeed];
    h.tempo = m[HeaderTempo];
    h.flags = m[HeaderFlags];
    h.sampleData = read32(m + HeaderSampleData);
    h.samples8 = read32(m + HeaderSamples8);
    h.samples16 = read32(m + HeaderSamples16);
    h.pitchMin = static_cast<int32_t>(read32(m + HeaderPitchMin));
    h.pitchMax = static_cast<int32_t>(read32(m + HeaderPitchMax));
    return h;
}

void writeHeader(uint8_t* m, const Header& h) {
    for (uint32_t i = 0; i < 4; ++i) m[i] = Magic[i];
    write32(m + HeaderSongLength, h.songLength);
    write32(m + HeaderRestart, h.restart);
    write32(m + HeaderChannels, h.channels);
    write32(m + HeaderPatterns, h.patterns);
    write32(m + HeaderInstruments, h.instruments);
    m[HeaderSpeed] = h.speed;
    m[HeaderTempo] = h.tempo;
    m[HeaderFlags] = h.flags;
    write32(m + HeaderSampleData, h.sampleData);
    write32(m + HeaderSamples8, h.samples8);
    write32(m + HeaderSamples16, h.samples16);
    write32(m + HeaderPitchMin, static_cast<uint32_t>(h.pitchMin));
    write32(m + HeaderPitchMax, static_cast<uint32_t>(h.pitchMax));
}

SampleHeader sampleHeader(const uint8_t* p) {
    SampleHeader s{};
    s.start = read24(p + SmpStart);
    s.loopStart = read24(p + SmpLoopStart);
    s.end = read24(p + SmpEnd);
    s.mode = p[SmpMode];
    s.volume = p[SmpVolume];
    s.panning = p[SmpPanning];
    s.pitchOffset = static_cast<int16_t>(read16(p + SmpPitch));
    return s;
}

void writeSampleHeader(uint8_t* p, const SampleHeader& s) {
    write24(p + SmpStart, s.start);
    write24(p + SmpLoopStart, s.loopStart);
    write24(p + SmpEnd, s.end);
    p[SmpMode] = s.mode;
    p[SmpVolume] = s.volume;
    p[SmpPanning] = s.panning;
    write16(p + SmpPitch, static_cast<uint16_t>(s.pitchOffset));
}

uint32_t encodeEvent(const StoredEvent& e, uint8_t* out) {
    uint8_t mask = e.channel & EventChannel;
    if (e.note || e.instrument) mask |= EventHasNote;
    if (e.volume) mask |= EventHasVolume;
    if (e.effect || e.param) mask |= EventHasEffect;
    if (mask == (e.channel & EventChannel)) return 0;
    uint32_t n = 0;
    out[n++] = mask;
    if (mask & EventHasNote) out[n++] = e.note, out[n++] = e.instrument;
    if (mask & EventHasVolume) out[n++] = e.volume;
    if (mask & EventHasEffect) out[n++] = e.effect, out[n++] = e.param;
    return n;
}

namespace {

bool validEnvelope(const uint8_t* e) {
    if (e[EnvLastPoint] >= MaxEnvelopePoints) return false;
    for (uint32_t i : {EnvSustainPoint, EnvLoopStart, EnvLoopEnd})
        if (e[i] != EnvelopeNoPoint && e[i] >= MaxEnvelopePoints) return false;
    return true;
}

bool validPattern(const uint8_t* m, uint32_t size, uint32_t at, uint32_t channels) {
    if (at < HeaderSize || at > size - PatternRowsBytes) return false;
    uint32_t rows = read32(m + at);
    if (rows == 0 || rows > MaxRows) return false;
    at += PatternRowsBytes;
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
    if (!hasMagic(m, size)) return {"no module magic"};
    Header h = header(m);
    if (h.songLength == 0 || h.songLength > MaxOrders || h.restart >= h.songLength)
        return {"the song length or restart order is out of range"};
    if (h.channels == 0 || h.channels > MaxChannels || h.instruments > MaxInstruments)
        return {"the channel or instrument count is out of range"};
    if (h.pitchMin > h.pitchMax) return {"the pitch range is reversed"};
    uint64_t dataBytes = uint64_t{h.samples8} + 2ull * h.samples16;
    if (h.sampleData > size || dataBytes > size - h.sampleData) return {"the sample data runs past the end"};

    // Every pattern the order table can reach (a position jump only reaches
    // orders inside the song).
    for (uint32_t o = 0; o < h.songLength; ++o)
        if (!validPattern(m, size, patternOffset(m, m[OrderTable + o]), h.channels))
            return {"a pattern the song plays is damaged"};

    for (uint32_t i = 0; i < h.instruments; ++i) {
        uint32_t at = instrumentOffset(m, i);
        if (at == 0) continue;  // an empty instrument
        if (at < HeaderSize || at > size || size - at < InstrumentBytes)
            return {"an instrument lies outside the module"};
        uint32_t samples = read32(m + at + InsSamples);
        if (samples > MaxSamples || size - at - InstrumentBytes < samples * SampleRecordBytes)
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
    m[HeaderFlags] = static_cast<uint8_t>(m[HeaderFlags] & ~FlagDelta);
}

PatternView pattern(const uint8_t* m, uint32_t size, uint8_t order) {
    uint32_t at = patternOffset(m, m[OrderTable + order]);
    if (at > size - PatternRowsBytes) return {1, size};
    uint32_t rows = read32(m + at);
    return {static_cast<uint16_t>(rows ? rows : 1), at + PatternRowsBytes};
}

uint32_t skipRow(const uint8_t* m, uint32_t size, uint32_t offset) {
    return forEachEvent(m, size, offset, [](const Event&) {});
}

uint32_t instrument(const uint8_t* m, uint32_t number) {
    if (number == 0 || number > MaxInstruments || number > read32(m + HeaderInstruments)) return 0;
    return instrumentOffset(m, number - 1);
}

}  // namespace demo::mxm
