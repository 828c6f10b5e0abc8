// The Timeline: nineteen steps run once, in order, each keyed on the music
// position that frameSync read after the frame it just presented. Orders and
// rows are compared as signed bytes. The steps are a table (Steps, below), so
// the Timeline's place is a step number: a seek restores the program's state
// as it stood at a step's start and runs the Timeline on from that step.
//
// A song that goes back (to an order it has already played, or to an earlier
// row of its order by a jump the player counts as starting over) ends the
// demo as if the last step had ended: a user's song shorter than the
// Timeline would otherwise hold a step for ever. The embedded song goes back
// only when its last order ends, which is where the last step ends anyway.
#include <cstdint>
#include <cstring>

#include "base/memory.h"
#include "palette/palette.h"
#include "player/player.h"
#include "runtime/clock.h"
#include "runtime/seek.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"

namespace demo {

SongWatch songWatch;

namespace {

int8_t order() { return static_cast<int8_t>(musicOrder); }
int8_t row() { return static_cast<int8_t>(musicRow); }

using Op = void (*)();

void startSongWatch() {
    SongWatch& w = songWatch;
    std::memset(w.playedOrders, 0, sizeof w.playedOrders);
    w.lastOrder = musicOrder;
    w.lastRow = musicRow;
    w.playedOrders[w.lastOrder] = true;
    w.loopsAtOrder = songLoopSource();
}

bool songWentBack() {
    SongWatch& w = songWatch;
    uint32_t loops = songLoopSource();
    bool back;
    if (musicOrder != w.lastOrder) {
        back = w.playedOrders[musicOrder];
        w.playedOrders[musicOrder] = true;
        w.loopsAtOrder = loops;
    } else {
        // A row going back inside one order is a pattern loop unless the
        // player has started the song over since the order began.
        back = musicRow < w.lastRow && loops != w.loopsAtOrder;
    }
    w.lastOrder = musicOrder;
    w.lastRow = musicRow;
    return back;
}

// Presents the frame and reads the position; the end of the song ends the demo.
void nextFrame() {
    frameSync();
    if (songWentBack()) endOfTimeline();
}
// The basic loop: frame, frameSync, test.
void runWhileOrderIs(int8_t o, Op frame) {
    do {
        frame();
        nextFrame();
    } while (order() == o);
}

void runWhileOrderAtMost(int8_t o, Op frame) {
    do {
        frame();
        nextFrame();
    } while (order() <= o);
}

// Runs while the order is `o` and the row has not passed `lastRow`; returns
// true when the loop ended on the row (the order is still `o`).
bool runUntilRow(int8_t o, int8_t lastRow, Op frame) {
    do {
        frame();
        nextFrame();
    } while (order() == o && row() <= lastRow);
    return order() == o;
}

void strobeWhileOrderIs(int8_t o) {
    enterStrobe();
    runWhileOrderIs(o, flashPalette);
}

void fadeWhileOrderIs(int8_t o) {
    enterFadeWarp();
    runWhileOrderIs(o, frameFadeWarp);
}

// Steps 3 to 6: a scene up to a row, then its interlude.
struct InterludeStep {
    int8_t order;
    Op enter, frame;
    int8_t lastRow;
    void (*interlude)(int8_t);
};

constexpr InterludeStep OpeningSteps[] = {
    // order enter             frame             last row  interlude
    {2, enterCutInWarp, frameCutInWarpA, 54, strobeWhileOrderIs},  // step 3
    {3, enterCutInWarp, frameCutInWarpA, 54, strobeWhileOrderIs},  // step 4
    {4, enterRing, frameRing, 52, fadeWhileOrderIs},               // step 5
    {5, enterRingFanned, frameRing, 52, fadeWhileOrderIs},         // step 6
};

// Steps 10 to 13: chained, each step's interlude ending with the next step's
// enter. When the order changes before the row threshold the interlude and
// that trailing enter are both skipped.
struct ChainStep {
    int8_t order;
    Op frame;
    int8_t lastRow;
    void (*interlude)(int8_t);
    Op nextEnter;  // nullptr after step 13
};

constexpr ChainStep ChainSteps[] = {
    {10, frameMorphChain, 54, strobeWhileOrderIs, enterNoiseWarp},  // step 10
    {11, frameNoiseWarp, 52, fadeWhileOrderIs, enterMorphChain},    // step 11
    {12, frameMorphChain, 54, strobeWhileOrderIs, enterNoiseWarp},  // step 12
    {13, frameNoiseWarp, 52, fadeWhileOrderIs, nullptr},            // step 13
};

void particlePhase(int phase, int8_t lastOrder) {
    if (phase > 1) startParticlePhase(phase);
    do {
        updateParticleCamera(phase);
        frameParticles();
        nextFrame();
    } while (order() <= lastOrder);
}

void openingStep(int i) {
    const InterludeStep& s = OpeningSteps[i];
    s.enter();
    if (runUntilRow(s.order, s.lastRow, s.frame)) s.interlude(s.order);
}

void chainStep(int i) {
    const ChainStep& s = ChainSteps[i];
    if (runUntilRow(s.order, s.lastRow, s.frame)) {
        s.interlude(s.order);
        if (s.nextEnter) s.nextEnter();
    }
}

// Step 15: the order test sits inside the frame, after the fade and before
// the cut-ins, so the last frame is computed but never presented.
void pictureStep() {
    startPaletteFade(BlackPalette, GreyPalette);
    for (;;) {
        framePicture();
        if (order() != 17) break;
        nextFrame();
    }
}

// The nineteen steps, in order. A step begins where the one before it left
// the program (steps 11 to 13 start with what the interlude of the step
// before them entered).
// clang-format off
constexpr Op Steps[TimelineSteps] = {
    [] { enterMorphWarp(); runWhileOrderIs(0, frameMorphWarp); },                    // 1
    [] { enterTrioWarp(); runWhileOrderIs(1, frameTrioWarp); },                      // 2
    [] { openingStep(0); },                                                          // 3
    [] { openingStep(1); },                                                          // 4
    [] { openingStep(2); },                                                          // 5
    [] { openingStep(3); },                                                          // 6
    [] { enterCutInWarpB(); runWhileOrderAtMost(6, frameCutInWarpB); },              // 7
    [] { runWhileOrderAtMost(7, frameCutInWarpC); },                                 // 8
    [] { enterMessages(); runWhileOrderAtMost(9, frameMessages); },                  // 9
    [] { enterMorphChain(); chainStep(0); },                                         // 10
    [] { chainStep(1); },                                                            // 11
    [] { chainStep(2); },                                                            // 12
    [] { chainStep(3); },                                                            // 13
    [] { enterParticles(); particlePhase(1, 14); particlePhase(2, 15); particlePhase(3, 16); },  // 14
    pictureStep,                                                                     // 15
    [] { enterTwinWarp(); runWhileOrderAtMost(19, frameTwinWarp); },                 // 16
    [] { presetRaised(); runWhileOrderAtMost(20, frameRingSwing); },                 // 17
    [] { enterCredits(); runWhileOrderAtMost(21, frameCredits); },                   // 18
    [] { enterClosing(); drawClosingTitle(); runWhileOrderIs(LastSceneOrder, stepPaletteFade); },  // 19
};
// clang-format on

}  // namespace

int timelineStep = 0;  // 1..19 while a step runs, 0 before the first
uint32_t (*songLoopSource)() = playerLoopCount;

void runTimeline(int first) {
    if (first <= 1) startSongWatch();
    for (int step = first < 1 ? 1 : first; step <= TimelineSteps; ++step) {
        timelineStep = step;
        seekStepStart(step);
        Steps[step - 1]();
    }
}

}  // namespace demo
