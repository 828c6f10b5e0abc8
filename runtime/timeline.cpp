// The Timeline: nineteen steps run once, in order, each keyed on the music
// position that frameSync read after the frame it just presented. Orders and
// rows are compared as signed bytes.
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
#include "runtime/startup.h"
#include "scenes/scenes.h"

namespace demo {

namespace {

int8_t order() { return static_cast<int8_t>(musicOrder); }
int8_t row() { return static_cast<int8_t>(musicRow); }

using Op = void (*)();

// What the song has played since the Timeline began.
bool playedOrders[256];
uint8_t lastOrder, lastRow;
uint32_t loopsAtOrder;  // the player's start-over count when lastOrder was first heard

void startSongWatch() {
    std::memset(playedOrders, 0, sizeof playedOrders);
    lastOrder = musicOrder;
    lastRow = musicRow;
    playedOrders[lastOrder] = true;
    loopsAtOrder = songLoopSource();
}

bool songWentBack() {
    uint32_t loops = songLoopSource();
    bool back;
    if (musicOrder != lastOrder) {
        back = playedOrders[musicOrder];
        playedOrders[musicOrder] = true;
        loopsAtOrder = loops;
    } else {
        // A row going back inside one order is a pattern loop unless the
        // player has started the song over since the order began.
        back = musicRow < lastRow && loops != loopsAtOrder;
    }
    lastOrder = musicOrder;
    lastRow = musicRow;
    return back;
}

// Presents the frame and reads the position; the end of the song ends the demo.
void nextFrame() {
    frameSync();
    if (songWentBack()) shutDown();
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

}  // namespace

int timelineStep = 0;  // 1..19 while a step runs, 0 before the first
uint32_t (*songLoopSource)() = playerLoopCount;

void runTimeline() {
    startSongWatch();
    timelineStep = 1;
    enterMorphWarp();
    runWhileOrderIs(0, frameMorphWarp);

    timelineStep = 2;
    enterTrioWarp();
    runWhileOrderIs(1, frameTrioWarp);

    for (int i = 0; i < 4; ++i) {
        const InterludeStep& s = OpeningSteps[i];
        timelineStep = 3 + i;
        s.enter();
        if (runUntilRow(s.order, s.lastRow, s.frame)) s.interlude(s.order);
    }

    timelineStep = 7;
    enterCutInWarpB();
    runWhileOrderAtMost(6, frameCutInWarpB);

    timelineStep = 8;
    runWhileOrderAtMost(7, frameCutInWarpC);

    timelineStep = 9;
    enterMessages();
    runWhileOrderAtMost(9, frameMessages);

    enterMorphChain();
    for (int i = 0; i < 4; ++i) {
        const ChainStep& s = ChainSteps[i];
        timelineStep = 10 + i;
        if (runUntilRow(s.order, s.lastRow, s.frame)) {
            s.interlude(s.order);
            if (s.nextEnter) s.nextEnter();
        }
    }

    timelineStep = 14;
    enterParticles();
    particlePhase(1, 14);
    particlePhase(2, 15);
    particlePhase(3, 16);

    // Step 15: the order test sits inside the frame, after the fade and before
    // the cut-ins, so the last frame is computed but never presented.
    timelineStep = 15;
    startPaletteFade(BlackPalette, GreyPalette);
    for (;;) {
        framePicture();
        if (order() != 17) break;
        nextFrame();
    }

    timelineStep = 16;
    enterTwinWarp();
    runWhileOrderAtMost(19, frameTwinWarp);

    timelineStep = 17;
    presetRaised();
    runWhileOrderAtMost(20, frameRingSwing);

    timelineStep = 18;
    enterCredits();
    runWhileOrderAtMost(21, frameCredits);

    timelineStep = 19;
    enterClosing();
    drawClosingTitle();
    runWhileOrderIs(LastSceneOrder, stepPaletteFade);
}

}  // namespace demo
