// The module player, as the program sees it: detect the card, load the
// embedded module, start, read the timer and position, stop.
//
// Timer: PIT clocks (1193182 per second) since playerStart minus (65536 + P),
// P the tick length of the initial tempo (2983615 / tempo), modulo 2^32. It
// describes the sound being heard now and never goes backwards.
// Position: order index << 8 | row, one consistent pair.
#pragma once
#include <cstdint>

namespace demo {

uint16_t playerDetectCard(const char* environment);  // base port, or 0
// Returns 1, or 0 when the block is not a valid module (no magic, or tables
// that point outside its `size` bytes). Decodes delta-coded samples in place
// once and clears the flag that marks them.
int playerLoad(uint8_t* workBlock, uint32_t maxTimerPeriod, uint8_t* module, uint32_t size,
               uint16_t port);
void playerStart(uint8_t order);
uint32_t playerTimer();
uint16_t playerPosition();
void playerStop();

// Mixes the next `frames` stereo frames of the song at the host's audio rate.
// The host's audio thread calls it (through host::audioOpen).
void playerMix(int16_t* out, uint32_t frames);

// Start-up step: detect from the environment, load the embedded module, start at order 0.
void startMusic();

}  // namespace demo
