// 16-bit stereo PCM WAV files.
#pragma once
#include <cstdint>
#include <vector>

namespace demo::tools {

// Interleaved stereo frames at `rate` as a complete WAV file image.
std::vector<uint8_t> encodeWav(const std::vector<int16_t>& stereo, uint32_t rate);
// The 44-byte header of such a file holding `frames` stereo frames (for
// writers that stream the samples after it).
std::vector<uint8_t> wavHeader(uint64_t frames, uint32_t rate);

}  // namespace demo::tools
