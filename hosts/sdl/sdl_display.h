// What the SDL back-end asks of the display system before and after its
// window opens: X11 questions on X11, nothing to ask elsewhere.
#pragma once
#include <SDL.h>

#include <string>

namespace demo::sdl {

// What to do instead, closing every "no display" line.
constexpr const char* NoDisplayHint =
    "run it under a desktop, or watch it as a file: tramotool render --video demo.mp4";

// Why no display can open, in words for the user ("" when one may): on Linux
// neither DISPLAY nor WAYLAND_DISPLAY set. With DISPLAY alone it also settles
// SDL on X11, so that no missing Wayland socket complains on stderr.
std::string displayProblem();

// Whether a window manager runs for `window`: on X11 one that follows the
// window-manager conventions names its check window on the root, and the
// check window names itself; every other system always manages its windows.
bool windowManagerRuns(SDL_Window* window);

}  // namespace demo::sdl
