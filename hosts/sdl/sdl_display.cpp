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

#ifdef DEMO_X11
namespace {

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The window named by `window`'s check property, or None.
Window checkWindow(Display* display, Window window, Atom check) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && items == 1)
        named = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return named;
}

}  // namespace
#endif

bool windowManagerRuns(SDL_Window* window) {
#ifdef DEMO_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Window named = checkWindow(display, DefaultRootWindow(display), check);
    if (named == None) return false;
    // A manager that died (killed, crashed) leaves the root's property behind,
    // naming a window that is gone; a live one names the same window on it.
    // Asking a gone window is an X error, which must not end the demo.
    XSync(display, False);
    auto previous = XSetErrorHandler(ignoreXError);
    Window itself = checkWindow(display, named, check);
    XSync(display, False);
    XSetErrorHandler(previous);
    return itself == named;
#else
    (void)window;
    return true;
#endif
}

}  // namespace demo::sdl
