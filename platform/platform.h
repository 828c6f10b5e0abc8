// The one door to the host. Chosen at link time: hosts/sdl for the demo,
// hosts/headless for tramotool and the tests, hosts/web for the web page
// (which runs on the headless clock in its test mode). Nothing else in the
// engines touches the host.
#pragma once
#include <cstdint>

namespace demo::host {

// Thrown by terminate(): the shut-down sequence unwinds to whoever started
// the demo (main, tramotool, a test) instead of ending the process there.
struct DemoExit {
    int status;
};

// Memory. Blocks are rounded up to 4096-byte pages, zeroed, never freed, and
// all lie in one arena whose base arenaBase() gives. nullptr when out of room.
void* allocate(uint32_t bytes);
uint8_t* arenaBase();

// Display. setMode(0x13) opens 320x200x256, setMode(3) returns to text.
void setMode(int mode);
uint8_t* videoMemory();  // 64000 bytes, row-major
void waitRetrace();      // returns at the end of a vertical retrace

// The 256-entry DAC: write the start index, then R,G,B bytes entry after entry;
// only the low 6 bits of each byte are kept.
void dacWriteIndex(uint8_t index);
void dacWriteData(uint8_t value);
// The DAC's whole state (the 768 values, then the write index and the colour
// component written next), saved and put back by a seek with the rest of the
// program's state.
inline constexpr uint32_t DacStateBytes = 770;
void dacSave(uint8_t* state);
void dacRestore(const uint8_t* state);

// A DAC value of 6 bits widened to 8 as the screen shows it: 63 -> 255, 0 -> 0
// (the top bits repeated below, so the steps stay even). Every picture made
// of the frame (window, page, PNG, video, hash) goes through this.
inline uint8_t dacTo8(uint8_t v) { return static_cast<uint8_t>((v & 63) << 2 | (v & 63) >> 4); }

// Last scan code seen by the keyboard controller: 1 on Escape press, 129 on
// release. A press is latched until read: the first read after it returns 1
// even when the release has come too, so a tap between two reads is not lost.
uint8_t keyboardData();

// DOS-style environment block: NUL-terminated "NAME=value" strings ended by an
// empty string, or nullptr when there is none.
const char* environmentBlock();

// Leaves the demo after the shut-down sequence. Throws DemoExit.
[[noreturn]] void terminate(int status);

// The timer's unit: PIT clocks a second.
constexpr uint64_t PitRate = 1193182;

// Sound. The host pulls interleaved stereo 16-bit frames from the source at
// audioRate() frames per second, from audioOpen on. audioClock() is the
// playback position heard now, in PIT clocks (PitRate per second) since
// audioOpen; it never goes backwards. Where no device can be opened the host
// stays silent and the clock runs on the host's time.
using AudioSource = void (*)(int16_t* out, uint32_t frames);
void audioOpen(AudioSource source);
void audioClose();
uint32_t audioRate();
uint64_t audioClock();
// A seek replays part of the song on a virtual clock while the host waits:
// audioHold stops pulling from the source (the device plays silence, the
// source's state is the caller's alone) until audioResume, from which the
// source is pulled again from its state then and audioClock() reads `clock`
// and runs on from there. The host starts held by nobody; audioOpen keeps a
// hold that is in force.
void audioHold();
void audioResume(uint64_t clock);

}  // namespace demo::host
