// The fractal texture: a seamlessly tiling 256x256 cloud made by recursive
// midpoint displacement in FractalField (a work area, point (x, y) at
// y*256 + x), driven by nextRandom. It is the generator's first user and
// resets randomState to 0 first, so every build gives the same texture:
// 65279 draws, leaving randomState at 0xFEAB for the later users.
//
// In the field the value 0 doubles as "not yet set". Displacements are
// d(r, f) = (r * f) >> 8 (arithmetic, floor) for a signed random byte r and
// a signed 8-bit scale f; every stored value wraps modulo 256, nothing clamps.
#pragma once
#include <cstdint>

namespace demo {

// generateFractalField, then FractalTexture[i] = (FractalField[i] >> 1) + 128
// (values 128..255).
void buildFractalTexture();
// Fills all of FractalField from the current randomState.
void generateFractalField();
// Midpoints of row 0 strictly between columns p < q (and column 0 between rows p < q).
void subdivideTopEdge(int p, int q);
void subdivideLeftEdge(int p, int q);
// Centre, unset edge midpoints, then the four quarters of (x1, y1)-(x2, y2).
void subdivideSquare(int x1, int y1, int x2, int y2);

}  // namespace demo
