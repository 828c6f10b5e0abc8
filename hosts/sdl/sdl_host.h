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

// The viewer's keys besides Escape, F11 and F12. The host does its own part
// first (pausing, the sound's level), then hands the key to the program's
// onKey, which seeks and shows where it is.
enum class Key {
    Pause,          // Space, P, Pause: paused or playing again
    Back,           // Left: 5 s back
    Forward,        // Right: 5 s on
    PreviousScene,  // PageUp, [
    NextScene,      // PageDown, ]
    Restart,        // Home
    VolumeUp,       // Up: 10 % louder
    VolumeDown,     // Down: 10 % quieter
    Mute,           // M: muted or audible again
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
    // A viewer's key; true when the program asked for a seek, so a paused
    // window goes on to show the frame it lands on (and stays paused there).
    bool (*onKey)(Key key) = nullptr;
};

void configure(const Options& options);

// The on-screen display: an ARGB picture (alpha in the top byte) drawn over
// the scaled frame at the window's bottom left for `seconds`, in the window
// only: never into video memory, so F12, the frame log and the hashes never
// see it. A new one replaces the one showing.
void showOverlay(const uint32_t* argb, int width, int height, double seconds);
bool overlayShowing();

// What the viewer's keys have set.
bool isPaused();
int soundLevel();  // percent, 0..100
bool isMuted();    // by M (the level is kept for unmuting)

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
