// Seeking, headless: every landing shows the uninterrupted run's frame at
// that index, the frames after it follow it exactly, and the sound after it
// is the whole run's from the landing frame's first sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "platform/host_common.h"
#include "runtime/clock.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

namespace demo {
namespace {

constexpr double PitRate = double(host::PitRate);

// tests/whole_run.hashes: the hash of every frame of the uninterrupted run.
std::vector<uint32_t> storedHashes() {
    std::vector<uint32_t> hashes;
    std::ifstream in(std::string(DEMO_SOURCE_DIR) + "/tests/whole_run.hashes");
    std::string line;
    while (std::getline(in, line)) {
        long index;
        unsigned hash;
        if (std::sscanf(line.c_str(), "index=%ld hash=%x", &index, &hash) != 2) continue;
        EXPECT_EQ(index, static_cast<long>(hashes.size()));
        hashes.push_back(hash);
    }
    return hashes;
}

uint32_t shownHash() { return host::frameHash(headless::video(), headless::dac()); }

// One run of the demo with `observe` called after every frame shown.
std::function<void()> observe;
int runWith(const headless::Settings& settings, std::function<void()> f) {
    headless::configure(settings);
    seekPlayIsVirtual = true;
    observe = std::move(f);
    frameObserver = [] { observe(); };
    int status = runDemo();
    frameObserver = nullptr;
    observe = nullptr;
    return status;
}

// The uninterrupted run, recorded once: each frame's step and clock reading,
// and the whole song as the run rendered it.
struct WholeRun {
    std::vector<int> step;
    std::vector<uint64_t> reading;
    std::vector<int16_t> sound;
};
const WholeRun& wholeRun() {
    static WholeRun run = [] {
        WholeRun r;
        headless::Settings s;
        s.renderAudio = true;
        runWith(s, [&] {
            EXPECT_EQ(shownFrame(), static_cast<long>(r.step.size()));
            r.step.push_back(timelineStep);
            r.reading.push_back(shownClock());
        });
        r.sound = headless::audioOut();
        return r;
    }();
    return run;
}

// The first sample of frame `index`'s sound in the whole run (stereo pairs).
size_t firstSample(long index) { return static_cast<size_t>(frameReading(index + 1)) * 48000 / host::PitRate; }

TEST(Seek, AFrameReadsTheTimerItWasDrawnWithCountedFromTheSongsStart) {
    const WholeRun& run = wholeRun();
    ASSERT_EQ(run.reading.size(), storedHashes().size());
    for (size_t i = 0; i < run.reading.size(); ++i) ASSERT_EQ(run.reading[i], frameReading(static_cast<long>(i))) << i;
    // frameAtTime: the first frame reading at or after the time.
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        uint64_t t = random() % (run.reading.back() + 1);
        long want = 0;
        while (run.reading[want] < t) ++want;
        ASSERT_EQ(frameAtTime(t), want) << "t=" << t;
    }
}

// Fifty jumps in one run, to random times, frames and scenes, forwards and
// back; each landing checked for its hash and the 35 frames after it, and
// the sound from the landing on against the whole run's.
TEST(Seek, FiftyRandomJumpsLandOnTheWholeRunsFramesAndSound) {
    const WholeRun& run = wholeRun();
    const std::vector<uint32_t> hashes = storedHashes();
    const long last = static_cast<long>(hashes.size()) - 1;
    std::mt19937 random(2026);

    struct Jump {
        SeekTarget target;
        long expect;  // the frame it must land on
    };
    auto nextJump = [&]() -> Jump {
        switch (random() % 3) {
        case 0: {
            double seconds = (random() % 140000) / 1000.0;
            SeekTarget t{SeekTarget::Time, static_cast<int64_t>(seconds * PitRate)};
            long want = 0;
            while (want < last && run.reading[want] < static_cast<uint64_t>(t.value)) ++want;
            return {t, want};
        }
        case 1: {
            int step = 1 + static_cast<int>(random() % TimelineSteps);
            long want = 0;
            while (run.step[want] != step) ++want;
            return {{SeekTarget::Scene, step}, want};
        }
        default: {
            long index = static_cast<long>(random() % (last - 40));
            return {{SeekTarget::Frame, index}, index};
        }
        }
    };

    int jumps = 0, forward = 0, back = 0;
    long checkUntil = -1;  // frames up to this one are checked against the stored hashes
    size_t soundAtJump = 0;
    Jump jump{};
    bool waiting = false;  // a jump asked for, not yet landed
    long frameBefore = 0;
    headless::Settings settings;
    settings.renderAudio = true;
    int status = runWith(settings, [&] {
        long index = shownFrame();
        const std::vector<int16_t>& sound = headless::audioOut();
        if (waiting) {
            waiting = false;
            ASSERT_EQ(index, jump.expect)
                << "jump " << jumps << " to kind " << int(jump.target.kind) << " value " << jump.target.value;
            (index > frameBefore ? forward : back) += 1;
            checkUntil = index + 35;
            // The sound from the landing frame on is the whole run's from its first sample.
            size_t from = firstSample(index);
            ASSERT_LE(from * 2 + (sound.size() - soundAtJump), run.sound.size());
            for (size_t i = soundAtJump; i < sound.size(); ++i)
                ASSERT_EQ(sound[i], run.sound[from * 2 + (i - soundAtJump)])
                    << "jump " << jumps << " to frame " << index << ": sample " << (i - soundAtJump) / 2;
        }
        if (index <= checkUntil) {
            ASSERT_EQ(shownHash(), hashes[index])
                << "jump " << jumps << ": frame " << index << ", step " << timelineStep;
            if (index < checkUntil) return;
            // The last checked frame's sound too: everything since the landing.
            size_t from = firstSample(jump.expect);
            for (size_t i = soundAtJump; i < sound.size(); ++i)
                ASSERT_EQ(sound[i], run.sound[from * 2 + (i - soundAtJump)]) << "jump " << jumps;
        }
        if (jumps == 50) shutDown();
        jump = nextJump();
        ++jumps;
        waiting = true;
        frameBefore = index;
        soundAtJump = sound.size();
        seekTo(jump.target);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(jumps, 50);
    EXPECT_GT(forward, 10);
    EXPECT_GT(back, 10);
    SeekStats stats = seekStats();
    EXPECT_EQ(stats.seeks, 50);
    EXPECT_LE(stats.snapshotBytes, seekSnapshotBudget);
    std::printf("seek: %d snapshots, %.1f MB; last jump %.1f ms from step %d\n", stats.snapshots,
                stats.snapshotBytes / 1048576.0, stats.lastMs, stats.fromStep);
}

// A start point set before the run, a jump past the end, and a budget so
// small that snapshots must go: all still land exactly.
TEST(Seek, StartPointsTheEndAndASmallBudget) {
    const std::vector<uint32_t> hashes = storedHashes();
    const long last = static_cast<long>(hashes.size()) - 1;
    struct Case {
        const char* what;
        SeekTarget start;
        long expect;
    } cases[] = {
        {"frame 0", {SeekTarget::Frame, 0}, 0},
        {"a time at 0", {SeekTarget::Time, 0}, 0},
        {"the start-up frame", {SeekTarget::Frame, 1}, 1},
        {"scene 1", {SeekTarget::Scene, 1}, -1},
        {"past the end", {SeekTarget::Time, static_cast<int64_t>(600 * PitRate)}, last},
        {"the last frame", {SeekTarget::Frame, last}, last},
    };
    for (const Case& c : cases) {
        long first = -1;
        int shown = 0;
        seekTo(c.start);
        int status = runWith({}, [&] {
            if (first < 0) first = shownFrame();
            ASSERT_EQ(shownHash(), hashes[shownFrame()]) << c.what << ": frame " << shownFrame();
            if (++shown == 5) shutDown();
        });
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_EQ(first, c.expect >= 0 ? c.expect : sceneStartFrame(1)) << c.what;
    }

    // Back and forth over the whole demo with room for a few snapshots only.
    uint64_t budget = seekSnapshotBudget;
    seekSnapshotBudget = 6u << 20;
    int jumps = 0;
    long want = -1;
    std::mt19937 random(5);
    int status = runWith({}, [&] {
        if (want >= 0) {
            ASSERT_EQ(shownFrame(), want);
            ASSERT_EQ(shownHash(), hashes[want]);
            EXPECT_LE(seekStats().snapshotBytes, seekSnapshotBudget);
            EXPECT_LT(seekStats().snapshots, TimelineSteps);
        }
        if (++jumps > 12) shutDown();
        want = static_cast<long>(random() % last);
        seekToFrame(want);
    });
    seekSnapshotBudget = budget;
    EXPECT_EQ(status, 0);
}

// A jump asked for on the last frame goes where it was asked to, not to the end.
TEST(Seek, AJumpFromTheLastFrameIsTaken) {
    const std::vector<uint32_t> hashes = storedHashes();
    const long last = static_cast<long>(hashes.size()) - 1;
    std::vector<long> shown;
    seekToFrame(last);
    int status = runWith({}, [&] {
        shown.push_back(shownFrame());
        ASSERT_EQ(shownHash(), hashes[shownFrame()]);
        if (shown.size() == 1) seekToFrame(500);
        if (shown.size() == 3) shutDown();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, (std::vector<long>{last, 500, 501}));
}

// With --loop's setting the demo starts again at the end, on frame 0's state.
TEST(Seek, LoopStartsAgainFromTheFirstFrame) {
    const std::vector<uint32_t> hashes = storedHashes();
    const long last = static_cast<long>(hashes.size()) - 1;
    seekLoop = true;
    long previous = -1;
    int wraps = 0;
    seekToFrame(last - 3);
    int status = runWith({}, [&] {
        long index = shownFrame();
        if (index < previous) ++wraps;
        previous = index;
        ASSERT_EQ(shownHash(), hashes[index]) << "frame " << index;
        if (wraps == 1 && index == 40) shutDown();
    });
    seekLoop = false;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(wraps, 1);
}

TEST(Seek, ParsesTimesAndScenes) {
    struct Case {
        const char* text;
        bool ok;
        SeekTarget::Kind kind;
        int64_t value;
    } cases[] = {
        {"0", true, SeekTarget::Time, 0},
        {"90", true, SeekTarget::Time, 90 * int64_t(host::PitRate)},
        {"1.5", true, SeekTarget::Time, 1789773},
        {"1:30", true, SeekTarget::Time, 90 * int64_t(host::PitRate)},
        {"2:05.5", true, SeekTarget::Time, static_cast<int64_t>(125.5 * PitRate)},
        {"scene:1", true, SeekTarget::Scene, 1},
        {"scene:19", true, SeekTarget::Scene, 19},
        {"scene:0", false, SeekTarget::Time, 0},
        {"scene:20", false, SeekTarget::Time, 0},
        {"scene:", false, SeekTarget::Time, 0},
        {"-1", false, SeekTarget::Time, 0},
        {"1:75", false, SeekTarget::Time, 0},
        {"1:5", false, SeekTarget::Time, 0},
        {"abc", false, SeekTarget::Time, 0},
        {"", false, SeekTarget::Time, 0},
        {"1e3", false, SeekTarget::Time, 0},
        {"nan", false, SeekTarget::Time, 0},
    };
    for (const Case& c : cases) {
        SeekTarget t;
        std::string error;
        bool ok = parseSeekTarget(c.text, t, error);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(t.kind, c.kind) << c.text;
            EXPECT_EQ(t.value, c.value) << c.text;
        }
        if (!ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

}  // namespace
}  // namespace demo
