// 16-bit stereo PCM WAV files.
#pragma once
#include <cstdint>
#include <vector>

namespace demo::tools {

// Interleaved stereo frames at `rate` as a complete WAV file image.
std::vector<uint8_t> encodeWav(const std::vector<int16_t>& stereo, uint32_t rate);

}  // namespace demo::tools
