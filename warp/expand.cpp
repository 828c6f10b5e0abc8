// expandWarpGrid and remapTexture: the integer per-pixel half of the warp
// engine. See warp.h for the formats.
#include <cstring>

#include "runtime/memory.h"
#include "warp/warp.h"

namespace demo {

namespace {

constexpr int GridRowBytes = WarpGridColumns * 2;  // 82
constexpr int CellsAcross = 40;
constexpr int CellsDown = 25;

// Vertical step of one cell edge, 8.8 per pixel row: the signed byte
// difference bottom - top (a difference of exactly 128 reads as -128, the
// short way is downward) times 256 / 8.
inline uint16_t edgeStep(uint8_t top, uint8_t bottom) {
    return static_cast<uint16_t>(static_cast<int8_t>(static_cast<uint8_t>(bottom - top)) * 32);
}

// Horizontal step across one pixel row of a cell, 8.8 per pixel: the signed
// 16-bit difference R - L, shifted right arithmetically by 3 (floor of /8).
inline uint16_t rowStep(uint16_t left, uint16_t right) {
    return static_cast<uint16_t>(static_cast<int16_t>(static_cast<uint16_t>(right - left)) >> 3);
}

// One component (0 = u, 1 = v) of cell (i, j) into out[r * 8 + k].
void expandCellComponent(int i, int j, int c, uint8_t out[64]) {
    const uint8_t* top = WarpGrid + j * GridRowBytes + i * 2 + c;
    const uint8_t* bottom = top + GridRowBytes;
    const uint16_t dL = edgeStep(top[0], bottom[0]);
    const uint16_t dR = edgeStep(top[2], bottom[2]);
    uint16_t L = static_cast<uint16_t>(top[0] << 8);  // 8.8 left edge
    uint16_t R = static_cast<uint16_t>(top[2] << 8);  // 8.8 right edge
    for (int r = 0; r < 8; ++r) {
        const uint16_t s = rowStep(L, R);
        uint16_t even = L;                                // pixels 0, 2, 4, 6
        uint16_t odd = static_cast<uint16_t>(L + s);      // pixels 1, 3, 5, 7
        const uint16_t s2 = static_cast<uint16_t>(s * 2);
        for (int k = 0; k < 8; k += 2) {
            out[r * 8 + k] = static_cast<uint8_t>(even >> 8);
            out[r * 8 + k + 1] = static_cast<uint8_t>(odd >> 8);
            even = static_cast<uint16_t>(even + s2);
            odd = static_cast<uint16_t>(odd + s2);
        }
        L = static_cast<uint16_t>(L + dL);
        R = static_cast<uint16_t>(R + dR);
    }
}

// Vector of eight 16-bit lanes (one cell row), wrapping arithmetic.
typedef uint16_t Lanes __attribute__((vector_size(16)));
constexpr Lanes PixelIndex = {0, 1, 2, 3, 4, 5, 6, 7};

}  // namespace

void expandWarpGridPlain() {
    uint8_t u[64], v[64];
    for (int j = 0; j < CellsDown; ++j)
        for (int i = 0; i < CellsAcross; ++i) {
            expandCellComponent(i, j, 0, u);
            expandCellComponent(i, j, 1, v);
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    WarpMap[(8 * j + r) * 320 + 8 * i + k] =
                        static_cast<uint16_t>(v[r * 8 + k] << 8 | u[r * 8 + k]);
        }
}

// The same walk with one cell row of eight entries at a time: pixel k of a
// row is the high byte of L + k*s (mod 65536), which is what the even/odd
// stepping of the plain version produces. Both components sit in 8.8 lanes;
// an entry is then (v & 0xFF00) | (u >> 8).
void expandWarpGrid() {
    for (int j = 0; j < CellsDown; ++j) {
        const uint8_t* top = WarpGrid + j * GridRowBytes;
        const uint8_t* bottom = top + GridRowBytes;
        for (int i = 0; i < CellsAcross; ++i) {
            const uint8_t* t = top + 2 * i;
            const uint8_t* b = bottom + 2 * i;
            const uint16_t dLu = edgeStep(t[0], b[0]), dRu = edgeStep(t[2], b[2]);
            const uint16_t dLv = edgeStep(t[1], b[1]), dRv = edgeStep(t[3], b[3]);
            uint16_t Lu = static_cast<uint16_t>(t[0] << 8), Ru = static_cast<uint16_t>(t[2] << 8);
            uint16_t Lv = static_cast<uint16_t>(t[1] << 8), Rv = static_cast<uint16_t>(t[3] << 8);
            uint16_t* out = WarpMap + (8 * j) * 320 + 8 * i;
            for (int r = 0; r < 8; ++r) {
                const Lanes u = Lu + PixelIndex * rowStep(Lu, Ru);
                const Lanes v = Lv + PixelIndex * rowStep(Lv, Rv);
                const Lanes entry = (v & 0xFF00) | (u >> 8);
                std::memcpy(out + r * 320, &entry, sizeof entry);
                Lu = static_cast<uint16_t>(Lu + dLu);
                Ru = static_cast<uint16_t>(Ru + dRu);
                Lv = static_cast<uint16_t>(Lv + dLv);
                Rv = static_cast<uint16_t>(Rv + dRv);
            }
        }
    }
}

void remapTexturePlain(const uint8_t* texture) {
    for (int i = 0; i < WarpMapEntries; ++i) FrameBuffer[i] = texture[WarpMap[i]];
}

// Eight pixels per pass, the texels gathered into one 64-bit store. The
// 16-bit offset cannot leave the 65536-byte Texture, so there is no test.
void remapTexture(const uint8_t* texture) {
    const uint16_t* map = WarpMap;
    uint8_t* out = FrameBuffer;
    for (int i = 0; i < WarpMapEntries; i += 8) {
        uint8_t px[8];
        for (int k = 0; k < 8; ++k) px[k] = texture[map[i + k]];
        std::memcpy(out + i, px, 8);
    }
}

}  // namespace demo
