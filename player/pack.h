// The packer: an XM module to the embedded module format and back.
//
// Layout written: the 1872-byte header, the patterns (0 to count - 1, then an
// empty 64-row pattern for any order that names a pattern the module lacks),
// the instruments (256 bytes and a 16-byte header per sample), then the sample
// data: every 8-bit sample, then every 16-bit sample, each run delta-coded.
//
// Sample positions (start, loop start, end) are byte offsets from the first
// 8-bit value, so a 16-bit sample's values sit at even distances from its
// start; end is exclusive. A looping sample is stored up to its loop end only
// (nothing after the loop end is ever heard).
//
// What the embedded format cannot hold is converted to what plays the same
// (a lone envelope point becomes two of its value, since a lone neutral point
// means "no envelope") or reported as a warning, one line each, never dropped
// silently: names are the only exception (they are not part of playback), and
// so are disabled envelopes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/xm.h"

namespace demo::mxm {

inline constexpr int32_t DefaultPitchMin = -72 * 256;  // 1/256 semitone below C-4
inline constexpr int32_t DefaultPitchMax = 96 * 256;

struct PackOptions {
    bool deltaCode = true;
    int32_t pitchMin = DefaultPitchMin, pitchMax = DefaultPitchMax;
};

struct PackResult {
    std::vector<uint8_t> bytes;         // empty on error
    std::vector<std::string> warnings;  // features left out or changed
    std::string error;                  // one line, when the module cannot be packed at all
    explicit operator bool() const { return error.empty(); }
};

struct UnpackResult {
    std::optional<xm::Module> module;
    std::vector<std::string> warnings;
    std::string error;
    explicit operator bool() const { return module.has_value(); }
};

bool isMxm(const uint8_t* data, size_t size);  // the four magic bytes
PackResult pack(const xm::Module& module, const PackOptions& options = {});
// Reads an embedded module (delta-coded or already decoded) without changing it.
UnpackResult unpack(const uint8_t* data, size_t size);

// Effect numbers between the two: XM E-x-y is embedded effect 36 + x with
// parameter y; every other effect keeps its number and parameter.
struct Effect {
    uint8_t effect, param;
};
Effect packEffect(uint8_t xmEffect, uint8_t xmParam);
Effect unpackEffect(uint8_t effect, uint8_t param);

// One stored event, exactly as in the block.
struct StoredEvent {
    uint8_t channel, note, instrument, volume, effect, param;
};
// Calls f(event) for each event of the row at `at` as stored (extended
// effects as 36 + x, effects from 52 up kept); returns the next row's
// offset, or 0 when the row runs past the end of the block.
template <class F> uint32_t forEachStoredEvent(const uint8_t* m, size_t size, size_t at, F&& f) {
    while (at < size && m[at] != 0) {
        StoredEvent e{};
        uint8_t mask = m[at++];
        e.channel = mask & 31;
        size_t need = (mask & 0x20 ? 2 : 0) + (mask & 0x40 ? 1 : 0) + (mask & 0x80 ? 2 : 0);
        if (need > size - at) return 0;
        if (mask & 0x20) e.note = m[at], e.instrument = m[at + 1], at += 2;
        if (mask & 0x40) e.volume = m[at++];
        if (mask & 0x80) e.effect = m[at], e.param = m[at + 1], at += 2;
        f(e);
    }
    return at < size ? static_cast<uint32_t>(at + 1) : 0;
}

}  // namespace demo::mxm
