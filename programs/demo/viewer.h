// The window's viewer controls: the seek keys and the on-screen display
// (time / total, scene N of 19, volume, "paused"), drawn in the demo's own
// 8x16 font into a small picture the window lays over the scaled frame.
#pragma once
#include <string>

#include "hosts/sdl/sdl_host.h"

namespace demo::viewer {

// sdl::Options::onKey: Left/Right 5 s back and on, PageUp/PageDown the
// scene's start before or after, Home the first frame; every key shows the
// display. True when it asked for a seek.
bool onKey(sdl::Key key);

// After every frame shown: the display, while it shows, follows the time.
void frameShown();

// The line the display shows now.
std::string statusLine();

}  // namespace demo::viewer
