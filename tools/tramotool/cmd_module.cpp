// tramotool pack / unpack / wav / play: modules in and out of the embedded
// format, rendered by our player to a WAV file or played on the sound device.
//
// wav and play drive the player through its own interface (playerLoad with a
// work block of this file, playerStart, playerMix, playerPosition) on the
// headless back-end: the virtual display runs at one retrace per output
// sample frame (wav) or per device buffer (play), so the position read after
// each retrace is the position heard at that sample.
#include <SDL.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "base/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "player/format.h"
#include "player/pack.h"
#include "player/player.h"
#include "player/xm.h"
#include "tools/common/image.h"
#include "tools/common/wav.h"
#include "tools/tramotool/command.h"

namespace demo::tools {

namespace {

constexpr uint32_t WorkBlockSize = 16384;
constexpr uint32_t MaxSeconds = 20 * 60;  // a song that never repeats is cut here
alignas(64) uint8_t workBlock[WorkBlockSize];

std::vector<uint8_t> readOrFail(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

void printWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
}

// Any module file as embedded-format bytes: XM is packed, the embedded format
// is checked as the player checks it.
std::vector<uint8_t> embeddedModule(const std::string& path) {
    std::vector<uint8_t> bytes = readOrFail(path);
    if (xm::isXm(bytes.data(), bytes.size())) {
        xm::ReadResult r = xm::readXm(bytes);
        if (!r) throw UsageError(path + ": " + r.error);
        mxm::PackResult p = mxm::pack(*r.module);
        if (!p) throw UsageError(path + ": " + p.error);
        printWarnings(p.warnings);
        return p.bytes;
    }
    if (!mxm::isMxm(bytes.data(), bytes.size()))
        throw UsageError(path + ": neither an XM module nor an embedded module");
    if (bytes.size() > 0xFFFFFFFFu || !mxm::validate(bytes.data(), static_cast<uint32_t>(bytes.size())))
        throw UsageError(path + ": damaged embedded module");
    return bytes;
}

int packCommand(const Args& args) {
    if (args.size() != 2) throw UsageError("usage: tramotool pack IN.xm OUT");
    std::vector<uint8_t> bytes = readOrFail(args[0]);
    xm::ReadResult r = xm::readXm(bytes);
    if (!r) throw UsageError(args[0] + ": " + r.error);
    mxm::PackResult p = mxm::pack(*r.module);
    if (!p) throw UsageError(args[0] + ": " + p.error);
    printWarnings(p.warnings);
    writeOrFail(args[1], p.bytes);
    return 0;
}

int unpackCommand(const Args& args) {
    if (args.size() != 2) throw UsageError("usage: tramotool unpack IN OUT.xm");
    std::vector<uint8_t> bytes = readOrFail(args[0]);
    mxm::UnpackResult u = mxm::unpack(bytes.data(), bytes.size());
    if (!u) throw UsageError(args[0] + ": " + u.error);
    printWarnings(u.warnings);
    writeOrFail(args[1], xm::writeXm(*u.module));
    return 0;
}

// Tells when the song would start over: a row start at a position already
// heard, except while a pattern loop replays rows (from a row that ended a
// loop, E6x with x > 0, back within its order, up to that row again).
struct SongEnd {
    const std::vector<uint8_t>* module = nullptr;
    std::set<uint16_t> heard;
    int previous = -1;
    int loopOrder = -1, loopEnd = -1;  // the loop being replayed: order and its last row

    bool endsPatternLoop(uint16_t position) const {
        const uint8_t* m = module->data();
        uint32_t size = static_cast<uint32_t>(module->size());
        mxm::PatternView p = mxm::pattern(m, size, static_cast<uint8_t>(position >> 8));
        uint32_t at = p.data;
        for (uint32_t r = 0; r < (position & 255u) && at; ++r) at = mxm::skipRow(m, size, at);
        bool loop = false;
        if (at) mxm::forEachStoredEvent(m, size, at, [&](const mxm::StoredEvent& e) {
                if (e.effect == mxm::EffectExtended + 6 && (e.param & 15)) loop = true;
            });
        return loop;
    }
    bool repeats(uint16_t position) {
        int order = position >> 8, row = position & 255;
        if (previous >= 0 && (previous >> 8) == order && (previous & 255) >= row &&
            endsPatternLoop(static_cast<uint16_t>(previous))) {
            loopOrder = order;
            loopEnd = std::max(loopOrder == order ? loopEnd : -1, previous & 255);
        }
        if (order != loopOrder || row > loopEnd) loopOrder = loopEnd = -1;
        previous = position;
        bool replay = loopOrder >= 0;
        return !heard.insert(position).second && !replay;
    }
};

// Loads and starts the module on the headless back-end, `fps` retraces a second.
void startPlayer(std::vector<uint8_t>& module, uint32_t rate, double fps, bool renderAudio) {
    headless::Settings s;
    s.audioRate = rate;
    s.fps = fps;
    s.renderAudio = renderAudio;
    headless::configure(s);
    PlayerWorkBlock = workBlock;  // the player's state, outside any demo memory plan
    if (!playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240))
        throw UsageError("the player refused the module");
    playerStart(0);
}

int wavCommand(const Args& args) {
    std::string in, out, rowsPath;
    long rate = 48000;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--rate") rate = parseInteger(value(), "--rate", 8000, 192000);
        else if (a == "--rows") rowsPath = value();
        else if (!a.empty() && a[0] == '-') throw UsageError("unknown option '" + a + "'");
        else if (in.empty()) in = a;
        else if (out.empty()) out = a;
        else throw UsageError("usage: tramotool wav FILE OUT.wav [--rate HZ] [--rows LOG]");
    }
    if (out.empty()) throw UsageError("usage: tramotool wav FILE OUT.wav [--rate HZ] [--rows LOG]");
    std::vector<uint8_t> module = embeddedModule(in);
    startPlayer(module, static_cast<uint32_t>(rate), static_cast<double>(rate), true);

    std::string log;
    SongEnd end;
    end.module = &module;
    int logged = -1;                      // the position last written to the log
    uint16_t position = playerPosition();
    uint64_t rowStart = 0;                // output frame where the current row began
    const uint64_t limit = uint64_t{MaxSeconds} * static_cast<uint64_t>(rate);
    bool cut = false;
    for (;;) {
        if (position != logged) {
            if (end.repeats(position)) break;
            char line[64];
            std::snprintf(line, sizeof line, "order=%u row=%u sample=%llu\n", position >> 8, position & 255,
                          static_cast<unsigned long long>(rowStart));
            log += line;
            logged = position;
        }
        uint64_t before = headless::audioOut().size() / 2;
        if (before >= limit) {
            cut = true;
            break;
        }
        host::waitRetrace();
        uint16_t now = playerPosition();
        if (now != position) rowStart = before;
        position = now;
    }
    playerStop();
    std::vector<int16_t> audio = headless::audioOut();
    if (!cut) audio.resize(2 * rowStart);  // up to the row where it would start over
    else std::fprintf(stderr, "warning: the song does not end; cut after %u seconds\n", MaxSeconds);
    if (!rowsPath.empty()) writeOrFail(rowsPath, std::vector<uint8_t>(log.begin(), log.end()));
    writeOrFail(out, encodeWav(audio, static_cast<uint32_t>(rate)));
    return 0;
}

// ---- play: the SDL sound device, fed from the headless back-end ----

constexpr uint32_t PlayRate = 48000, PlayBuffer = 1024;
std::atomic<uint32_t> shownPosition{0};  // order << 8 | row, and bit 16 once the song would repeat
uint16_t lastPosition = 0;               // audio thread only
std::atomic<uint64_t> playedFrames{0};
size_t readCursor = 0;  // in stereo frames of headless::audioOut()
SongEnd playEnd;

// Audio thread: each retrace renders one device buffer's worth; the row
// shown is the row at the end of what has been handed to the device.
void playCallback(void*, Uint8* stream, int bytes) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    size_t frames = static_cast<size_t>(bytes) / 4;
    while (headless::audioOut().size() / 2 < readCursor + frames) {
        host::waitRetrace();
        uint16_t p = playerPosition();
        if (p == lastPosition) continue;
        lastPosition = p;
        shownPosition.store(p | (playEnd.repeats(p) ? 1u << 16 : 0) | (shownPosition.load() & 1u << 16));
    }
    std::memcpy(out, headless::audioOut().data() + 2 * readCursor, frames * 4);
    readCursor += frames;
    playedFrames.store(readCursor);
}

struct RawTerminal {
    termios saved{};
    bool active = false;
    RawTerminal() {
        if (!isatty(0) || tcgetattr(0, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;  // read waits at most 0.1 s
        active = tcsetattr(0, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active) tcsetattr(0, TCSANOW, &saved);
    }
};

int playCommand(const Args& args) {
    if (args.size() != 1) throw UsageError("usage: tramotool play FILE");
    std::vector<uint8_t> module = embeddedModule(args[0]);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) throw UsageError(std::string("no sound: ") + SDL_GetError());
    readCursor = 0;
    playedFrames = 0;
    playEnd = SongEnd{};
    playEnd.module = &module;
    shownPosition = 0;
    startPlayer(module, PlayRate, static_cast<double>(PlayRate) / PlayBuffer, true);
    lastPosition = playerPosition();
    playEnd.repeats(lastPosition);
    SDL_AudioSpec want{}, have{};
    want.freq = PlayRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = PlayBuffer;
    want.callback = playCallback;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        SDL_Quit();
        throw UsageError(std::string("cannot open the sound device: ") + SDL_GetError());
    }
    {
        RawTerminal terminal;
        SDL_PauseAudioDevice(device, 0);
        std::fprintf(stderr, "playing %s (q or Escape ends)\n", args[0].c_str());
        for (;;) {
            uint32_t shown = shownPosition.load();
            double seconds = static_cast<double>(playedFrames.load()) / PlayRate;
            std::fprintf(stderr, "\rorder %3u  row %3u  time %2d:%04.1f ", (shown >> 8) & 255, shown & 255,
                         static_cast<int>(seconds / 60), seconds - 60 * static_cast<int>(seconds / 60));
            if (shown >> 16) break;
            char key = 0;
            if (terminal.active) {
                if (read(0, &key, 1) == 1 && (key == 'q' || key == 'Q' || key == 27)) break;
            } else {
                SDL_Delay(100);
            }
        }
        std::fprintf(stderr, "\n");
    }
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    playerStop();
    return 0;
}

Register packReg({"pack", "IN.xm OUT", packCommand});
Register unpackReg({"unpack", "IN OUT.xm", unpackCommand});
Register wavReg({"wav", "FILE OUT.wav [--rate HZ] [--rows LOG]", wavCommand});
Register playReg({"play", "FILE", playCommand});

}  // namespace
}  // namespace demo::tools
