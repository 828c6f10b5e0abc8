// The frame clock: the only place where time passes. frameSync turns the
// player's timer into whole steps for animation (the state in base/clock.h),
// shows the finished frame on the next retrace, counts it, polls Escape and
// reads the music position.
#pragma once
#include <cstdint>

#include "base/clock.h"

namespace demo {

void frameSync();     // never returns when Escape is seen
void presentFrame();  // FrameBuffer's 64000 image bytes to video memory

// Called at the end of every frameSync that presented a frame, and on the
// Escape frame just before shutting down. Tools use it to capture and log
// frames; nullptr by default.
extern void (*frameObserver)();

// Where frameSync reads the timer and the position: the player by default.
// Tests script them to drive the clock and the Timeline directly.
extern uint32_t (*timerSource)();
extern uint16_t (*positionSource)();

}  // namespace demo
