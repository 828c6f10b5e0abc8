// The module player, as the program sees it: detect the card, load the
// embedded module, start, read the timer and position, stop.
//
// Timer: PIT clocks (1193182 per second) since playerStart minus (M + P), M
// the longest timer period given to playerLoad (the program gives 65536) and
// P the tick length of the initial tempo (2983615 / tempo), modulo 2^32; -M
// before playerStart (0 before any playerLoad). It describes the sound being
// heard now and never goes backwards.
// Position: order index << 8 | row, one consistent pair.
#pragma once
#include <cstdint>

namespace demo {

uint16_t playerDetectCard(const char* environment);  // base port, or 0
// Returns 1, or 0 when the block is not a valid module (no magic, or tables
// that point outside its `size` bytes) or the work block (16384 bytes) is not
// 8-byte aligned. Decodes delta-coded samples in place
// once and clears the flag that marks them.
int playerLoad(uint8_t* workBlock, uint32_t maxTimerPeriod, uint8_t* module, uint32_t size, uint16_t port);
void playerStart(uint8_t order);
uint32_t playerTimer();
uint16_t playerPosition();
// The timer and the position as they read when the sound heard is at `clock`
// (PIT clocks since playerStart, the host's audioClock): what a replay on a
// virtual clock reads without asking the host. playerTimerAt(0) is the
// timer's value at the song's start.
uint32_t playerTimerAt(uint64_t clock);
uint16_t playerPositionAt(uint64_t clock);
void playerStop();

// Mixes the next `frames` stereo frames of the song at the host's audio rate.
// The host's audio thread calls it (through host::audioOpen). A renderer can
// also call it directly after playerStart to render any number of frames to
// memory; sequencing runs inside it, so the song only advances as it mixes.
void playerMix(int16_t* out, uint32_t frames);

// For tools that render or compare: none of these changes the song's timing.
// Bit c of `mask` silences channel c in the mix (sequencing is unchanged).
void playerMute(uint32_t mask);
// How many times the song has started over since playerStart: playing past
// the last order to the restart order, or a position jump to an order at or
// before the current one. A renderer stops when this becomes non-zero.
uint32_t playerLoopCount();
// Called from playerMix (so on the audio thread) at every row start, pattern
// delay repeats included, with the row's order and row and the output frame
// since playerStart at which it begins. nullptr for none; kept across loads.
using PlayerRowHook = void (*)(uint8_t order, uint8_t row, uint64_t frame);
void playerSetRowHook(PlayerRowHook hook);
// The song's course without sound, leaving any song playing as it is: from
// order 0, calls `row` at each row start (pattern delay repeats included)
// with its order and row, the PIT clocks since the start and how many times
// the song has started over, until `row` returns false or `limit` clocks
// pass. `work` is a block like playerLoad's, for the walk's own state.
// Returns 0 when the module is not valid (or the block not aligned).
using PlayerWalkRow = bool (*)(void* context, uint8_t order, uint8_t row, uint64_t clock, uint32_t loops);
int playerWalkSong(uint8_t* work, const uint8_t* module, uint32_t size, uint64_t limit, PlayerWalkRow row,
                   void* context);
// Frames mixed since playerStart.
uint64_t playerFramesMixed();
// How the mixer reads between sample values: the value at the position
// (None), a straight line (Linear) or a Catmull-Rom cubic (Cubic, the
// default). Kept across loads; set it before playerStart.
enum class PlayerInterpolation : uint8_t { None, Linear, Cubic };
void playerSetInterpolation(PlayerInterpolation mode);

}  // namespace demo
