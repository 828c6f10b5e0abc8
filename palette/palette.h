// Palettes: the fader that cross-fades between two Palettes over 255 steps,
// the DAC output, the row-keyed strobe, and the seven builders run at start-up.
//
// A Palette is 768 bytes, R,G,B per entry. The DAC keeps the low 6 bits of each
// byte, so stored values of 64 show as 0 and 255 as 63 (kept on purpose).
#pragma once
#include <cstdint>

namespace demo {

// FaderCurrent (8.8, high byte = DAC value) and FaderDelta (signed 8.8 per
// step) are in the memory plan; FaderStepsLeft counts the steps remaining.
extern int32_t FaderStepsLeft;

void startPaletteFade(const uint8_t* from, const uint8_t* to);
void stepPaletteFade();  // timeStep steps, then one upload; no upload once the fade has run out
void uploadPalette();
void flashPalette();  // black, with one entry lit by musicRow (56,57,59,60,62)

void buildBlackPalette();
void buildFirePalette();
void buildGreyPalette();
void buildRedPalette();
void buildSpectrumPalettes();  // SpectrumPalette, then SpectrumLowPalette from it
void buildSunsetPalette();

}  // namespace demo
