// The SDL2 back-end: a real window showing the 320x200 image at 4:3, scaled
// crisply (integer pre-scale with nearest sampling, then a smooth scale to the
// window), host vsync where the display keeps up with 70 Hz and a 70.086 Hz
// steady-clock pace elsewhere, the keyboard (Escape latched, P pauses, F11 and
// Alt+Enter toggle full screen), and the sound device.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosts/sdl/sdl_display.h"
#include "hosts/sdl/sdl_host.h"
#include "platform/arena.h"
#include "platform/host_common.h"
#include "platform/os.h"
#include "platform/platform.h"

namespace demo::host {

namespace {
using Clock = std::chrono::steady_clock;
constexpr double FrameRate = 70.086;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* image = nullptr;   // 320x200, streaming
SDL_Texture* scaled = nullptr;  // integer multiple of 320x200, render target
int scaledFactor = 0;
uint8_t video[64000];
Dac palette;
// The DAC as it stood when the frame now in video memory was presented: the
// frame is shown at the next retrace, after the program has already changed
// the DAC for the frame it draws next, so the pair shown must be kept together.
uint8_t shownPalette[768];
KeyboardPort keyboard;
bool selfPaced = false;
int fastPresents = 0;
Clock::time_point lastFrame;
Clock::time_point openedAt;
double presentedAt = 0;  // seconds since openedAt
bool paused = false;
int pausedSteps = 0;    // retraces that still go by while paused: a seek's landing frame is shown
int level = 100;        // the sound's level, percent
bool soundOff = false;  // M

// The on-screen display over the scaled frame, until overlayUntil.
SDL_Texture* overlay = nullptr;
int overlayWidth = 0, overlayHeight = 0;
Clock::time_point overlayUntil;
bool screenshotAsked = false;  // F12 seen: the frame is saved once it is on screen
std::vector<char> environment;
sdl::Options options;

void setPaused(bool on) {
    paused = on;
    sdl::audioSetPaused(on);
    SDL_SetWindowTitle(window, on ? "Tramolundevisca (paused)" : "Tramolundevisca");
}

// Full screen. With a window manager, SDL asks it for the desktop's full
// screen. Without one (X11 with nothing to answer that request) SDL would
// take the window for full screen while it stays as it was, so there the
// window is made borderless over the whole display and put back by us.
bool fullScreen = false;
bool byHand = false;    // the full screen now showing was made by us
SDL_Rect windowedArea;  // where the window was before it

void setFullScreen(bool on) {
    if (on == fullScreen) return;
    if (on && sdl::windowManagerRuns(window)) {
        byHand = false;
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (on) {
        SDL_Rect display;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &display) != 0) return;
        byHand = true;
        SDL_GetWindowPosition(window, &windowedArea.x, &windowedArea.y);
        SDL_GetWindowSize(window, &windowedArea.w, &windowedArea.h);
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, display.x, display.y);
        SDL_SetWindowSize(window, display.w, display.h);
        SDL_RaiseWindow(window);
    } else if (!byHand) {
        SDL_SetWindowFullscreen(window, 0);
    } else {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowedArea.w, windowedArea.h);
        SDL_SetWindowPosition(window, windowedArea.x, windowedArea.y);
    }
    fullScreen = on;
}

void toggleFullScreen() { setFullScreen(!fullScreen); }

void applyLevel() { sdl::audioSetVolume(soundOff ? 0 : level); }

// A viewer's key: the host's part, then the program's.
void viewerKey(sdl::Key key) {
    switch (key) {
    case sdl::Key::Pause: setPaused(!paused); break;
    case sdl::Key::VolumeUp: level = level + 10 > 100 ? 100 : level + 10; break;
    case sdl::Key::VolumeDown: level = level - 10 < 0 ? 0 : level - 10; break;
    case sdl::Key::Mute: soundOff = !soundOff; break;
    default: break;
    }
    applyLevel();
    if (options.onKey && options.onKey(key)) pausedSteps = 2;
}

// The keys a viewer uses, and whether holding one down repeats it.
struct ViewerKey {
    SDL_Keycode code;
    sdl::Key key;
    bool repeats;
};
constexpr ViewerKey ViewerKeys[] = {
    {SDLK_SPACE, sdl::Key::Pause, false},
    {SDLK_p, sdl::Key::Pause, false},
    {SDLK_PAUSE, sdl::Key::Pause, false},
    {SDLK_LEFT, sdl::Key::Back, true},
    {SDLK_RIGHT, sdl::Key::Forward, true},
    {SDLK_PAGEUP, sdl::Key::PreviousScene, false},
    {SDLK_LEFTBRACKET, sdl::Key::PreviousScene, false},
    {SDLK_PAGEDOWN, sdl::Key::NextScene, false},
    {SDLK_RIGHTBRACKET, sdl::Key::NextScene, false},
    {SDLK_HOME, sdl::Key::Restart, false},
    {SDLK_UP, sdl::Key::VolumeUp, true},
    {SDLK_DOWN, sdl::Key::VolumeDown, true},
    {SDLK_m, sdl::Key::Mute, false},
};

void pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            keyboard.receive(1);  // closing the window counts as Escape
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_ESCAPE) keyboard.receive(1);
            else if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) toggleFullScreen();
            else if (e.key.keysym.sym == SDLK_F12 && !e.key.repeat) screenshotAsked = true;
            else if (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) && !e.key.repeat)
                toggleFullScreen();
            else if (!(e.key.keysym.mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI)))
                for (const ViewerKey& k : ViewerKeys)
                    if (k.code == e.key.keysym.sym && (k.repeats || !e.key.repeat)) viewerKey(k.key);
            break;
        case SDL_KEYUP:
            if (e.key.keysym.sym == SDLK_ESCAPE) keyboard.receive(129);
            break;
        default: break;
        }
    }
}

// The largest 4:3 rectangle centred in the window's drawable area.
SDL_Rect targetRect() {
    int w, h;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Rect r{0, 0, w, h};
    if (w * 3 > h * 4) r.w = h * 4 / 3;
    else r.h = w * 3 / 4;
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

void ensureScaledTexture(const SDL_Rect& r) {
    int factor = (r.h + 199) / 200;
    if (factor < 1) factor = 1;
    if (factor > 8) factor = 8;
    if (factor == scaledFactor && scaled) return;
    if (scaled) SDL_DestroyTexture(scaled);
    scaled =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 320 * factor, 200 * factor);
    if (scaled) SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
    scaledFactor = factor;
}

// Draws video memory through the shown DAC into the window's back buffer;
// present() then puts it on screen.
void draw() {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        auto x = [](uint8_t v) { return uint32_t{host::dacTo8(v)}; };
        colours[i] =
            0xFF000000u | x(shownPalette[3 * i]) << 16 | x(shownPalette[3 * i + 1]) << 8 | x(shownPalette[3 * i + 2]);
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(image, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < 200; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < 320; ++x) row[x] = colours[video[y * 320 + x]];
        }
        SDL_UnlockTexture(image);
    }
    SDL_Rect r = targetRect();
    ensureScaledTexture(r);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (scaled) {
        SDL_SetRenderTarget(renderer, scaled);
        SDL_RenderCopy(renderer, image, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, scaled, nullptr, &r);
    } else {
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, image, nullptr, &r);
    }
    if (overlay && Clock::now() < overlayUntil) {
        // Whole multiples of its size, a little inside the picture's corner.
        int k = r.h / 360 > 1 ? r.h / 360 : 1;
        SDL_Rect o{r.x + r.h / 40, r.y + r.h - r.h / 40 - overlayHeight * k, overlayWidth * k, overlayHeight * k};
        SDL_RenderCopy(renderer, overlay, nullptr, &o);
    }
    SDL_RenderFlush(renderer);
}

void show() {
    draw();
    SDL_RenderPresent(renderer);
}

// One line at start saying how frames are paced and why.
void reportPacing(bool vsyncAsked, int refresh, bool screenless) {
    std::string rate = refresh > 0 ? std::to_string(refresh) + " Hz" : "";
    std::string line;
    if (!selfPaced && options.vsync == sdl::Vsync::On && refresh < 70)
        line = "the display's vsync at " + (rate.empty() ? "a rate it does not report" : rate) + ", as --vsync on asks";
    else if (!selfPaced) line = "the display's vsync at " + rate;
    else if (screenless) line = "our own 70.086 Hz; there is no screen";
    else if (vsyncAsked) line = "our own 70.086 Hz; the display offers no vsync";
    else if (options.vsync == sdl::Vsync::Off) line = "our own 70.086 Hz, as --vsync off asks";
    else if (rate.empty()) line = "our own 70.086 Hz; the display does not report its refresh rate";
    else line = "our own 70.086 Hz; the display refreshes at " + rate;
    std::fprintf(stderr, "tramolundevisca: pacing: %s\n", line.c_str());
}

// With --vsync auto the display's vsync must give the demo its 70 frames a
// second: where the presents come slower than that (a display that reports a
// rate it does not keep, a compositor that throttles), the median of a run
// of intervals says so, and our own pace takes over.
constexpr int VsyncSample = 128;
double vsyncSeconds[VsyncSample];
int vsyncIntervals = 0;

void checkVsyncRate(double interval) {
    if (options.vsync != sdl::Vsync::Auto) return;
    vsyncSeconds[vsyncIntervals++] = interval;
    if (vsyncIntervals < VsyncSample) return;
    vsyncIntervals = 0;
    std::nth_element(vsyncSeconds, vsyncSeconds + VsyncSample / 2, vsyncSeconds + VsyncSample);
    double median = vsyncSeconds[VsyncSample / 2];
    if (median * 69 <= 1) return;
    SDL_RenderSetVSync(renderer, 0);
    selfPaced = true;
    std::fprintf(
        stderr,
        "tramolundevisca: pacing: the display's vsync gave %.1f frames a second; our own 70.086 Hz from now on\n",
        1 / median);
}

// Sleeps to a little before `t`, then yields until it: a sleep alone wakes
// late by whatever the scheduler adds, which on a busy machine is a good part
// of a frame.
void waitUntil(Clock::time_point t) {
    auto early = t - std::chrono::microseconds(1500);
    if (Clock::now() < early) std::this_thread::sleep_until(early);
    while (Clock::now() < t) std::this_thread::yield();
}

void openWindow() {
    std::string problem = sdl::displayProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "tramolundevisca: %s\n", problem.c_str());
        terminate(1);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* x = SDL_getenv("DISPLAY");
        if (!SDL_getenv("SDL_VIDEODRIVER") && x && *x && !SDL_getenv("WAYLAND_DISPLAY"))
            std::fprintf(stderr,
                         "tramolundevisca: cannot open display %s: no X server answered there, or it refused us; "
                         "%s\n",
                         x, sdl::NoDisplayHint);
        else std::fprintf(stderr, "tramolundevisca: cannot open a display: %s\n", SDL_GetError());
        terminate(1);
    }
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    bool screenless = driver == "dummy" || driver == "offscreen";
    // The display's refresh decides the pace: vsync only where it keeps up
    // with 70 Hz (or where asked for), our own steady pace elsewhere.
    SDL_DisplayMode dm{};
    int refresh = SDL_GetCurrentDisplayMode(0, &dm) == 0 ? dm.refresh_rate : 0;
    bool vsync =
        !screenless && (options.vsync == sdl::Vsync::On || (options.vsync == sdl::Vsync::Auto && refresh >= 70));
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    window = SDL_CreateWindow("Tramolundevisca", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.windowWidth,
                              options.windowHeight, flags);
    if (window) renderer = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) image = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (!window || !renderer || !image) {
        std::fprintf(stderr, "tramolundevisca: cannot open a window: %s\n", SDL_GetError());
        terminate(1);
    }
    SDL_SetTextureScaleMode(image, SDL_ScaleModeNearest);
    SDL_ShowCursor(SDL_DISABLE);
    if (options.fullscreen) setFullScreen(true);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    selfPaced = !vsync || !(info.flags & SDL_RENDERER_PRESENTVSYNC);
    reportPacing(vsync, refresh, screenless);
    // The frame thread first on a busy machine where the system allows it
    // (SDL raises its audio thread itself); refused, it runs as it is.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    lastFrame = openedAt = Clock::now();
    vsyncIntervals = 0;
}

void closeWindow() {
    if (overlay) SDL_DestroyTexture(overlay);
    overlay = nullptr;
    if (scaled) SDL_DestroyTexture(scaled);
    if (image) SDL_DestroyTexture(image);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    scaled = image = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
}  // namespace

void* allocate(uint32_t bytes) { return arenaAllocate(bytes); }
uint8_t* arenaBase() { return arenaStart(); }

void setMode(int mode) {
    if (mode == 0x13 && !window) openWindow();
    else if (mode == 3 && window) closeWindow();
}

uint8_t* videoMemory() { return video; }

void waitRetrace() {
    if (!window) return;
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / FrameRate));
    pumpEvents();
    draw();  // the work before the wait, so the frame goes out on time
    if (selfPaced) {
        // Our own retrace: the frame goes out at its time on the steady clock,
        // however long it took to draw (a frame more than four periods late
        // starts the count again rather than hurrying the next ones).
        auto next = lastFrame + period;
        auto now = Clock::now();
        waitUntil(next);
        now = Clock::now();
        lastFrame = now - next > 4 * period ? now : next;
    }
    SDL_RenderPresent(renderer);  // with vsync: returns at the display's retrace
    auto now = Clock::now();
    presentedAt = std::chrono::duration<double>(now - openedAt).count();
    if (!selfPaced) {
        // Vsync that returns at once (variable-rate screens, some compositors)
        // would run the demo far too fast: fall back to pacing ourselves.
        if (now - lastFrame < std::chrono::milliseconds(4)) {
            if (++fastPresents > 8) {
                selfPaced = true;
                std::fprintf(
                    stderr,
                    "tramolundevisca: pacing: the display's vsync does not wait; our own 70.086 Hz from now on\n");
            }
        } else {
            fastPresents = 0;
        }
        checkVsyncRate(std::chrono::duration<double>(now - lastFrame).count());
        lastFrame = now;
    }
    // Paused: the same frame stays on screen (redrawn, so a resized window or
    // a full-screen toggle shows it right) until P again, Escape or closing.
    for (;;) {
        if (screenshotAsked && options.screenshot) options.screenshot(video, shownPalette);
        screenshotAsked = false;
        if (!paused || keyboard.pressPending) {
            pausedSteps = 0;
            break;
        }
        if (pausedSteps > 0) {
            --pausedSteps;
            break;
        }
        std::this_thread::sleep_for(period);
        pumpEvents();
        show();
        lastFrame = Clock::now();
        vsyncIntervals = 0;
    }
    // The frame presented after this retrace goes with the DAC of this moment.
    std::memcpy(shownPalette, palette.values, sizeof shownPalette);
}

void dacWriteIndex(uint8_t index) { palette.writeIndex(index); }
void dacWriteData(uint8_t value) { palette.writeData(value); }
void dacSave(uint8_t* state) { palette.save(state); }
void dacRestore(const uint8_t* state) { palette.restore(state); }

uint8_t keyboardData() { return keyboard.read(); }

const char* environmentBlock() {
    if (environment.empty()) {
        std::vector<std::string> variables;
        for (const std::string& e : os::environmentVariables())
            if (!options.mute || e.rfind("ULTRASND=", 0) != 0) variables.push_back(e);
        if (options.mute) variables.emplace_back("ULTRASND=0");  // names no card: the song runs silently
        environment = environmentWithSoundDefault(variables);
    }
    return environment.data();
}

void terminate(int status) { throw DemoExit{status}; }

}  // namespace demo::host

namespace demo::sdl {

void configure(const Options& o) {
    host::options = o;
    host::level = o.volume;
    audioSetVolume(o.volume);
    audioSetMuted(o.mute);
}

double presentSeconds() { return host::presentedAt; }

void showOverlay(const uint32_t* argb, int width, int height, double seconds) {
    using namespace host;
    if (!renderer || width <= 0 || height <= 0) return;
    if (!overlay || width != overlayWidth || height != overlayHeight) {
        if (overlay) SDL_DestroyTexture(overlay);
        overlay = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
        if (!overlay) return;
        SDL_SetTextureBlendMode(overlay, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(overlay, SDL_ScaleModeNearest);
        overlayWidth = width;
        overlayHeight = height;
    }
    SDL_UpdateTexture(overlay, nullptr, argb, width * 4);
    overlayUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool overlayShowing() { return host::overlay && host::Clock::now() < host::overlayUntil; }
bool isPaused() { return host::paused; }
int soundLevel() { return host::level; }
bool isMuted() { return host::soundOff; }

}  // namespace demo::sdl
