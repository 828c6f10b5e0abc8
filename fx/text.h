// Text in the 8x16 font.
//
// drawText writes a zero-terminated line with the 8x16 Font (FontData: 256
// glyphs of 16 bytes, glyph c at 16c, byte r = row r, bit 7 = leftmost
// column) straight into FrameBuffer: every ink bit becomes a 2x2 block of
// textColour, glyphs advance 14 pixels, so a line of n characters covers
// 14n + 2 columns and 32 rows. Clear bits write nothing.

#pragma once
#include <cstdint>

namespace demo {

inline constexpr uint8_t textColour = 20;  // palette index of every text pixel
inline constexpr int TextAdvance = 14;     // pixels from one glyph to the next

// Draws `line` (ended by a 0 byte) with its first glyph's top-left pixel at
// FrameBuffer offset `position` (y*320 + x). No clipping and no wrapping: the
// caller places the line inside the frame. Pixels that would fall past the
// 64000-byte image are dropped rather than written.
void drawText(const uint8_t* line, uint32_t position);

// The start of text line n (1..10) in TextLines: 1..4 the messages, 5..8 the
// credit names, 9 the title, 10 the signature.
const uint8_t* textLine(int n);

}  // namespace demo
