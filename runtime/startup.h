// Start-up, the Timeline and shut-down.
#pragma once

namespace demo {

// The whole program: start-up in its fixed order, the Timeline, shut-down.
// Returns the exit status: 0 at the end or on Escape, 1 when the memory plan
// cannot be allocated (after a one-line message on stderr). Host failures
// that end the demo come back as host::DemoExit and are turned into a status.
int runDemo();

// Start-up: the rounding mode, the memory plan and every builder, in order
// (each declared by its engine's header).
// False (after a one-line message) when the memory plan cannot be allocated.
bool buildStartupData();

void runTimeline();
extern int timelineStep;  // the Timeline step running now, 1..19; 0 during start-up
[[noreturn]] void shutDown();  // stop the music, text mode, leave

// Starts the embedded song at order 0 on the card the environment names
// (silently, in time, without one).
void startMusic();

}  // namespace demo
