// Closed, outward-wound sphere meshes for the 3D engine's tests and benches,
// written into a MeshData-shaped block (render3d/mesh.h): faces as three
// vertex indices of one byte each, vertices as three little-endian int16
// world coordinates (rounded to nearest).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace demo {

struct Shape {
    std::vector<std::array<double, 3>> v;  // vertices, world units
    std::vector<std::array<int, 3>> f;     // faces, indices into v
};

inline void put16(std::vector<uint8_t>& b, uint32_t at, double v) {
    int16_t i = static_cast<int16_t>(std::lrint(v));
    b[at] = static_cast<uint8_t>(i & 255);
    b[at + 1] = static_cast<uint8_t>((i >> 8) & 255);
}

// Turns every face of s whose normal points towards the centre (the origin)
// the other way round.
inline void windOutward(Shape& s) {
    for (auto& f : s.f) {
        const auto& a = s.v[f[0]];
        const auto& b = s.v[f[1]];
        const auto& c = s.v[f[2]];
        double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        double cx = a[0] + b[0] + c[0], cy = a[1] + b[1] + c[1], cz = a[2] + b[2] + c[2];
        if (n[0] * cx + n[1] * cy + n[2] * cz < 0) std::swap(f[1], f[2]);
    }
}

// A tetrahedron split into four three times over: 130 vertices (the first
// four its corners), 256 faces.
inline Shape tetraSphere(double radius) {
    Shape s;
    const double k = 1.0 / std::sqrt(3.0);
    s.v = {{k, k, k}, {-k, -k, k}, {-k, k, -k}, {k, -k, -k}};
    s.f = {{0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}};
    windOutward(s);
    for (int level = 0; level < 3; ++level) {
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            std::array<double, 3> m;
            for (int i = 0; i < 3; ++i) m[i] = (s.v[a][i] + s.v[b][i]) / 2;
            double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            for (double& x : m) x /= len;
            s.v.push_back(m);
            return mid[key] = static_cast<int>(s.v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (auto [a, b, c] : s.f) {
            int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            next.push_back({a, ab, ca});
            next.push_back({ab, b, bc});
            next.push_back({ca, bc, c});
            next.push_back({ab, bc, ca});
        }
        s.f = next;
    }
    for (auto& p : s.v)
        for (double& x : p) x *= radius;
    return s;
}

// A slices x rings latitude-longitude sphere: 2 * slices * rings faces,
// slices * rings + 2 vertices (the poles first and last).
inline Shape latLongSphere(int slices, int rings, double radius) {
    Shape s;
    s.v.push_back({0, -radius, 0});
    for (int r = 1; r <= rings; ++r) {
        double phi = std::numbers::pi * r / (rings + 1);
        for (int k = 0; k < slices; ++k) {
            double th = 2 * std::numbers::pi * k / slices;
            s.v.push_back({radius * std::sin(phi) * std::cos(th), -radius * std::cos(phi),
                           radius * std::sin(phi) * std::sin(th)});
        }
    }
    s.v.push_back({0, radius, 0});
    int bottom = static_cast<int>(s.v.size()) - 1;
    auto ring = [&](int r, int k) { return 1 + (r - 1) * slices + (k % slices); };
    for (int k = 0; k < slices; ++k) s.f.push_back({0, ring(1, k + 1), ring(1, k)});
    for (int r = 1; r < rings; ++r)
        for (int k = 0; k < slices; ++k) {
            s.f.push_back({ring(r, k), ring(r, k + 1), ring(r + 1, k)});
            s.f.push_back({ring(r, k + 1), ring(r + 1, k + 1), ring(r + 1, k)});
        }
    for (int k = 0; k < slices; ++k) s.f.push_back({bottom, ring(rings, k), ring(rings, k + 1)});
    windOutward(s);
    return s;
}

// Writes s's faces at faceList and vertexCount vertices at vertexList (the
// spare ones a copy of the last vertex, in no face). False when s does not
// have exactly faceCount faces or has more than vertexCount vertices.
inline bool putShape(std::vector<uint8_t>& b, const Shape& s, uint32_t faceList, uint32_t faceCount,
                     uint32_t vertexList, uint32_t vertexCount) {
    if (s.f.size() != faceCount || s.v.size() > vertexCount) return false;
    for (uint32_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k) b[faceList + 3 * i + k] = static_cast<uint8_t>(s.f[i][k]);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const auto& p = s.v[std::min<size_t>(i, s.v.size() - 1)];
        for (int k = 0; k < 3; ++k) put16(b, vertexList + 6 * i + 2 * k, p[k]);
    }
    return true;
}

}  // namespace demo
