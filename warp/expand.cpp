// expandWarpGrid and remapTexture: the integer per-pixel half of the warp
// engine. See warp.h for the formats.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory.h"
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
        uint16_t even = L;                            // pixels 0, 2, 4, 6
        uint16_t odd = static_cast<uint16_t>(L + s);  // pixels 1, 3, 5, 7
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

}  // namespace

void expandWarpGridPlain() {
    uint8_t u[64], v[64];
    for (int j = 0; j < CellsDown; ++j)
        for (int i = 0; i < CellsAcross; ++i) {
            expandCellComponent(i, j, 0, u);
            expandCellComponent(i, j, 1, v);
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    WarpMap[(8 * j + r) * 320 + 8 * i + k] = static_cast<uint16_t>(v[r * 8 + k] << 8 | u[r * 8 + k]);
        }
}

#if defined(__SSE2__)

// The same walk, one cell row of eight entries per step, both components
// at once. Each 32-bit lane holds a (u, v) pair of 16-bit 8.8 values, so
// the grid's byte order (u then v) carries straight through:
//   L, R    edge accumulators, (Lu, Lv) and (Ru, Rv) in every lane
//   dL, dR  their per-row steps: ((bottom - top) << 8) >> 3 on 16-bit lanes
//           is sext8(bottom - top) * 32, the short way
//   S       (R - L) >> 3 arithmetic on 16-bit lanes: the row step
// Pixel k of the row is L + k*S (mod 65536 per lane), which equals the plain
// version's even/odd stepping; the high bytes of the pairs, packed, are the
// little-endian entries u | v << 8.
void expandWarpGrid() {
    const __m128i pixels0to3 = _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3);
    const __m128i pixels4to7 = _mm_setr_epi16(4, 4, 5, 5, 6, 6, 7, 7);
    // A grid point's (u, v) as an 8.8 pair in every lane.
    auto corner = [](const uint8_t* p) {
        return _mm_set1_epi32(static_cast<int>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 24));
    };
    for (int j = 0; j < CellsDown; ++j) {
        const uint8_t* top = WarpGrid + j * GridRowBytes;
        const uint8_t* bottom = top + GridRowBytes;
        uint16_t* rowOut = WarpMap + (8 * j) * 320;
        __m128i topLeft = corner(top), bottomLeft = corner(bottom);
        for (int i = 0; i < CellsAcross; ++i) {
            const __m128i topRight = corner(top + 2 * i + 2);
            const __m128i bottomRight = corner(bottom + 2 * i + 2);
            const __m128i dL = _mm_srai_epi16(_mm_sub_epi16(bottomLeft, topLeft), 3);
            const __m128i dR = _mm_srai_epi16(_mm_sub_epi16(bottomRight, topRight), 3);
            __m128i L = topLeft, R = topRight;
            uint16_t* out = rowOut + 8 * i;
            for (int r = 0; r < 8; ++r) {
                const __m128i S = _mm_srai_epi16(_mm_sub_epi16(R, L), 3);
                const __m128i a = _mm_add_epi16(L, _mm_mullo_epi16(pixels0to3, S));
                const __m128i b = _mm_add_epi16(L, _mm_mullo_epi16(pixels4to7, S));
                const __m128i entries = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * 320), entries);
                L = _mm_add_epi16(L, dL);
                R = _mm_add_epi16(R, dR);
            }
            topLeft = topRight;
            bottomLeft = bottomRight;
        }
    }
}

#else

void expandWarpGrid() { expandWarpGridPlain(); }

#endif

void remapTexturePlain(const uint8_t* texture) {
    for (int i = 0; i < WarpMapEntries; ++i) FrameBuffer[i] = texture[WarpMap[i]];
}

// Eight pixels per pass: the entries read four at a time as 64-bit words,
// the eight texels packed into one 64-bit store (pixel k in bits 8k..8k+7 on
// a little-endian host). The 16-bit offset cannot leave the 65536-byte
// Texture, so there is no test.
void remapTexture(const uint8_t* texture) {
    static_assert(std::endian::native == std::endian::little, "entries are read as little-endian words");
    const uint16_t* map = WarpMap;
    uint8_t* out = FrameBuffer;
    for (int i = 0; i < WarpMapEntries; i += 8) {
        uint64_t a, b;  // entries i..i+3 and i+4..i+7, 16 bits each
        std::memcpy(&a, map + i, 8);
        std::memcpy(&b, map + i + 4, 8);
        const uint64_t px = uint64_t{texture[a & 0xFFFF]} | uint64_t{texture[(a >> 16) & 0xFFFF]} << 8 |
                            uint64_t{texture[(a >> 32) & 0xFFFF]} << 16 | uint64_t{texture[a >> 48]} << 24 |
                            uint64_t{texture[b & 0xFFFF]} << 32 | uint64_t{texture[(b >> 16) & 0xFFFF]} << 40 |
                            uint64_t{texture[(b >> 32) & 0xFFFF]} << 48 | uint64_t{texture[b >> 48]} << 56;
        std::memcpy(out + i, &px, 8);
    }
}

}  // namespace demo
