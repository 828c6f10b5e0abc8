#include "hosts/sdl/sdl_display.h"

#ifdef DEMO_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#endif

namespace demo::sdl {

std::string displayProblem() {
#ifdef __linux__
    if (SDL_getenv("SDL_VIDEODRIVER")) return "";  // asked for by name (tests use dummy)
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return "";
    if (!x || !*x) return std::string("no display (neither DISPLAY nor WAYLAND_DISPLAY is set): ") + NoDisplayHint;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
    return "";
}

bool windowManagerRuns(SDL_Window* window) {
#ifdef DEMO_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool runs = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                   &items, &after, &data) == Success &&
                items == 1;
    if (data) XFree(data);
    return runs;
#else
    (void)window;
    return true;
#endif
}

}  // namespace demo::sdl
