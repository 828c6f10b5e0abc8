#include "fx/text.h"

#include "assets/embedded.h"
#include "base/memory.h"

namespace demo {

namespace {
constexpr uint32_t ImageBytes = 64000;  // the 320x200 image at the front of the FrameBuffer block
constexpr int GlyphRows = 16;
}  // namespace

void drawText(const uint8_t* line, uint32_t position) {
    uint8_t* frame = FrameBuffer;
    for (; *line != 0; ++line, position += TextAdvance) {
        const uint8_t* glyph = FontData + 16 * *line;
        for (int r = 0; r < GlyphRows; ++r) {
            uint8_t bits = glyph[r];
            for (int k = 0; k < 8; ++k, bits = static_cast<uint8_t>(bits << 1)) {
                if (!(bits & 0x80)) continue;
                // Top-left of the 2x2 block; the whole block must lie in the
                // image (its last byte is 321 past the top-left).
                uint32_t p = position + 640u * r + 2u * k;
                if (p + 321 >= ImageBytes) continue;
                frame[p] = textColour;
                frame[p + 1] = textColour;
                frame[p + 320] = textColour;
                frame[p + 321] = textColour;
            }
        }
    }
}

const uint8_t* textLine(int n) {
    const uint8_t* p = TextLines;
    for (int i = 1; i < n; ++i)
        while (*p++ != 0) {
        }
    return p;
}

}  // namespace demo
