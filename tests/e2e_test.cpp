// The whole demo, headless at 70.086 Hz, from start to its own end.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/headless/headless.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

namespace demo {
namespace {

struct Frame {
    int step;
    uint8_t order, row;
    int32_t ticks;
};
std::vector<Frame> frames;
void record() { frames.push_back({timelineStep, musicOrder, musicRow, timerTicks}); }

// Which order each step runs in is checked on a scripted song in
// runtime_test (Timeline.EachStepStartsInItsOrderAndItsInterludeAtItsRow);
// here the real song and clock run every step once, in order, to the end.
TEST(EndToEnd, TheDemoRunsEveryStepInItsMusicAndEndsByItself) {
    headless::configure({});
    frames.clear();
    frameObserver = record;
    int status = runDemo();
    frameObserver = nullptr;
    EXPECT_EQ(status, 0);
    ASSERT_GT(frames.size(), 1000u);
    EXPECT_EQ(headless::mode(), 3);

    int expected = 1;
    for (size_t i = 2; i < frames.size(); ++i) {
        if (frames[i].step == frames[i - 1].step) continue;
        ASSERT_EQ(frames[i].step, expected == 1 && frames[i - 1].step == 0 ? 1 : expected + 1) << "frame " << i;
        expected = frames[i].step;
    }
    EXPECT_EQ(expected, 19);
    double seconds = frames.size() / 70.086;
    EXPECT_GT(seconds, 125.0);
    EXPECT_LT(seconds, 155.0);
    EXPECT_EQ(frames.back().order, 0);  // the song had moved on to its restart order
}

TEST(EndToEnd, EscapeEndsTheDemoAtTheFrameItIsSeen) {
    headless::Settings settings;
    settings.escapeAtFrame = 500;
    headless::configure(settings);
    frames.clear();
    frameObserver = record;
    EXPECT_EQ(runDemo(), 0);
    frameObserver = nullptr;
    EXPECT_EQ(frames.size(), 501u);
    EXPECT_EQ(headless::retraceCount(), 501u);
    EXPECT_EQ(headless::mode(), 3);
}

}  // namespace
}  // namespace demo
