// The spark and fire effects of the text scenes.
//
// The effects keep a 256x256 texture (texel (u, v) at v*256 + u) alive from
// frame to frame in OverlayBackBuffer. Each step blurs it into the spare
// block OverlayBuffer and then exchanges the two pointers, so both names
// always mean whichever block they hold now; never keep a copy of either.
// Rows 0, 254 and 255 of both blocks stay 0 while only these effects write
// them. Both effects draw from the one random generator (content/random.h).
#pragma once
#include <cstdint>

namespace demo {

inline constexpr uint8_t sparkValue = 200;  // texel value of a new spark

void clearOverlay();     // all 65536 bytes of OverlayBuffer to 0
void addSpark();         // one texel of sparkValue at a random offset 0x201..0xFDFF of OverlayBackBuffer
void blurIntoOverlay();  // OverlayBuffer rows 1..253 = 2x2 truncating average of OverlayBackBuffer
void stepSparks();       // 2 sparks per timeStep, one blur, exchange the two blocks
void stepFire();         // a random row 253, one blur, exchange the two blocks

}  // namespace demo
