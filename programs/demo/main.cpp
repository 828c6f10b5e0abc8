// The demo: tramolundevisca [OPTIONS]. Exit status 0 at the end and on
// Escape, 1 when the program cannot run at all (no display, no memory, a
// damaged embedded module), 2 for a usage error or a file of the user's that
// will not do. --help, --version and usage errors never open a display or a
// sound device; the user's files are checked before either opens.
#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "content/picture.h"
#include "hosts/sdl/sdl_host.h"
#include "media/folders.h"
#include "media/image.h"
#include "media/scale.h"
#include "media/user_content.h"
#include "programs/common/options.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

namespace {

constexpr const char* Usage =
    "usage: tramolundevisca [-h] [--version] [-f] [--window WxH] [--mute] [--volume 0-100] "
    "[--vsync on|off|auto] [--module FILE] [--picture FILE] [--picture-fit crop|pad] [--frame-log FILE]";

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
  --module FILE         play this module (XM, or as tramotool pack writes it)
                        instead of the demo's own song; the scenes follow it
  --picture FILE        show this PNG, JPEG or PGM (any size, made grey) in
                        the picture scenes
  --picture-fit crop|pad
                        crop (default): fill the picture's area with the
                        middle of it; pad: show all of it, white around
  --frame-log FILE      write one line per frame shown:
                        index=I t=SECONDS frame=F ticks=T order=O row=R

Keys:
  Escape                end the demo (closing the window does too)
  P, Pause              pause and resume picture and sound together
  F11, Alt+Enter        toggle full screen
  F12                   save the frame on screen as a 1600x1200 PNG in the
                        pictures folder ($XDG_PICTURES_DIR, else the one
                        user-dirs.dirs names, else the current folder)
)";

using demo::options::parseInteger;
using demo::options::UsageError;

// F12: the frame on screen at 1600x1200, each pixel a 5x6 block, as the next
// free tramolundevisca-NNNN.png in the user's pictures folder.
void saveScreenshot(const uint8_t* pixels, const uint8_t* dac6) {
    std::string folder = demo::tools::picturesFolder();
    std::string path;
    for (int n = 1; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/tramolundevisca-%04d.png", n);
        struct stat st;
        if (stat((folder + name).c_str(), &st) != 0) {
            path = folder + name;
            break;
        }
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

std::FILE* frameLog = nullptr;
long framesLogged = 0;

void logFrame() {
    std::fprintf(frameLog, "index=%ld t=%.6f frame=%u ticks=%d order=%u row=%u\n", framesLogged++,
                 demo::sdl::presentSeconds(), demo::frameCounter, demo::timerTicks, demo::musicOrder, demo::musicRow);
}

}  // namespace

int main(int argc, char** argv) {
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
    if (frameLog) frameObserver = logFrame;

    options.screenshot = saveScreenshot;
    sdl::configure(options);
    int status = runDemo();
    SDL_Quit();
    if (frameLog && std::fclose(frameLog) != 0) {
        std::fprintf(stderr, "tramolundevisca: cannot write %s: %s\n", frameLogPath.c_str(), std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}
