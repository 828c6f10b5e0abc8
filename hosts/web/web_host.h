// What the web page's entry needs of its back-end beyond platform.h.
#pragma once
#include <cstdint>

namespace demo::web {

// Runs every host call on the headless back-end from now on: the virtual
// 70.086 Hz clock, silent lockstep audio, no pacing. Chosen once, before the demo.
void startTestMode();
bool inTestMode();

// Forgets the last run's memory plan, so the demo can run again from its start.
void prepareNextRun();

// Draws 64000 indexed pixels through a 6-bit DAC on the page's canvas now.
void showIndexed(const uint8_t* pixels, const uint8_t* dac6);

}  // namespace demo::web
