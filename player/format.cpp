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

bool validate(const uint8_t* m, uint32_t size) {
    if (!m || size < HeaderSize) return false;
    if (m[0] != 'M' || m[1] != 'X' || m[2] != 'M' || m[3] != 0) return false;
    Header h = header(m);
    if (h.songLength == 0 || h.songLength > 256 || h.restart >= h.songLength) return false;
    if (h.channels == 0 || h.channels > 32 || h.instruments > 128) return false;
    for (uint32_t o = 0; o < h.songLength; ++o) {
        uint32_t at = read32(m + PatternTable + 4 * m[OrderTable + o]);
        if (at > size - 4) return false;
        uint32_t rows = read32(m + at);
        if (rows == 0 || rows > 256) return false;
        at += 4;
        for (uint32_t r = 0; r < rows; ++r) {
            uint32_t next = forEachEvent(m, size, at, [](const Event&) {});
            if (next == 0) return false;
            at = next;
        }
    }
    for (uint32_t i = 0; i < h.instruments; ++i) {
        uint32_t at = read32(m + InstrumentTable + 4 * i);
        if (at == 0) continue;
        if (at > size || size - at < 256) return false;
        uint32_t samples = read32(m + at);
        if (samples > 16 || size - at - 256 < samples * 16) return false;
    }
    uint64_t dataEnd = uint64_t{h.sampleData} + h.samples8 + 2ull * h.samples16;
    if (h.sampleData > size || dataEnd > size) return false;
    return true;
}

void decodeDeltas(uint8_t* m, uint32_t size) {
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
    (void)size;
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

}  // namespace demo::mxm
