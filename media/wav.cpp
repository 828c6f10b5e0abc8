#include "media/wav.h"

#include <cstring>

namespace demo::tools {

std::vector<uint8_t> wavHeader(uint64_t frames, uint32_t rate) {
    uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::vector<uint8_t> out(44);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(out.data(), "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 2);  // stereo
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(out.data() + 36, "data", 4);
    put32(40, dataBytes);
    return out;
}

std::vector<uint8_t> encodeWav(const std::vector<int16_t>& stereo, uint32_t rate) {
    std::vector<uint8_t> out = wavHeader(stereo.size() / 2, rate);
    out.resize(44 + stereo.size() * 2);
    for (size_t i = 0; i < stereo.size(); ++i) {
        out[44 + 2 * i] = static_cast<uint8_t>(stereo[i]);
        out[45 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(stereo[i]) >> 8);
    }
    return out;
}

}  // namespace demo::tools
