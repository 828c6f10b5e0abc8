// Settings and results of the headless back-end: a virtual clock that
// advances one frame per retrace wait, frames kept in memory, audio rendered
// in lockstep with the clock. Same settings, same bytes out, on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace demo::headless {

struct Settings {
    double fps = 70.086;                   // retrace rate of the virtual display
    uint32_t audioRate = 48000;            // stereo frames per second
    long escapeAtFrame = -1;               // keyboard shows Escape pressed from this presented frame on
    bool renderAudio = false;              // pull the player's audio into audioOut
    std::vector<std::string> environment;  // "NAME=value"; ULTRASND is added when absent
    bool noEnvironment = false;            // present no environment block at all
};

// Puts the back-end in its power-on state with these settings (also forgets
// the memory arena, so the demo can run again in the same process).
void configure(const Settings& settings);

uint64_t retraceCount();                 // retrace waits so far
const uint8_t* video();                  // 64000 bytes as last presented
const uint8_t* dac();                    // 768 6-bit values
int mode();                              // last display mode set (0 before any)
const std::vector<int16_t>& audioOut();  // interleaved stereo, when renderAudio
uint32_t audioRateUsed();                // the rate audioOut was rendered at
void setKeyboard(uint8_t scanCode);      // a scan code arrives at the keyboard port (a press is latched)
void setArenaCapacity(uint32_t bytes);   // for testing allocation failure

// The back-end's side of platform.h, one function for each there. On its own
// (tramotool, the tests) platform.h forwards to these; the web page calls them
// when it runs on the virtual clock.
void* allocate(uint32_t bytes);
uint8_t* arenaBase();
void setMode(int mode);
uint8_t* videoMemory();
void waitRetrace();
void dacWriteIndex(uint8_t index);
void dacWriteData(uint8_t value);
void dacSave(uint8_t* state);
void dacRestore(const uint8_t* state);
uint8_t keyboardData();
const char* environmentBlock();
[[noreturn]] void terminate(int status);
void audioOpen(host::AudioSource source);
void audioClose();
uint32_t audioRate();
uint64_t audioClock();
void audioHold();
void audioResume(uint64_t clock);

}  // namespace demo::headless
