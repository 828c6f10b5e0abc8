// tramotool pack / unpack / wav / play: modules in and out of the embedded
// format, rendered by our player to a WAV file or played on the sound device.
//
// wav and play drive the player through its own interface (playerLoad with a
// work block of this file, playerStart, then playerMix a block at a time: into
// memory for wav, into the device's buffer for play), and take each row's
// start from the player's row hook, so the row log is exact to the sample.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "hosts/sdl/sdl_sound.h"
#include "media/image.h"
#include "media/user_content.h"
#include "media/wav.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "player/format.h"
#include "player/pack.h"
#include "player/player.h"
#include "player/xm.h"
#include "programs/tramotool/command.h"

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

// Any module file as embedded-format bytes: XM is packed, the embedded format
// is checked as the player checks it.
std::vector<uint8_t> embeddedModule(const char* command, const std::string& path) {
    std::vector<uint8_t> module;
    std::string error;
    std::vector<std::string> warnings;
    if (!loadModuleFile(path, module, error, warnings)) throw UsageError(error);
    printWarnings(command, path, warnings);
    return module;
}

// A name from a file, fit for one line of a message: other bytes as '?'.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return text;
}

// The two file names of pack and unpack; they take no option.
std::pair<std::string, std::string> inAndOut(const Args& args) {
    std::vector<std::string> words;
    Reader r(args);
    while (r.next()) {
        if (r.isOption()) throw UsageError("unknown option '" + r.word() + "'");
        words.push_back(r.word());
    }
    if (words.size() != 2) throw WrongUsage();
    return {words[0], words[1]};
}

int packCommand(const Args& args) {
    auto [in, out] = inAndOut(args);
    std::vector<uint8_t> bytes = readOrFail(in);
    xm::ReadResult r = xm::readXm(bytes);
    if (!r) throw UsageError(in + ": " + r.error);
    mxm::PackResult p = mxm::pack(*r.module);
    if (!p) throw UsageError(in + ": " + p.error);
    printWarnings("pack", in, p.warnings);
    // The packed format has no field for the names; unpack writes its own tracker name.
    std::vector<std::string> names;
    if (!r.module->name.empty()) names.push_back("the song's name '" + printable(r.module->name) + "'");
    if (!r.module->tracker.empty() && !r.module->tracker.starts_with("tramotool"))
        names.push_back("the tracker's name '" + printable(r.module->tracker) + "'");
    if (!names.empty())
        printWarnings("pack", in,
                      {(names.size() == 2 ? names[0] + " and " + names[1] : names[0]) +
                       " not kept: the packed format has no place for " + (names.size() == 2 ? "them" : "it")});
    writeOrFail(out, p.bytes);
    return 0;
}

int unpackCommand(const Args& args) {
    auto [in, out] = inAndOut(args);
    std::vector<uint8_t> bytes = readOrFail(in);
    if (xm::isXm(bytes.data(), bytes.size()))
        throw UsageError(in + ": already an XM module (unpack reads what tramotool pack writes)");
    mxm::UnpackResult u = mxm::unpack(bytes.data(), bytes.size());
    if (!u) throw UsageError(in + ": " + u.error);
    printWarnings("unpack", in, u.warnings);
    writeOrFail(out, xm::writeXm(*u.module));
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
        if (at)
            mxm::forEachStoredEvent(m, size, at, [&](const mxm::StoredEvent& e) {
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

// ---- wav and play: the song mixed in blocks straight from playerMix ----
//
// The player runs on the headless back-end only for its audio rate; the
// tools call playerMix themselves, a block at a time, and take each row's
// start from the player's own record (its row hook), exact to the sample.

struct RowStart {
    uint16_t position;  // order << 8 | row
    uint64_t frame;     // first output frame of the row
};
std::vector<RowStart> rowStarts;  // filled by the hook, on the thread that mixes
void recordRow(uint8_t order, uint8_t row, uint64_t frame) {
    rowStarts.push_back({static_cast<uint16_t>(order << 8 | row), frame});
}

// Row starts as the song plays them: a row repeated in place (pattern delay)
// counts once, and the song ends at the first row it would start over on.
struct RowFollower {
    SongEnd end;
    size_t seen = 0;  // entries of rowStarts looked at
    int last = -1;    // the position of the row playing
    bool ended = false;
    uint64_t endFrame = 0;
    // Calls f(row) for each new row start up to the end.
    template <class F>
    void follow(F&& f) {
        for (; seen < rowStarts.size() && !ended; ++seen) {
            const RowStart& r = rowStarts[seen];
            if (r.position == last) continue;
            last = r.position;
            if (end.repeats(r.position)) {
                ended = true;
                endFrame = r.frame;
                break;
            }
            f(r);
        }
    }
};

PlayerInterpolation parseInterpolation(const std::string& word) {
    if (word == "none") return PlayerInterpolation::None;
    if (word == "linear") return PlayerInterpolation::Linear;
    if (word == "cubic") return PlayerInterpolation::Cubic;
    throw UsageError("--interpolation must be none, linear or cubic, not '" + word + "'");
}

// Loads and starts the module at `rate` frames a second, recording row starts.
void startPlayer(std::vector<uint8_t>& module, uint32_t rate, PlayerInterpolation interpolation) {
    headless::Settings s;
    s.audioRate = rate;
    s.renderAudio = false;  // the tools mix for themselves
    headless::configure(s);
    PlayerWorkBlock = workBlock;  // the player's state, outside any demo memory plan
    if (!playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240))
        throw UsageError("the player refused the module");
    rowStarts.clear();
    playerSetRowHook(recordRow);
    playerSetInterpolation(interpolation);
    playerStart(0);
}

void stopPlayer() {
    playerStop();
    playerSetRowHook(nullptr);
    playerSetInterpolation(PlayerInterpolation::Cubic);
}

constexpr uint32_t WavBlock = 8192;  // frames mixed per call

// The WAV file written as the song is mixed: OUT.partial until complete, then
// renamed to OUT, so a run that fails leaves no partial file behind.
class WavWriter {
public:
    WavWriter(const std::string& path, uint32_t rate) : path_(path), temp_(path + ".partial"), rate_(rate) {
        file_ = std::fopen(temp_.c_str(), "wb");
        if (!file_) fail();
        put(std::vector<uint8_t>(44, 0).data(), 44);  // the header, written last
    }
    ~WavWriter() {
        if (!file_) return;
        std::fclose(file_);
        std::remove(temp_.c_str());
    }
    void write(const int16_t* stereo, uint64_t frames) {
        static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
        put(stereo, frames * 4);
        frames_ += frames;
    }
    void finish() {
        std::vector<uint8_t> header = wavHeader(frames_, rate_);
        if (std::fseek(file_, 0, SEEK_SET) != 0) fail();
        put(header.data(), header.size());
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0 || !os::replaceFile(temp_, path_)) {
            int saved = errno;
            std::remove(temp_.c_str());
            errno = saved;
            fail();
        }
    }

private:
    void put(const void* data, size_t bytes) {
        if (std::fwrite(data, 1, bytes, file_) != bytes) fail();
    }
    [[noreturn]] void fail() const { throwWriteFailure(path_); }
    std::string path_, temp_;
    uint32_t rate_;
    std::FILE* file_ = nullptr;
    uint64_t frames_ = 0;
};

int wavCommand(const Args& args) {
    std::string in, out, rowsPath;
    long rate = 48000;
    PlayerInterpolation interpolation = PlayerInterpolation::Cubic;
    Reader r(args);
    while (r.next()) {
        const std::string& a = r.word();
        auto value = [&]() -> const std::string& { return r.value(); };
        if (a == "--rate") rate = parseInteger(value(), "--rate", 8000, 192000);
        else if (a == "--rows") rowsPath = value();
        else if (a == "--interpolation") interpolation = parseInterpolation(value());
        else if (r.isOption()) throw UsageError("unknown option '" + a + "'");
        else if (in.empty()) in = a;
        else if (out.empty()) out = a;
        else throw WrongUsage();
    }
    if (out.empty()) throw WrongUsage();
    std::vector<uint8_t> module = embeddedModule("wav", in);
    startPlayer(module, static_cast<uint32_t>(rate), interpolation);

    std::string log;
    RowFollower rows;
    rows.end.module = &module;
    WavWriter wav(out, static_cast<uint32_t>(rate));
    std::vector<int16_t> block(2 * WavBlock);
    const uint64_t limit = uint64_t{MaxSeconds} * static_cast<uint64_t>(rate);
    uint64_t frames = 0;  // mixed and written
    auto logRow = [&](const RowStart& r) {
        char line[64];
        std::snprintf(line, sizeof line, "order=%u row=%u sample=%llu\n", r.position >> 8, r.position & 255,
                      static_cast<unsigned long long>(r.frame));
        log += line;
    };
    rows.follow(logRow);  // row 0, recorded at the start
    while (!rows.ended && frames < limit) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(WavBlock, limit - frames));
        playerMix(block.data(), n);
        rows.follow(logRow);
        if (rows.ended) n = static_cast<uint32_t>(rows.endFrame - frames);  // up to the row where it would start over
        wav.write(block.data(), n);
        frames += n;
    }
    stopPlayer();
    if (!rows.ended) std::fprintf(stderr, "warning: the song does not end; cut after %u seconds\n", MaxSeconds);
    if (!rowsPath.empty()) writeOrFail(rowsPath, std::vector<uint8_t>(log.begin(), log.end()));
    wav.finish();
    return 0;
}

// ---- play: the sound device, fed by playerMix on its own thread ----

constexpr uint32_t PlayRate = 48000, PlayBuffer = 1024;
std::atomic<uint32_t> shownPosition{0};  // order << 8 | row, and bit 16 once the song would repeat
std::atomic<uint64_t> playedFrames{0};
uint64_t mixedFrames = 0;  // audio thread only
RowFollower playRows;      // audio thread only

// Audio thread: mixes the device's buffer; the row shown is the row at the
// end of what has been handed to the device.
void playFill(int16_t* out, uint32_t frames) {
    playerMix(out, frames);
    mixedFrames += frames;
    uint32_t shown = shownPosition.load() & 0xFFFF;
    playRows.follow([&](const RowStart& r) {
        if (r.frame < mixedFrames) shown = r.position;
    });
    if (playRows.ended) shown |= 1u << 16;
    shownPosition.store(shown);
    playedFrames.store(mixedFrames);
}

int playCommand(const Args& args) {
    std::string in;
    PlayerInterpolation interpolation = PlayerInterpolation::Cubic;
    Reader r(args);
    while (r.next()) {
        const std::string& a = r.word();
        if (a == "--interpolation") {
            interpolation = parseInterpolation(r.value());
        } else if (r.isOption()) {
            throw UsageError("unknown option '" + a + "'");
        } else if (in.empty()) {
            in = a;
        } else {
            throw WrongUsage();
        }
    }
    if (in.empty()) throw WrongUsage();
    std::vector<uint8_t> module = embeddedModule("play", in);
    playedFrames = 0;
    mixedFrames = 0;
    playRows = RowFollower{};
    playRows.end.module = &module;
    shownPosition = 0;
    startPlayer(module, PlayRate, interpolation);
    playRows.follow([](const RowStart&) {});  // row 0, before any sound
    sdl::SoundDevice device;
    std::string failure;
    if (!sdl::openSound(device, PlayRate, PlayBuffer, playFill, failure)) {
        stopPlayer();
        throw RunError("cannot open the sound device: " + (failure.empty() ? "no reason given" : failure));
    }
    // Ctrl+C and SIGTERM stop the playing loop (which then restores the
    // terminal and closes the device) instead of killing the process mid-way.
    os::StopRequests stop;
    bool lost = false;  // the device stopped of its own accord (unplugged, its server gone)
    {
        os::RawKeys terminal;
        sdl::pauseSound(device, false);
        std::fprintf(stderr, "playing %s (q, Escape or Ctrl+C ends)\n", in.c_str());
        for (;;) {
            if (stop.stopRequest()) break;
            uint32_t shown = shownPosition.load();
            double seconds = static_cast<double>(playedFrames.load()) / PlayRate;
            std::fprintf(stderr, "\rorder %3u  row %3u  time %2d:%04.1f ", (shown >> 8) & 255, shown & 255,
                         static_cast<int>(seconds / 60), seconds - 60 * static_cast<int>(seconds / 60));
            if (shown >> 16) break;
            if ((lost = sdl::soundStopped(device))) break;
            if (terminal.active()) {
                int key = terminal.next();
                if (key == 'q' || key == 'Q' || key == 27) break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::fprintf(stderr, "\n");
    }
    sdl::closeSound(device);
    stopPlayer();
    if (lost) {
        std::fprintf(stderr, "tramotool play: %s: the sound device went away\n", in.c_str());
        return 1;
    }
    if (stop.stopRequest()) {
        std::fprintf(stderr, "stopped by %s\n", stop.stopRequest());
        return stop.stopStatus();  // as a shell reports a program a signal ended
    }
    return 0;
}

Register packReg({"pack", "IN.xm OUT",
                  "Packs an XM module into the demo's own module format (what --module also\n"
                  "takes). What that format cannot hold is dropped with a warning.\n",
                  packCommand});
Register unpackReg({"unpack", "IN OUT.xm", "Turns a packed module back into an XM module.\n", unpackCommand});
Register wavReg({"wav", "FILE OUT.wav [--rate HZ] [--rows LOG] [--interpolation none|linear|cubic]",
                 "Renders a module (XM or packed) with the demo's player to a 16-bit stereo WAV\n"
                 "file, up to where the song would start over.\n\n"
                 "Options:\n"
                 "  --rate HZ             the sample rate, 8000 to 192000 (default 48000)\n"
                 "  --rows LOG            one line per row start: order=O row=R sample=N\n"
                 "  --interpolation none|linear|cubic\n"
                 "                        how samples are read between their points (default cubic)\n",
                 wavCommand});
Register playReg({"play", "FILE [--interpolation none|linear|cubic]",
                  "Plays a module (XM or packed) on the sound device with the demo's player,\n"
                  "showing order, row and time. q, Escape or Ctrl+C ends.\n\n"
                  "Options:\n"
                  "  --interpolation none|linear|cubic\n"
                  "                        how samples are read between their points (default cubic)\n",
                  playCommand});

}  // namespace
}  // namespace demo::tools
