// The SDL sound device, opened the one way every program that plays uses:
// the default device, interleaved stereo 16-bit at exactly the rate asked
// for (or none), SDL's own complaints on stderr kept quiet while it tries
// its drivers. The SDL back-end plays the demo through it, and tramotool
// plays modules through it, so neither program includes SDL for sound.
#pragma once
#include <cstdint>
#include <string>

namespace demo::sdl {

// Fills `frames` stereo frames; called on SDL's audio thread.
using SoundFill = void (*)(int16_t* out, uint32_t frames);

struct SoundDevice {
    uint32_t id = 0;            // 0 while none is open
    uint32_t bufferFrames = 0;  // frames in each buffer the device asks for
};

// Opens the device paused, with buffers of about `bufferFrames` frames.
// False, with SDL's reason in `failure`, when there is no device to open.
bool openSound(SoundDevice& device, uint32_t rate, uint32_t bufferFrames, SoundFill fill, std::string& failure);
// Starts or stops the device's calls to the fill.
void pauseSound(const SoundDevice& device, bool paused);
// While locked no fill runs (locking waits for a running one to return).
void lockSound(const SoundDevice& device, bool locked);
// True when an open device has stopped of its own accord (unplugged, its
// sound server gone): it plays nothing more and should be closed.
bool soundStopped(const SoundDevice& device);
// Closes it (after a running fill returns) and leaves SDL's sound; nothing
// when none is open.
void closeSound(SoundDevice& device);

}  // namespace demo::sdl
