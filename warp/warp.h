// The image-space warp engine. A distortion field fills the WarpGrid (41x26
// points, one every 8 pixels, each a (u, v) byte pair); expandWarpGrid turns
// it into the per-pixel WarpMap (64000 16-bit texel offsets v*256 + u) by
// integer bilinear interpolation; remapTexture then looks every FrameBuffer
// pixel up in a 256x256 Texture through the WarpMap.
//
// Texture coordinates wrap at 256 everywhere: the Texture tiles, and every
// difference between neighbouring grid values is taken as a signed byte, so
// interpolation always goes the short way across the wrap. Interpolation
// runs in 16-bit 8.8 accumulators (high byte = coordinate, low byte =
// fraction) that wrap at 65536, and the result is truncated, not rounded.
//
// Per warp frame: one warpField*, expandWarpGrid, remapTexture.
#pragma once
#include <cstdint>

namespace demo {

inline constexpr int WarpGridColumns = 41;         // points across, x = 0, 8, ... 320
inline constexpr int WarpGridRows = 26;            // points down, y = 0, 8, ... 200
inline constexpr int WarpGridBytes = 41 * 26 * 2;  // 2132: u then v per point, row-major
inline constexpr int WarpMapEntries = 320 * 200;   // 64000 16-bit entries, low byte u, high byte v

// WarpGrid -> WarpMap. Reads all 2132 grid bytes, writes all 64000 entries.
void expandWarpGrid();
// FrameBuffer[i] = texture[WarpMap[i]] for i = 0..63999; texture is 65536 bytes.
void remapTexture(const uint8_t* texture);

// The plain one-pixel-at-a-time versions the fast ones above must match byte
// for byte (kept for tests and measurements).
void expandWarpGridPlain();
void remapTexturePlain(const uint8_t* texture);

// The five distortion fields: each reads timeSin and timeCos and writes the
// whole WarpGrid. Formulas run in double precision from single-precision
// inputs; each result is rounded to nearest (ties to even) as a signed
// 16-bit value and its low byte stored.
void warpFieldCloth();    // flowing folds
void warpFieldVortex();   // two vortex eyes, one fixed, one circling
void warpFieldRipple();   // nearly unscaled, rippling; origin at the top-left
void warpFieldSqueeze();  // bands that squeeze and unfold with timeCos
void warpFieldTangle();   // turbulent, tangled folds

// The same fields evaluated plainly, point by point with the C library's
// sin, cos and atan2: the reference the fast versions match byte for byte.
void warpFieldClothPlain();
void warpFieldVortexPlain();
void warpFieldRipplePlain();
void warpFieldSqueezePlain();
void warpFieldTanglePlain();

// How warpField* evaluate, by code path (base/codepath.h). Every path stores
// the same bytes; the fast ones compute each column's and row's own terms
// once with the C library, then the per-point terms sixteen points at a time
// with the engine's vectorised sin, cos and atan2:
//   Plain   the reference above
//   Scalar  column and row terms shared, C library per point
//   Vector  sixteen-lane steps on the baseline instruction set (eight SSE2
//           registers on x86-64, NEON on arm64)
//   Avx2    sixteen-lane steps in four AVX2 registers

}  // namespace demo
