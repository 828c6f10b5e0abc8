// The frame clock: the only place where time passes. frameSync turns the
// player's timer into whole steps for animation, shows the finished frame on
// the next retrace, counts it, polls Escape and reads the music position.
#pragma once
#include <cstdint>

namespace demo {

extern int32_t timerTicks;        // player timer of this frame, PIT clocks (1193182 Hz), signed
extern uint32_t periodCount;      // timerTicks >> 14 as unsigned, 0..262143 (one period = 16384 clocks)
extern uint32_t previousPeriodCount;  // periodCount of the previous frameSync, 0 before the first
extern int32_t timeStep;          // periods since the previous frame; <= 0 means no step
extern float timeSin;             // sin(timerTicks * 1.5e-6f)
extern float timeCos;             // cos(timerTicks * 1.5e-6f)
extern uint16_t frameCounter;     // frames presented, wraps at 65536
extern uint8_t musicOrder;        // position read after this frame was shown
extern uint8_t musicRow;

// The time-angle multiplier: the single-precision value with bits 0x35C9539C.
extern const float TimeAngleScale;

void frameSync();     // never returns when Escape is seen
void clearFrame();    // the 64000 image bytes of FrameBuffer to 0
void presentFrame();  // FrameBuffer's 64000 image bytes to video memory

// Called at the end of every frameSync that presented a frame, and on the
// Escape frame just before shutting down. Tools use it to capture and log
// frames; nullptr by default.
extern void (*frameObserver)();

// Where frameSync reads the timer and the position: the player by default.
// Tests script them to drive the clock and the Timeline directly.
extern uint32_t (*timerSource)();
extern uint16_t (*positionSource)();

// Puts the clock back to its power-on values (a rerun in the same process).
void resetClock();

}  // namespace demo
