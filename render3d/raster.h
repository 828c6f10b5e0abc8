// The rasteriser: draws the RenderList into FrameBuffer with a per-pixel
// depth test against DepthBuffer, colouring every pixel from the LightMap at
// (u, v) interpolated affinely from the vertices' envU, envV.
//
// Fixed point: edge x, u and v are 16.16; per-pixel u and v steps are 8.8;
// depth is projScale * 2^26 (view z >= 10 keeps it at most 2^30), larger is
// nearer, 0 = empty. All integer arithmetic is 32-bit two's complement with
// explicit wrap; right shifts are arithmetic.
//
// Rows yT..yB-1 of a triangle are drawn (row yB never); a span covers
// columns floor(left x) - 1 .. floor(right x) - 1, clipped to 0..319.
// Whatever the inputs, nothing is written outside FrameBuffer's 64000 image
// bytes and DepthBuffer's 64000 values.
#pragma once
#include <cstdint>

#include "render3d/camera.h"

namespace demo {

inline constexpr uint32_t ReciprocalCount = 32000;  // entry n-1 = 65536 / n, float

void buildReciprocalTable();  // start-up; fills ReciprocalTable
void clearDepth();            // DepthBuffer <- 0
// The start of every 3D frame: beginRenderList, clearDepth and setupView.
// They touch separate state, so their order does not matter; a scene that
// draws on black clears FrameBuffer too (clearFrame, base/clock.h).
void begin3dFrame();
void drawRenderList();  // drawTriangle on every queued triangle, in order
void drawTriangle(MeshVertex* a, MeshVertex* b, MeshVertex* c);

// Per-triangle state set by drawTriangle before the row loops run.
extern int32_t edgeLeftX;                                       // 16.16 column of the left edge
extern int32_t edgeRightX;                                      // 16.16 column of the right edge
extern int32_t edgeU;                                           // 16.16 u along the left edge
extern int32_t edgeV;                                           // 16.16 v along the left edge
extern int32_t edgeDepth;                                       // depth along the left edge, units of 2^-26
extern int32_t stepLeftX, stepRightX, stepU, stepV, stepDepth;  // per-row steps, same units
extern int32_t gradU, gradV;                                    // per-pixel du/dx, dv/dx, 8.8
extern int32_t gradDepth;                                       // per-pixel ddepth/dx, units of 2^-26
extern int32_t rowIndex;  // FrameBuffer/DepthBuffer index of the current row's column 0

// Advance the five edge accumulators by rows rows without drawing; rowIndex
// is unchanged.
void skipScanlines(int32_t rows);
// Draw rows rows from rowIndex on, advancing rowIndex and the accumulators.
// The caller keeps rowIndex + 320 * rows inside the 200 screen rows.
void drawScanlines(int32_t rows);
// The straightforward version of drawScanlines, kept beside it and tested
// identical.
void drawScanlinesPlain(int32_t rows);
// The straightforward version of drawTriangle (skipScanlines and
// drawScanlinesPlain on the globals), kept beside it and tested identical:
// same pixels, same depths, same globals afterwards.
void drawTrianglePlain(MeshVertex* a, MeshVertex* b, MeshVertex* c);
// drawScanlines and drawTriangle use AVX2 row loops at the Avx2 code path
// (base/codepath.h) and scalar ones below it, with the same results.

}  // namespace demo
