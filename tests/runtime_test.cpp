#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/embedded.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "player/player.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

namespace demo {
namespace {

// Scripted clock sources: the timer and the position the next frameSync reads.
uint32_t scriptTimer = 0;
uint16_t scriptPosition = 0;
uint32_t readScriptTimer() { return scriptTimer; }
uint16_t readScriptPosition() { return scriptPosition; }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
        timerSource = readScriptTimer;
        positionSource = readScriptPosition;
    }
    void TearDown() override {
        timerSource = playerTimer;
        positionSource = playerPosition;
        frameObserver = nullptr;
    }
    void syncAt(uint32_t timer) {
        scriptTimer = timer;
        frameSync();
    }
};

TEST_F(ClockTest, StepCountsFollowTheTimerPeriods) {
    struct Case {
        const char* what;
        uint32_t before, after;
        int32_t step;  // 0 and below: consumers do nothing
    } cases[] = {
        {"two frames in one period", 100, 200, 0},
        {"one period", 16383, 16384, 1},
        {"a stall of one second from a period start", 16384 * 10, 16384 * 10 + 1193182, 72},
        {"a stall of one second late in a period", 16384 * 10 + 16000, 16384 * 10 + 16000 + 1193182, 73},
        {"negative to positive", static_cast<uint32_t>(-100), 100, -262143},
        {"the 2^32 wrap", 0xFFFFFF00u, 0x100, -262143},
    };
    for (const Case& c : cases) {
        syncAt(c.before);
        syncAt(c.after);
        EXPECT_EQ(timeStep, c.step) << c.what;
    }
}

TEST_F(ClockTest, FirstSyncAfterTheStartMeasuresAgainstZero) {
    resetClock();
    syncAt(static_cast<uint32_t>(-84419));
    EXPECT_EQ(periodCount, static_cast<uint32_t>(-84419) >> 14);
    EXPECT_EQ(timeStep, static_cast<int32_t>(periodCount));
    EXPECT_EQ(timerTicks, -84419);
}

TEST_F(ClockTest, PresentsCountsAndReadsThePositionAfterTheRetrace) {
    std::memset(FrameBuffer, 0x5A, 64000);
    FrameBuffer[63999] = 7;
    frameCounter = 65535;
    scriptPosition = 5 << 8 | 17;
    uint64_t retraces = headless::retraceCount();
    syncAt(0);
    EXPECT_EQ(headless::retraceCount(), retraces + 1);
    EXPECT_EQ(frameCounter, 0);  // wraps
    EXPECT_EQ(0, std::memcmp(headless::video(), FrameBuffer, 64000));
    EXPECT_EQ(musicOrder, 5);
    EXPECT_EQ(musicRow, 17);
    clearFrame();
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(FrameBuffer[i], 0);
}

TEST_F(ClockTest, EscapePressEndsAndReleaseDoesNot) {
    headless::setKeyboard(129);
    EXPECT_NO_THROW(syncAt(0));
    headless::setKeyboard(1);
    scriptPosition = 0x0102;
    try {
        syncAt(0);
        FAIL() << "Escape did not end the demo";
    } catch (const host::DemoExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(headless::mode(), 3);  // back in text mode
    EXPECT_NE(musicOrder, 1);        // the position read was skipped
}

// A quick tap: the press and its release both arrive before frameSync reads
// the port. The press still counts, once.
TEST_F(ClockTest, EscapeTappedBetweenTwoFramesEndsTheDemo) {
    headless::setKeyboard(1);
    headless::setKeyboard(129);
    EXPECT_THROW(syncAt(0), host::DemoExit);
    EXPECT_EQ(host::keyboardData(), 129);  // read once; the release is what stands now
    headless::setKeyboard(1);              // a press still held reads as a press
    EXPECT_EQ(host::keyboardData(), 1);
    EXPECT_EQ(host::keyboardData(), 1);
}

// Every buffer lies inside the block it was cut from, starts on a 4-byte
// boundary of it (the widest element is 4 bytes), and no two overlap.
TEST(StartUp, MemoryPlanBuffersLieInsideTheirBlocksAndNeverOverlap) {
    headless::configure({});
    ASSERT_TRUE(allocateMemoryPlan());
    std::vector<PlanBuffer> buffers = memoryPlanBuffers();
    ASSERT_FALSE(buffers.empty());
    for (const PlanBuffer& b : buffers) {
        ASSERT_GE(b.block, 0);
        ASSERT_LT(b.block, 7);
        const uint8_t* block = memoryBlock(b.block);
        EXPECT_GE(b.start, block) << b.name;
        EXPECT_LE(b.start + b.bytes, block + BlockSizes[b.block]) << b.name << " runs past block " << b.block + 1;
        EXPECT_EQ((b.start - block) % 4, 0) << b.name;
        EXPECT_GT(b.bytes, 0u) << b.name;
    }
    std::sort(buffers.begin(), buffers.end(),
              [](const PlanBuffer& x, const PlanBuffer& y) { return x.start < y.start; });
    for (size_t i = 1; i < buffers.size(); ++i)
        EXPECT_LE(buffers[i - 1].start + buffers[i - 1].bytes, buffers[i].start)
            << buffers[i - 1].name << " overlaps " << buffers[i].name;
    EXPECT_EQ(fromRef<uint8_t>(toRef(LightMap)), LightMap);
}

TEST(StartUp, AllocationFailureIsReportedWithStatusOne) {
    headless::configure({});
    headless::setArenaCapacity(1u << 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runDemo(), 1);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("memory"), std::string::npos);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
}

// A damaged song (here: an instrument offset past the end of the block) would
// freeze the first scene for ever: the demo says why in one line and exits 1.
TEST(StartUp, AModuleThatDoesNotLoadEndsWithStatusOne) {
    std::vector<uint8_t> damaged(EmbeddedModule, EmbeddedModule + EmbeddedModuleSize);
    damaged[336] = damaged[337] = damaged[338] = damaged[339] = 0xFF;  // instrument 1's record offset
    SongModule = damaged.data();
    SongModuleSize = static_cast<uint32_t>(damaged.size());
    headless::configure({});
    testing::internal::CaptureStderr();
    int status = runDemo();
    std::string message = testing::internal::GetCapturedStderr();
    SongModule = EmbeddedModule;
    SongModuleSize = EmbeddedModuleSize;
    EXPECT_EQ(status, 1);
    EXPECT_NE(message.find("instrument"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(headless::mode(), 3);
    EXPECT_EQ(headless::retraceCount(), 0u);  // no frame was shown
}

TEST(StartUp, EscapeHeldAtStartEndsAtTheFirstFrame) {
    headless::configure({});
    headless::setKeyboard(1);
    EXPECT_EQ(runDemo(), 0);
    EXPECT_EQ(headless::retraceCount(), 1u);
    EXPECT_EQ(headless::mode(), 3);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(headless::video()[i], 0);  // the cleared frame
}

// The Timeline against a scripted song: one frame per script entry; after the
// script the song sits at (0, 0), which ends the last step.
struct Pos {
    uint8_t order, row;
    uint32_t loops = 0;  // the player's start-over count heard with this position
};
std::vector<Pos> script;
size_t scriptAt = 0;
struct Seen {
    int step;
    uint8_t order, row;
    uint8_t entry1[3];
    int black;     // DAC entries shown black
    int fromFire;  // sum of the DAC's differences from FirePalette
};
std::vector<Seen> seen;

uint16_t nextScriptPosition() {
    Pos p = scriptAt < script.size() ? script[scriptAt] : Pos{0, 0};
    ++scriptAt;
    return static_cast<uint16_t>(p.order << 8 | p.row);
}
uint32_t scriptLoops() { return scriptAt && scriptAt <= script.size() ? script[scriptAt - 1].loops : 0; }
uint32_t steadyTimer() {
    static uint32_t t = 0;
    return t += 16384;  // one step a frame
}
void record() {
    const uint8_t* d = headless::dac();
    int black = 0, fromFire = 0;
    for (int i = 0; i < 256; ++i) black += d[3 * i] == 0 && d[3 * i + 1] == 0 && d[3 * i + 2] == 0;
    for (int i = 0; i < 768; ++i) fromFire += std::abs(d[i] - FirePalette[i]);
    seen.push_back({timelineStep, musicOrder, musicRow, {d[3], d[4], d[5]}, black, fromFire});
    if (seen.size() > script.size() + 200) shutDown();  // a runaway script
}

std::vector<Seen> runScript(const std::vector<Pos>& s) {
    headless::configure({});
    EXPECT_TRUE(buildStartupData());
    script = s;
    scriptAt = 0;
    seen.clear();
    timerSource = steadyTimer;
    positionSource = nextScriptPosition;
    songLoopSource = scriptLoops;
    frameObserver = record;
    try {
        runTimeline();
    } catch (const host::DemoExit&) {
    }
    timerSource = playerTimer;
    positionSource = playerPosition;
    songLoopSource = playerLoopCount;
    frameObserver = nullptr;
    return seen;
}

// A song that plays every order for `rows` rows, one frame per row.
std::vector<Pos> song(int rows, int from = 0, int to = 22) {
    std::vector<Pos> s;
    for (int o = from; o <= to; ++o)
        for (int r = 0; r < rows; ++r) s.push_back({static_cast<uint8_t>(o), static_cast<uint8_t>(r)});
    return s;
}

bool strobeLit(const Seen& f) { return f.entry1[0] == 54 && f.entry1[1] == 57 && f.entry1[2] == 43; }

TEST(Timeline, RunsEveryStepInOrderAndEndsAfterTheLastOrder) {
    std::vector<Seen> frames = runScript(song(64));
    ASSERT_FALSE(frames.empty());
    int step = 1;
    for (const Seen& f : frames) {
        ASSERT_GE(f.step, step) << "steps go back";
        step = f.step;
    }
    EXPECT_EQ(frames.back().step, 19);
    EXPECT_EQ(frames.back().order, 0);  // the song returned to its restart order
    std::vector<int> starts;
    for (size_t i = 0; i < frames.size(); ++i)
        if (i == 0 || frames[i].step != frames[i - 1].step) starts.push_back(frames[i].step);
    EXPECT_EQ(starts.size(), 19u);
}

TEST(Timeline, StrobeRunsOnlyWhenTheRowPassesItsThreshold) {
    // Order 2 reaches row 56: its strobe lights entry 1.
    std::vector<Pos> s = song(64, 0, 1);
    for (int r = 0; r < 64; ++r) s.push_back({2, static_cast<uint8_t>(r)});
    s.push_back({3, 0});
    std::vector<Seen> frames = runScript(s);
    bool lit = false;
    for (const Seen& f : frames) lit = lit || (f.order == 2 && strobeLit(f));
    EXPECT_TRUE(lit);

    // Order 2 ends at row 54: no strobe at all, the next step starts at once.
    s = song(64, 0, 1);
    for (int r = 0; r <= 54; ++r) s.push_back({2, static_cast<uint8_t>(r)});
    s.push_back({3, 56});
    s.push_back({3, 57});
    frames = runScript(s);
    for (const Seen& f : frames) EXPECT_FALSE(f.order == 2 && strobeLit(f));
    EXPECT_EQ(frames[s.size() - 2].step, 3);
    EXPECT_EQ(frames[s.size() - 1].step, 4);
}

// A song that goes back ends the demo at the frame that heard it, in whatever
// step is running; rows going back inside an order (a pattern loop) do not.
TEST(Timeline, ASongThatGoesBackEndsTheDemo) {
    struct Case {
        const char* what;
        std::vector<Pos> tail;  // after orders 0..7, four rows each
        size_t endsAfter;       // frames presented after orders 0..7; one past the tail: the script's own end
        int lastStep;           // the step of the last frame
    };
    const Case cases[] = {
        {"back to an order already played", {{6, 0}, {6, 1}, {7, 0}}, 1, 8},
        {"a nine-order song wraps to its restart order", {{8, 0}, {8, 1}, {0, 0}, {0, 1}}, 3, 9},
        {"a jump to the order it is in", {{8, 0}, {8, 1, 1}, {8, 2, 1}, {8, 0, 1}, {8, 1, 1}}, 4, 9},
        {"a pattern loop inside an order", {{8, 0}, {8, 1}, {8, 0}, {8, 1}, {9, 0}, {10, 0}}, 7, 10},
    };
    for (const Case& c : cases) {
        std::vector<Pos> s = song(4, 0, 7);
        size_t start = s.size();
        s.insert(s.end(), c.tail.begin(), c.tail.end());
        std::vector<Seen> frames = runScript(s);
        ASSERT_EQ(frames.size(), start + c.endsAfter) << c.what;
        EXPECT_EQ(frames[start + c.endsAfter - 1].step, c.lastStep) << c.what;
        EXPECT_EQ(headless::mode(), 3) << c.what;  // left through the shut-down sequence
    }
}

// What the Timeline's tables decide, as a viewer sees it on a song of 64
// rows an order, one frame a row: the order each step starts in (its first
// frame is the one after the frame that heard the order, so it reads row 1),
// and in the steps that end on an interlude, which interlude it is and the
// row of its first frame (the frame after the one that read the row past the
// scene's last).
TEST(Timeline, EachStepStartsInItsOrderAndItsInterludeAtItsRow) {
    enum Interlude { None, Strobe, Fade };
    struct Step {
        int order;            // the order of the step's first frame
        Interlude interlude;  // what ends it
        int fromRow;          // the row read with the interlude's first frame
    };
    const Step steps[20] = {
        {},
        {0, None, 0},
        {1, None, 0},
        {2, Strobe, 56},
        {3, Strobe, 56},
        {4, Fade, 54},
        {5, Fade, 54},
        {6, None, 0},
        {7, None, 0},
        {8, None, 0},
        {10, Strobe, 56},
        {11, Fade, 54},
        {12, Strobe, 56},
        {13, Fade, 54},
        {14, None, 0},
        {17, None, 0},
        {18, None, 0},
        {20, None, 0},
        {21, None, 0},
        {22, None, 0},
    };
    // A strobe frame lights at most one entry and keeps the rest black; a
    // fade's first frames are FirePalette stepped once or twice toward black.
    auto interludeOf = [](const Seen& f) { return f.black >= 255 ? Strobe : f.fromFire < 2000 ? Fade : None; };
    std::vector<Seen> frames = runScript(song(64));
    ASSERT_FALSE(frames.empty());
    for (int step = 1; step <= 19; ++step) {
        const Step& want = steps[step];
        auto first = std::find_if(frames.begin(), frames.end(), [&](const Seen& f) { return f.step == step; });
        ASSERT_NE(first, frames.end()) << "step " << step << " never shows a frame";
        EXPECT_EQ(first->order, want.order) << "step " << step << " starts in the wrong order";
        EXPECT_EQ(first->row, step == 1 ? 0 : 1) << "step " << step;
        if (want.interlude == None) continue;  // (a step may fade in from black: not an interlude)
        auto interlude = std::find_if(first, frames.end(), [&](const Seen& f) { return interludeOf(f) != None; });
        ASSERT_NE(interlude, frames.end()) << "step " << step << " has no interlude";
        EXPECT_EQ(interlude->step, step) << "step " << step << " ends without its interlude";
        EXPECT_EQ(interludeOf(*interlude), want.interlude) << "step " << step << ": the wrong interlude";
        EXPECT_EQ(interlude->row, want.fromRow) << "step " << step << ": the interlude starts at the wrong row";
    }
}

TEST(Timeline, PictureStepDoesNotPresentItsLastFrame) {
    std::vector<Pos> s = song(3, 0, 16);
    size_t first = s.size();
    for (int r = 0; r < 5; ++r) s.push_back({17, static_cast<uint8_t>(r)});
    s.push_back({18, 0});
    std::vector<Seen> frames = runScript(s);
    // The frame that first read order 17 belongs to the particle step. Step 15
    // presents the frames that read rows 1 to 4 and then order 18; the frame
    // it computes after that is never shown.
    int presented = 0;
    for (const Seen& f : frames) presented += f.step == 15;
    EXPECT_EQ(presented, 5);
    EXPECT_EQ(frames[first].step, 14);
    EXPECT_EQ(frames[first + 5].step, 15);
    EXPECT_EQ(frames[first + 6].step, 16);
}

}  // namespace
}  // namespace demo

namespace demo {
namespace {

// The strings of an environment block, in order.
std::vector<std::string> strings(const char* block) {
    std::vector<std::string> out;
    for (const char* p = block; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

TEST(Environment, SoundIsOnByDefaultAndAUserSettingWins) {
    headless::Settings s;
    s.environment = {"HOME=/home/x"};
    headless::configure(s);
    EXPECT_EQ(strings(host::environmentBlock()), (std::vector<std::string>{"HOME=/home/x", "ULTRASND=240,3,3,5,5"}));
    EXPECT_EQ(playerDetectCard(host::environmentBlock()), 0x240);

    s.environment = {"ULTRASND=0", "PATH=/bin"};
    headless::configure(s);
    EXPECT_EQ(strings(host::environmentBlock()), (std::vector<std::string>{"ULTRASND=0", "PATH=/bin"}));
    EXPECT_EQ(playerDetectCard(host::environmentBlock()), 0);

    s.noEnvironment = true;
    headless::configure(s);
    EXPECT_EQ(host::environmentBlock(), nullptr);
    EXPECT_EQ(playerDetectCard(host::environmentBlock()), 0);
}

}  // namespace
}  // namespace demo
