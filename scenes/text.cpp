// The text scenes: the messages over warped sparks (orders 8 and 9), the
// credits over squeezed sparks (order 21) and the closing title (order 22).
// Text positions are FrameBuffer offsets y*320 + x of the first glyph's
// top-left pixel; a line of n characters covers 14n + 2 columns, 32 rows.
#include <cstring>

#include "base/clock.h"
#include "base/memory.h"
#include "fx/overlay.h"
#include "fx/text.h"
#include "palette/palette.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {

namespace {

struct MessagePlace {
    uint8_t order;    // musicOrder the line belongs to (any order but 8 counts as 9)
    bool late;        // false: musicRow up to 32; true: musicRow above 32
    int line;         // text line number
    uint32_t offset;  // FrameBuffer offset
};

constexpr MessagePlace MessagePlaces[] = {
    {8, false, 1, 76 * 320 + 24},  // "Are you tolerant?"     column 24, row 76
    {8, true, 2, 32 * 320 + 53},   // "to EVERY human?"       column 53, row 32
    {9, false, 3, 50 * 320 + 13},  // "are you really FREE?"  column 13, row 50
    {9, true, 4, 46 * 320 + 43},   // "think about it"        column 43, row 46
};

struct CreditPlace {
    uint8_t row;  // the name shows on this musicRow and the next
    int line;
    uint32_t offset;
};

constexpr CreditPlace CreditPlaces[] = {
    {32, 5, 50 * 320 + 130},  // "Mirto"      column 130, row 50
    {40, 6, 70 * 320 + 60},   // "Zendrafol"  column 60, row 70
    {48, 7, 90 * 320 + 110},  // "Ludrin"     column 110, row 90
    {56, 8, 70 * 320 + 150},  // "Pestravo"   column 150, row 70
};

constexpr uint32_t TitleOffset = 100 * 320 + 55;      // "Tramolundevisca" column 55, row 100
constexpr uint32_t SignatureOffset = 50 * 320 + 115;  // "Korvel" column 115, row 50

// Both effect blocks to 0, through the current pointers: the particle
// scene's glow may have exchanged OverlayBuffer with the FrameBuffer block.
void clearEffectBlocks() {
    clearOverlay();
    std::memset(OverlayBackBuffer, 0, 65536);
}

}  // namespace

void enterMessages() { clearEffectBlocks(); }

// Shown in whatever palette the scene before last uploaded: no fade step here.
void frameMessages() {
    stepSparks();
    warpFieldTangle();
    expandWarpGrid();
    remapTexture(OverlayBackBuffer);
    const uint8_t order = musicOrder == 8 ? 8 : 9;
    const bool late = musicRow > 32;
    for (const MessagePlace& m : MessagePlaces)
        if (m.order == order && m.late == late) drawText(textLine(m.line), m.offset);
}

// The fade towards FirePalette is set up but never stepped: the credits show
// in SpectrumPalette until the closing scene starts its own fade.
void enterCredits() {
    startPaletteFade(SpectrumPalette, FirePalette);
    uploadPalette();
    clearFrame();
    clearEffectBlocks();
}

void frameCredits() {
    stepSparks();
    warpFieldSqueeze();
    expandWarpGrid();
    remapTexture(OverlayBackBuffer);
    for (const CreditPlace& c : CreditPlaces)
        if (musicRow == c.row || musicRow == c.row + 1) drawText(textLine(c.line), c.offset);
}

void enterClosing() { startPaletteFade(SpectrumPalette, BlackPalette); }

// Written over the last credits frame, which stays in the FrameBuffer while
// the palette fades to black.
void drawClosingTitle() {
    drawText(textLine(9), TitleOffset);
    drawText(textLine(10), SignatureOffset);
}

}  // namespace demo
