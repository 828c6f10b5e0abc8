// Pieces both back-ends share: the DAC's write-index/data protocol and the
// environment block with the sound default.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace demo::host {

// The 256-entry DAC: a start index, then R, G, B bytes entry after entry,
// each kept to its low 6 bits; the index wraps from 255 to 0.
struct Dac {
    uint8_t values[768] = {};
    uint8_t index = 0, component = 0;
    void writeIndex(uint8_t i) {
        index = i;
        component = 0;
    }
    void writeData(uint8_t v) {
        values[3 * index + component] = v & 63;
        if (++component == 3) {
            component = 0;
            ++index;
        }
    }
};

// NUL-terminated "NAME=value" strings ended by an empty one, with
// ULTRASND=240,3,3,5,5 added when the variables set none, so the sound is on
// by default and a user can turn it off by setting ULTRASND to anything else.
std::vector<char> environmentWithSoundDefault(const std::vector<std::string>& variables);

}  // namespace demo::host
