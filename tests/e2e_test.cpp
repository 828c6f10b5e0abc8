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

// The orders each step may start in: the step's first frame shows the
// position read after it, which is still inside the step's span.
struct Span {
    int step, firstOrder, lastOrder;
};
constexpr Span Spans[] = {
    {1, 0, 0},    {2, 1, 1},    {3, 2, 2},    {4, 3, 3},    {5, 4, 4},    {6, 5, 5},    {7, 6, 6},
    {8, 7, 7},    {9, 8, 9},    {10, 10, 10}, {11, 11, 11}, {12, 12, 12}, {13, 13, 13}, {14, 14, 16},
    {15, 17, 17}, {16, 18, 19}, {17, 20, 20}, {18, 21, 21}, {19, 22, 22},
};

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
        const Span& span = Spans[expected - 1];
        EXPECT_GE(frames[i].order, span.firstOrder) << "step " << expected;
        EXPECT_LE(frames[i].order, span.lastOrder) << "step " << expected;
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
