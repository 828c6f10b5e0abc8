// The demo: tramolundevisca [OPTIONS]. Exit status 0 at the end and on
// Escape, 1 when the program cannot run at all (no display, no memory, a
// damaged embedded module), 2 for a usage error or a file of the user's that
// will not do. --help, --version and usage errors never open a display or a
// sound device; the user's files are checked before either opens.
#include <SDL.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded.h"
#include "content/picture.h"
#include "hosts/sdl/sdl_host.h"
#include "media/folders.h"
#include "media/image.h"
#include "media/scale.h"
#include "media/user_content.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "programs/common/options.h"
#include "programs/demo/viewer.h"
#include "runtime/clock.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

namespace {

constexpr const char* Usage =
    "usage: tramolundevisca [-h] [--version] [-f] [--window WxH] [--mute] [--volume 0-100] "
    "[--vsync on|off|auto] [--start TIME|M:SS|scene:N] [--loop] [--module FILE] [--picture FILE] "
    "[--picture-fit crop|pad] [--frame-log FILE]";

constexpr const char* Help = R"(Tramolundevisca: a real-time audio-visual demo.

Options:
  -h, --help            show this help and exit
  --version             show the version and exit
  -f, --fullscreen      start in full screen
  --window WxH          the window's size in pixels (default 960x720)
  --mute                no music (the song still sets the pace)
  --volume N            the music's level, 0 to 100 percent (default 100)
  --vsync on|off|auto   on: the display's vsync; off: our own 70.086 Hz pace;
                        auto (default): vsync where the display refreshes at
                        70 Hz or more, our own pace elsewhere
  --start TIME          begin at that moment: seconds (90, 12.5), minutes and
                        seconds (1:30), or scene:N (the start of scene N, 1-19)
  --loop                play again from the start at the end instead of ending
  --module FILE         play this module (XM, or as tramotool pack writes it)
                        instead of the demo's own song; the scenes follow it
  --picture FILE        show this PNG, JPEG or PGM (any size, made grey) in
                        the picture scenes
  --picture-fit crop|pad
                        crop (default): fill the picture's area with the
                        middle of it; pad: show all of it, white around
  --frame-log FILE      write one line per frame shown:
                        index=I t=SECONDS frame=F ticks=T order=O row=R song=S
                        (I the frame's index in the whole demo, S its time in it)

Keys:
  Escape                end the demo (closing the window does too)
  Space, P, Pause       pause and resume picture and sound together
  Left, Right           5 seconds back, 5 seconds on
  PageUp, [             the start of this scene (of the one before, near it)
  PageDown, ]           the start of the next scene
  Home                  start again from the beginning
  Up, Down              the music 10 % louder, quieter
  M                     mute and unmute the music
  F11, Alt+Enter        toggle full screen
  F12                   save the frame on screen as a 1600x1200 PNG in the
                        pictures folder (on Windows Pictures; on Linux
                        $XDG_PICTURES_DIR, else the one user-dirs.dirs
                        names), else the current folder
)";

using demo::options::parseInteger;
using demo::options::UsageError;

// F12: the frame on screen at 1600x1200, each pixel a 5x6 block, as the next
// free tramolundevisca-NNNN.png in the user's pictures folder.
void writeScreenshot(const uint8_t* pixels, const uint8_t* dac6) {
    const std::string folder = demo::tools::picturesFolder();
    std::string path;
    for (int n = 1; n < 10000 && path.empty(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "tramolundevisca-%04d.png", n);
        std::string candidate = demo::os::joinPath(folder, name);
        if (!demo::os::exists(candidate)) path = candidate;
    }
    if (path.empty()) {
        std::fprintf(stderr, "tramolundevisca: no free screenshot name left in %s\n", folder.c_str());
        return;
    }
    demo::tools::RgbImage shown = demo::tools::fromIndexed(pixels, 320, 200, dac6);
    errno = 0;
    if (demo::tools::writePng(path, demo::tools::scaleImage(shown, 1600, 1200)))
        std::fprintf(stderr, "tramolundevisca: screenshot %s\n", path.c_str());
    else
        std::fprintf(stderr, "tramolundevisca: cannot write %s: %s\n", path.c_str(),
                     errno ? std::strerror(errno) : "PNG encoding failed");
}

// The screenshots asked for, written one after another on a thread of their
// own: scaling and encoding a 1600x1200 PNG takes longer than a frame, and
// the frame thread must not miss its retrace for it. finish() writes what is
// still waiting before the program ends.
class ScreenshotWriter {
public:
    // On the frame thread, inside waitRetrace: copies the frame and returns.
    void ask(const uint8_t* pixels, const uint8_t* dac6) {
        Shot shot;
        std::memcpy(shot.pixels, pixels, sizeof shot.pixels);
        std::memcpy(shot.dac6, dac6, sizeof shot.dac6);
        std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back(shot);
        if (!worker.joinable()) worker = std::thread([this] { run(); });
        wake.notify_one();
    }
    ~ScreenshotWriter() { finish(); }
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
            wake.notify_one();
        }
        if (worker.joinable()) worker.join();
    }

private:
    struct Shot {
        uint8_t pixels[64000];
        uint8_t dac6[768];
    };
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return ending || !waiting.empty(); });
            if (waiting.empty()) return;  // ending, nothing left
            Shot shot = waiting.front();
            waiting.pop_front();
            lock.unlock();
            writeScreenshot(shot.pixels, shot.dac6);
            lock.lock();
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Shot> waiting;
    bool ending = false;
    std::thread worker;
};
ScreenshotWriter screenshots;
void saveScreenshot(const uint8_t* pixels, const uint8_t* dac6) { screenshots.ask(pixels, dac6); }

std::FILE* frameLog = nullptr;

void frameShown() {
    if (frameLog)
        std::fprintf(frameLog, "index=%ld t=%.6f frame=%u ticks=%d order=%u row=%u song=%.6f\n", demo::shownFrame(),
                     demo::sdl::presentSeconds(), demo::frameCounter, demo::timerTicks, demo::musicOrder,
                     demo::musicRow, static_cast<double>(demo::shownClock()) / demo::host::PitRate);
    if (frameLog) std::fflush(frameLog);  // whole lines, and the frame before a pause, for whoever follows the log
    demo::viewer::frameShown();
}

}  // namespace

static int run(int argc, char** argv) {
    using namespace demo;
    sdl::Options options;
    std::string modulePath, picturePath, frameLogPath;
    tools::PictureFit fit = tools::PictureFit::Crop;
    try {
        options::Reader r(argc, argv);
        while (r.next()) {
            const std::string& a = r.word();
            auto value = [&]() -> std::string { return r.value(); };
            if (a == "-h" || a == "--help") {
                std::fputs(Help, stdout);
                return 0;
            } else if (a == "--version") {
                std::printf("tramolundevisca %s\n", DEMO_VERSION);
                return 0;
            } else if (a == "-f" || a == "--fullscreen") {
                options.fullscreen = true;
            } else if (a == "--window") {
                std::string v = value();
                size_t x = v.find('x');
                if (x == std::string::npos) throw UsageError("--window must be WIDTHxHEIGHT, not '" + v + "'");
                options.windowWidth = static_cast<int>(parseInteger(v.substr(0, x), "--window's width", 64, 16384));
                options.windowHeight = static_cast<int>(parseInteger(v.substr(x + 1), "--window's height", 40, 16384));
            } else if (a == "--mute") {
                options.mute = true;
            } else if (a == "--volume") {
                options.volume = static_cast<int>(parseInteger(value(), "--volume", 0, 100));
            } else if (a == "--vsync") {
                std::string v = value();
                if (v == "on") options.vsync = sdl::Vsync::On;
                else if (v == "off") options.vsync = sdl::Vsync::Off;
                else if (v == "auto") options.vsync = sdl::Vsync::Auto;
                else throw UsageError("--vsync must be on, off or auto, not '" + v + "'");
            } else if (a == "--module") {
                modulePath = value();
            } else if (a == "--picture") {
                picturePath = value();
            } else if (a == "--picture-fit") {
                std::string v = value();
                if (!tools::parsePictureFit(v, fit))
                    throw UsageError("--picture-fit must be crop or pad, not '" + v + "'");
            } else if (a == "--frame-log") {
                frameLogPath = value();
            } else if (a == "--start") {
                SeekTarget start;
                std::string why;
                if (!parseSeekTarget(value(), start, why)) throw UsageError("--start: " + why);
                seekTo(start);
            } else if (a == "--loop") {
                seekLoop = true;
            } else {
                throw UsageError("unknown option '" + a + "'");
            }
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tramolundevisca: %s; %s\n", e.what(), Usage);
        return 2;
    }

    // The user's files, before any window or device opens.
    std::vector<uint8_t> module, picture;
    std::string error;
    std::vector<std::string> warnings;
    if (!modulePath.empty() && !tools::loadModuleFile(modulePath, module, error, warnings)) {
        std::fprintf(stderr, "tramolundevisca: %s\n", error.c_str());
        return 2;
    }
    std::string pictureSummary;
    if (!picturePath.empty() && !tools::loadPictureFile(picturePath, fit, picture, pictureSummary, error)) {
        std::fprintf(stderr, "tramolundevisca: %s\n", error.c_str());
        return 2;
    }
    if (!frameLogPath.empty() && !(frameLog = std::fopen(frameLogPath.c_str(), "w"))) {
        std::fprintf(stderr, "tramolundevisca: cannot write %s: %s\n", frameLogPath.c_str(), std::strerror(errno));
        return 2;
    }
    for (const std::string& w : warnings)
        std::fprintf(stderr, "tramolundevisca: %s: warning: %s\n", modulePath.c_str(), w.c_str());
    if (!module.empty()) {
        std::fprintf(stderr, "tramolundevisca: %s: %s\n", modulePath.c_str(),
                     songPlan(module.data(), static_cast<uint32_t>(module.size())).c_str());
        SongModule = module.data();
        SongModuleSize = static_cast<uint32_t>(module.size());
    }
    if (!picture.empty()) {
        std::fprintf(stderr, "tramolundevisca: %s: %s\n", picturePath.c_str(), pictureSummary.c_str());
        PictureSource = picture.data();
    }
    frameObserver = frameShown;

    options.screenshot = saveScreenshot;
    options.onKey = viewer::onKey;
    sdl::configure(options);
    int status = runDemo();
    screenshots.finish();
    SDL_Quit();
    if (frameLog && std::fclose(frameLog) != 0) {
        std::fprintf(stderr, "tramolundevisca: cannot write %s: %s\n", frameLogPath.c_str(), std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}

// On Windows the demo is a window program: its messages go to the console it
// was started from, or (started without one) a failure's line to a message box.
int main(int argc, char** argv) {
    demo::os::attachConsole();
    return demo::os::finishConsole(run(argc, argv), "Tramolundevisca");
}
