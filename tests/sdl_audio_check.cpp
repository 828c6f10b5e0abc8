// The SDL back-end's sound, on SDL's file-writing audio driver and its dummy
// video driver: the audio it writes equals the song rendered straight to
// memory, sample for sample, and the position each frame reads is never ahead
// of the audio mixed so far nor behind it by more than the device's queue.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/memory.h"
#include "player/player.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

namespace demo {
namespace {

const std::string Dir = DEMO_BINARY_DIR "/sdl_audio_files";
const std::string DiskFile = Dir + "/device.raw";

struct Reading {
    int64_t heardFrames;               // the timer turned back into output frames
    uint64_t mixedBefore, mixedAfter;  // frames mixed just before and after the timer was read
};
std::vector<Reading> readings;
int framesLeft = 0;

// frameSync's timer, read between two looks at what the audio thread has mixed.
uint32_t timerBetweenLooks() {
    uint64_t before = playerFramesMixed();
    uint32_t timer = playerTimer();
    uint64_t after = playerFramesMixed();
    // timerTicks counts from (65536 + P) clocks after the start; P = 2983615/158.
    int64_t clocks = int64_t{static_cast<int32_t>(timer)} + 65536 + 2983615 / 158;
    readings.push_back({clocks * 48000 / 1193182, before, after});
    return timer;
}

void observe() {
    if (--framesLeft <= 0) shutDown();
}

TEST(SdlAudio, DeviceSoundEqualsTheRenderedSongAndThePositionFollowsIt) {
    mkdir(Dir.c_str(), 0777);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", DiskFile.c_str(), 1);
    framesLeft = 420;  // about six seconds at 70 Hz
    frameObserver = observe;
    timerSource = timerBetweenLooks;
    ASSERT_EQ(runDemo(), 0);
    frameObserver = nullptr;
    timerSource = playerTimer;

    // The heard position is behind what was mixed, by at most the queue.
    // The queue: the buffer being mixed, the one the device holds, and the one
    // SDL's driver thread keeps ahead of it (1024 frames each).
    constexpr int64_t Queue = 3 * 1024;
    ASSERT_GT(readings.size(), 100u);
    int64_t last = -1;
    for (size_t i = 5; i < readings.size(); ++i) {
        const Reading& r = readings[i];
        EXPECT_LE(r.heardFrames, static_cast<int64_t>(r.mixedAfter)) << "frame " << i;
        EXPECT_GE(r.heardFrames, static_cast<int64_t>(r.mixedBefore) - Queue) << "frame " << i;
        EXPECT_GE(r.heardFrames, last) << "the timer went backwards at frame " << i;
        last = r.heardFrames;
    }

    // The same song rendered straight to memory by tramotool.
    std::string module = Dir + "/song.mxm", wav = Dir + "/song.wav";
    std::string tool = DEMO_BINARY_DIR "/tramotool";
    ASSERT_EQ(std::system((tool + " dump module " + module + " && " + tool + " wav " + module + " " + wav).c_str()), 0);
    std::vector<int16_t> device, rendered;
    auto load = [](const std::string& path, size_t skip, std::vector<int16_t>& out) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::fseek(f, static_cast<long>(skip), SEEK_SET);
        int16_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 2, 4096, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    };
    load(DiskFile, 0, device);
    load(wav, 44, rendered);
    // Newer SDL's disk driver writes whole silent buffers of its own before
    // the first one it asks us for (SDL 2.32: one). Those alone are dropped:
    // the song's own first buffer is not silent, so that cannot hide a shift.
    constexpr size_t Buffer = 2 * 1024;  // one device buffer, stereo samples
    auto silent = [](const std::vector<int16_t>& v, size_t at) {
        return v.size() >= at + Buffer &&
               std::all_of(v.begin() + at, v.begin() + at + Buffer, [](int16_t x) { return x == 0; });
    };
    ASSERT_FALSE(silent(rendered, 0)) << "the song starts with a silent buffer: the device's cannot be told apart";
    size_t lead = 0;
    while (silent(device, lead)) lead += Buffer;
    device.erase(device.begin(), device.begin() + static_cast<long>(lead));
    ASSERT_GT(device.size(), 2u * 48000 * 4);
    size_t n = std::min(device.size(), rendered.size());
    size_t firstDifference = n;
    for (size_t i = 0; i < n; ++i)
        if (device[i] != rendered[i]) {
            firstDifference = i;
            break;
        }
    EXPECT_EQ(firstDifference, n) << "the device's sound differs from the rendered song at frame "
                                  << firstDifference / 2;
}

}  // namespace
}  // namespace demo
