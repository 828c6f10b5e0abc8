// Settings of the SDL2 back-end beyond platform.h: how the window opens, how
// frames are paced, the sound level, and what the frame log needs. Set by
// the demo's command line before the demo starts.
#pragma once
#include <cstdint>

namespace demo::sdl {

enum class Vsync {
    Auto,  // the host's vsync where the display refreshes at 70 Hz or more, else our own 70.086 Hz pace
    On,    // the host's vsync whatever its rate (a 60 Hz panel shows 60 evenly paced frames)
    Off,   // our own 70.086 Hz pace on the steady clock
};

struct Options {
    int windowWidth = 960, windowHeight = 720;  // the window's size in screen pixels
    bool fullscreen = false;
    Vsync vsync = Vsync::Auto;
    int volume = 100;   // percent of the player's level, 0..100, applied on the device
    bool mute = false;  // the environment block says no card (ULTRASND=0)
    // F12: called with the frame on screen, its 64000 pixels and the 768
    // 6-bit DAC values they were shown with; nullptr: F12 does nothing.
    // Called on the frame thread inside waitRetrace, with pointers valid only
    // during the call: copy them and leave the slow work to another thread.
    void (*screenshot)(const uint8_t* pixels, const uint8_t* dac6) = nullptr;
};

void configure(const Options& options);

// Seconds on the steady clock since the window opened, when the frame now on
// screen was presented.
double presentSeconds();

// The sound device: pausing stops the device and with it the clock the demo
// reads; the level scales what the device is handed; muted, no device is
// opened at all (the clock is the steady clock).
void audioSetPaused(bool paused);
void audioSetVolume(int percent);
void audioSetMuted(bool muted);

}  // namespace demo::sdl
