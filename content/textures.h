// Two Textures built once at start-up from closed formulas, both walked in
// centred coordinates x = -128..127 (u = x + 128) within y = -128..127
// (v = y + 128), texels written in offset order v*256 + u.
//
// CircleTexture: values 0..5, 0 outside the five discs, a disc's number
// inside (used as palette indices by the strobe interlude).
// LightMap: values 0..62, a brightness peaking at 62 on texel (128, 128) and
// 0 from a distance of about 138.8 texels on (the rasteriser's shading).
#pragma once

namespace demo {

void buildCircleTexture();
void buildLightMap();

}  // namespace demo
