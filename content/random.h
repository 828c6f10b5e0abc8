// The program's one pseudo-random generator: a 16-bit state, 0 at power-on.
// Each draw rotates the state right by 3 bits, XORs 0x7396 and adds 0x3737
// (wrapping at 65536); the new state is the result. Every user draws from the
// same state in a fixed order (the fractal texture at start-up first, then
// sparks, fire and particles), so each result depends on all earlier draws.
#pragma once
#include <cstdint>

namespace demo {

extern uint16_t randomState;

// Advances randomState once and returns the new state. Callers use either the
// whole 16 bits or the low byte.
uint16_t nextRandom();

}  // namespace demo
