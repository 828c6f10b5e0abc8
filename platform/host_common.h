// Pieces the back-ends share: the DAC's write-index/data protocol, the sound
// clock's conversion, the keyboard latch and the environment block with the
// sound default.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace demo::host {

// audioClock from the frames heard so far at `rate` frames a second: PIT
// clocks, rounded down, exact for any length of play (no overflow before
// 2^64 / PitRate frames). `last` is the largest value returned so far: a
// reading below it (a device's report stepping back) returns it instead, so
// the clock never goes backwards.
struct HeardClock {
    uint64_t last = 0;
    uint64_t at(uint64_t heardFrames, uint32_t rate) {
        uint64_t clock = heardFrames / rate * PitRate + heardFrames % rate * PitRate / rate;
        if (clock < last) clock = last;
        last = clock;
        return clock;
    }
};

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
    // The whole state as host::DacStateBytes bytes: values, index, component.
    void save(uint8_t* state) const {
        std::memcpy(state, values, 768);
        state[768] = index;
        state[769] = component;
    }
    void restore(const uint8_t* state) {
        std::memcpy(values, state, 768);
        index = state[768];
        component = static_cast<uint8_t>(state[769] % 3);
    }
};

// Sound libraries write their own complaints to stderr while drivers are
// tried (a machine without a card gives a screen of them). While one of
// these lives, stderr goes to the null device; the program then says in its own
// line what happened.
struct QuietStderr {
    int saved = -1;
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

// The keyboard controller's data port: the last scan code received, with an
// Escape press latched until it has been read once. A press and its release
// can both arrive between two reads (a quick tap, a slow frame, keys sent by
// a program); the release then must not hide the press.
struct KeyboardPort {
    uint8_t last = 0;           // last scan code received (1 Escape press, 129 its release)
    bool pressPending = false;  // a press not yet read
    void receive(uint8_t code) {
        last = code;
        if (code == 1) pressPending = true;
    }
    uint8_t read() {
        if (!pressPending) return last;
        pressPending = false;
        return 1;
    }
};

// NUL-terminated "NAME=value" strings ended by an empty one, with
// ULTRASND=240,3,3,5,5 added when the variables set none, so the sound is on
// by default and a user can turn it off by setting ULTRASND to anything else.
std::vector<char> environmentWithSoundDefault(const std::vector<std::string>& variables);

// The hash of a frame as shown: FNV-1a 32-bit over its 320x200 pixels, top
// row first, each as the bytes R, G, B, 255 through the 6-bit DAC `dac6`.
// Two frames that look the same to the last bit hash the same, whatever
// their indices and palette order.
uint32_t frameHash(const uint8_t* pixels, const uint8_t* dac6);

}  // namespace demo::host
