// The shared clock state: what frameSync (runtime/clock.h) read for the frame
// being drawn. Every engine reads these; only frameSync and resetClock write them.
#pragma once
#include <cstdint>

namespace demo {

extern int32_t timerTicks;            // player timer of this frame, PIT clocks (1193182 Hz), signed
extern uint32_t periodCount;          // timerTicks >> 14 as unsigned, 0..262143 (one period = 16384 clocks)
extern uint32_t previousPeriodCount;  // periodCount of the previous frameSync, 0 before the first
extern int32_t timeStep;              // periods since the previous frame; <= 0 means no step
extern float timeSin;                 // sin(timerTicks * 1.5e-6f)
extern float timeCos;                 // cos(timerTicks * 1.5e-6f)
extern uint16_t frameCounter;         // frames presented, wraps at 65536
extern uint8_t musicOrder;            // position read after this frame was shown
extern uint8_t musicRow;

// The time-angle multiplier: the single-precision value with bits 0x35C9539C.
extern const float TimeAngleScale;

void clearFrame();  // the 64000 image bytes of FrameBuffer to 0

// Puts the clock back to its power-on values (a rerun in the same process).
void resetClock();

}  // namespace demo
