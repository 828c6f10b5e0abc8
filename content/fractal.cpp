#include "content/fractal.h"

#include <cstring>

#include "base/memory.h"
#include "content/random.h"

namespace demo {

namespace {

inline uint8_t& P(int x, int y) { return FractalField[y * 256 + x]; }

// The low byte of the next draw, read as signed.
inline int8_t randomByte() { return static_cast<int8_t>(static_cast<uint8_t>(nextRandom())); }

// d(r, f): the 16-bit product r * f shifted right arithmetically by 8.
inline int displacement(int8_t r, int8_t f) { return static_cast<int16_t>(r * f) >> 8; }

// A span as a signed byte, on purpose: spans 128..255 act as span - 256, so
// the top call's span of 255 acts as -1 and a span of 128 as -128.
inline int8_t spanScale(int span) { return static_cast<int8_t>(static_cast<uint8_t>(span)); }

// avg + d(r, f) with one draw, kept modulo 256.
inline uint8_t displaced(int avg, int8_t f) { return static_cast<uint8_t>(avg + displacement(randomByte(), f)); }

}  // namespace

void subdivideTopEdge(int p, int q) {
    if (q - p <= 1) return;
    const int avg = (P(p, 0) + P(q, 0)) >> 1;
    const int m = (p + q) >> 1;
    P(m, 0) = displaced(avg, spanScale(q - p));
    subdivideTopEdge(p, m);
    subdivideTopEdge(m, q);
}

void subdivideLeftEdge(int p, int q) {
    if (q - p <= 1) return;
    const int avg = (P(0, p) + P(0, q)) >> 1;
    const int m = (p + q) >> 1;
    P(0, m) = displaced(avg, spanScale(q - p));
    subdivideLeftEdge(p, m);
    subdivideLeftEdge(m, q);
}

// The recursion also reaches rectangles of width (or height) 0 or 1 that are
// two or more long the other way; those are still processed, and their
// centre lands on (and overwrites) their left or top edge.
void subdivideSquare(int x1, int y1, int x2, int y2) {
    if (x2 - x1 <= 1 && y2 - y1 <= 1) return;
    const int mx = (x1 + x2) >> 1;
    const int my = (y1 + y2) >> 1;

    // Centre, always written. Scale 0..127: the top call gives 127, a
    // 128x128 rectangle 0 (the 8-bit sum wraps).
    const int centreAvg = (P(x1, y1) + P(x2, y1) + P(x1, y2) + P(x2, y2)) >> 2;
    const int8_t centreScale = static_cast<int8_t>(static_cast<uint8_t>((x2 - x1) + (y2 - y1)) >> 1);
    P(mx, my) = displaced(centreAvg, centreScale);

    // Edge midpoints, each drawn only while still unset (0).
    if (P(x1, my) == 0) P(x1, my) = displaced((P(x1, y1) + P(x1, y2)) >> 1, spanScale(y2 - y1));
    if (P(x2, my) == 0) P(x2, my) = displaced((P(x2, y1) + P(x2, y2)) >> 1, spanScale(y2 - y1));
    if (P(mx, y1) == 0) P(mx, y1) = displaced((P(x1, y1) + P(x2, y1)) >> 1, spanScale(x2 - x1));
    if (P(mx, y2) == 0) P(mx, y2) = displaced((P(x1, y2) + P(x2, y2)) >> 1, spanScale(x2 - x1));

    subdivideSquare(x1, y1, mx, my);  // top-left
    subdivideSquare(x1, my, mx, y2);  // bottom-left
    subdivideSquare(mx, y1, x2, my);  // top-right
    subdivideSquare(mx, my, x2, y2);  // bottom-right
}

void generateFractalField() {
    std::memset(FractalField, 0, 65536);
    const uint8_t corner = static_cast<uint8_t>(nextRandom());
    P(0, 0) = P(255, 0) = P(0, 255) = P(255, 255) = corner;
    subdivideTopEdge(0, 255);
    for (int x = 0; x < 255; ++x) P(x, 255) = P(x, 0);  // row 255 = row 0
    subdivideLeftEdge(0, 255);
    for (int y = 0; y < 255; ++y) P(255, y) = P(0, y);  // column 255 = column 0
    subdivideSquare(0, 0, 255, 255);
}

void buildFractalTexture() {
    randomState = 0;  // the generator's power-on state: this is its first user
    generateFractalField();
    for (int i = 0; i < 65536; ++i) FractalTexture[i] = static_cast<uint8_t>((FractalField[i] >> 1) + 128);
}

}  // namespace demo
