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

#include "player/format.h"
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

}  // namespace demo::mxm
