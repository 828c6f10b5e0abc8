// Looks at the mesh data block: renders every mesh (and every morph shape)
// from four directions into one PNG each, with a depth buffer and flat
// shading from the face normal.
//   meshview meshes.bin OUTDIR [ZOOM]
// Faces seen from their front (normal towards the eye) are grey, faces seen
// from behind are red: on a closed, outward-wound mesh no red shows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/image.h"

namespace {

using Vec = std::array<double, 3>;

struct View {
    const char* name;
    size_t faces, vertices;  // byte offsets in the block
    int faceCount, vertexCount;
};

constexpr View kViews[] = {
    {"mesh_a", 0, 924, 308, 158},
    {"mesh_b", 1872, 2496, 208, 112},
    {"mesh_c", 3168, 3588, 140, 78},
    {"morph_1", 4056, 4824, 256, 130},
    {"morph_2", 4056, 4824 + 780, 256, 130},
    {"morph_3", 4056, 4824 + 1560, 256, 130},
    {"morph_4", 4056, 4824 + 2340, 256, 130},
};

constexpr int kTile = 400;
double zoom = 1;  // magnification about the origin

Vec rotate(Vec p, double yaw, double pitch) {
    double x = p[0] * std::cos(yaw) + p[2] * std::sin(yaw);
    double z = -p[0] * std::sin(yaw) + p[2] * std::cos(yaw);
    double y = p[1] * std::cos(pitch) - z * std::sin(pitch);
    z = p[1] * std::sin(pitch) + z * std::cos(pitch);
    return {x, y, z};
}

void drawTile(demo::tools::RgbImage& img, int ox, int oy, const std::vector<Vec>& v,
              const std::vector<std::array<int, 3>>& faces, double yaw, double pitch) {
    std::vector<Vec> r;
    double extent = 1;
    for (const Vec& p : v) {
        r.push_back(rotate(p, yaw, pitch));
        extent = std::max({extent, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    }
    const double scale = 0.45 * kTile * zoom / extent;
    std::vector<double> depth(kTile * kTile, 1e30);  // view z, smaller is nearer
    for (const auto& f : faces) {
        Vec a = r[f[0]], b = r[f[1]], c = r[f[2]];
        Vec e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        Vec n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0) continue;  // zero-area stitching face
        // Eye looks along +z from negative z, screen y grows downwards.
        bool front = n[2] < 0;
        double light = std::fabs(-0.3 * n[0] - 0.5 * n[1] - 0.8 * n[2]) / len;
        double sx[3], sy[3], sz[3];
        const Vec* p[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            sx[k] = kTile / 2 + (*p[k])[0] * scale;
            sy[k] = kTile / 2 - (*p[k])[1] * scale;
            sz[k] = (*p[k])[2];
        }
        double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (area == 0) continue;
        int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
        int x1 = std::min(kTile - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
        int y1 = std::min(kTile - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
                if (z >= depth[y * kTile + x]) continue;
                depth[y * kTile + x] = z;
                uint8_t* out = &img.rgb[((oy + y) * img.width + ox + x) * 3];
                int g = static_cast<int>(40 + 215 * light);
                out[0] = static_cast<uint8_t>(g);
                out[1] = static_cast<uint8_t>(front ? g : g / 4);
                out[2] = static_cast<uint8_t>(front ? g : g / 4);
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: meshview meshes.bin OUTDIR [ZOOM]\n");
        return 2;
    }
    if (argc == 4) zoom = std::atof(argv[3]);
    std::vector<uint8_t> block;
    if (!demo::tools::readFile(argv[1], block) || block.size() != 7944) {
        std::fprintf(stderr, "meshview: %s is not a 7944-byte mesh block\n", argv[1]);
        return 2;
    }
    for (const View& view : kViews) {
        std::vector<Vec> v;
        for (int i = 0; i < view.vertexCount; ++i) {
            Vec p;
            for (int k = 0; k < 3; ++k) {
                size_t at = view.vertices + (i * 3 + k) * 2;
                p[k] = static_cast<int16_t>(block[at] | block[at + 1] << 8);
            }
            v.push_back(p);
        }
        std::vector<std::array<int, 3>> faces;
        for (int i = 0; i < view.faceCount; ++i)
            faces.push_back({block[view.faces + i * 3], block[view.faces + i * 3 + 1], block[view.faces + i * 3 + 2]});
        demo::tools::RgbImage img;
        img.width = img.height = 2 * kTile;
        img.rgb.assign(img.width * img.height * 3, 16);
        // Four tiles: along +z (x right, y up), along the x axis, along the
        // y axis, and an oblique view.
        drawTile(img, 0, 0, v, faces, 0, 0);
        drawTile(img, kTile, 0, v, faces, -1.5707963, 0);
        drawTile(img, 0, kTile, v, faces, 0, -1.5707963);
        drawTile(img, kTile, kTile, v, faces, 0.7, -0.6);
        std::string path = std::string(argv[2]) + "/" + view.name + ".png";
        if (!demo::tools::writePng(path, img)) {
            std::fprintf(stderr, "meshview: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
