// The SDL2 back-end: a real window showing the 320x200 image at 4:3, scaled
// crisply (integer pre-scale with nearest sampling, then a smooth scale to the
// window), host vsync with a 70.086 Hz steady-clock pace where vsync does not
// block, the keyboard, and the sound device.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/arena.h"
#include "platform/host_common.h"
#include "platform/platform.h"

extern char** environ;

namespace demo::host {

namespace {
using Clock = std::chrono::steady_clock;
constexpr double FrameRate = 70.086;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* image = nullptr;    // 320x200, streaming
SDL_Texture* scaled = nullptr;   // integer multiple of 320x200, render target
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
std::vector<char> environment;

void toggleFullScreen() {
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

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
            else if (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) && !e.key.repeat)
                toggleFullScreen();
            break;
        case SDL_KEYUP:
            if (e.key.keysym.sym == SDLK_ESCAPE) keyboard.receive(129);
            break;
        default:
            break;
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
    scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 320 * factor,
                               200 * factor);
    if (scaled) SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
    scaledFactor = factor;
}

void show() {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        // 6-bit DAC values expanded to 8 bits.
        auto x = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
        colours[i] = 0xFF000000u | x(shownPalette[3 * i]) << 16 | x(shownPalette[3 * i + 1]) << 8 | x(shownPalette[3 * i + 2]);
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
    SDL_RenderPresent(renderer);
}

void openWindow() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tramolundevisca: cannot open a display: %s\n", SDL_GetError());
        terminate(1);
    }
    // SDL falls back to a driver without a screen when there is no display;
    // that is only wanted when asked for by name (tests use SDL_VIDEODRIVER=dummy).
    const char* chosen = SDL_GetCurrentVideoDriver();
    if (!SDL_getenv("SDL_VIDEODRIVER") && chosen &&
        (!std::strcmp(chosen, "offscreen") || !std::strcmp(chosen, "dummy"))) {
        std::fprintf(stderr, "tramolundevisca: no display found (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        terminate(1);
    }
    window = SDL_CreateWindow("Tramolundevisca", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) image = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (!window || !renderer || !image) {
        std::fprintf(stderr, "tramolundevisca: cannot open a window: %s\n", SDL_GetError());
        terminate(1);
    }
    SDL_SetTextureScaleMode(image, SDL_ScaleModeNearest);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    SDL_DisplayMode dm;
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    selfPaced = !(info.flags & SDL_RENDERER_PRESENTVSYNC) || driver == "dummy" || driver == "offscreen" ||
                SDL_GetCurrentDisplayMode(0, &dm) != 0 || dm.refresh_rate == 0;
    lastFrame = Clock::now();
}

void closeWindow() {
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
    pumpEvents();
    show();
    // The frame presented after this retrace goes with the DAC of this moment.
    std::memcpy(shownPalette, palette.values, sizeof shownPalette);
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / FrameRate));
    auto now = Clock::now();
    if (!selfPaced) {
        // Vsync that returns at once (variable-rate screens, some compositors)
        // would run the demo far too fast: fall back to pacing ourselves.
        if (now - lastFrame < std::chrono::milliseconds(4)) {
            if (++fastPresents > 8) selfPaced = true;
        } else {
            fastPresents = 0;
        }
    }
    if (selfPaced) {
        auto next = lastFrame + period;
        if (next > now) std::this_thread::sleep_until(next);
        now = Clock::now();
        lastFrame = now - lastFrame > 4 * period ? now : next;
    } else {
        lastFrame = now;
    }
}

void dacWriteIndex(uint8_t index) { palette.writeIndex(index); }
void dacWriteData(uint8_t value) { palette.writeData(value); }

uint8_t keyboardData() { return keyboard.read(); }

const char* environmentBlock() {
    if (environment.empty()) {
        std::vector<std::string> variables;
        for (char** e = environ; e && *e; ++e) variables.emplace_back(*e);
        environment = environmentWithSoundDefault(variables);
    }
    return environment.data();
}

void terminate(int status) { throw DemoExit{status}; }

}  // namespace demo::host
