// The embedded mesh data block: layout, closed and outward-wound meshes, and
// the shapes the scenes expect (extents, the sphere, the coincident vertices).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/embedded.h"

namespace {

using Point = std::array<double, 3>;
using Face = std::array<int, 3>;

struct List {
    const char* name;
    uint32_t faceOffset;
    int faces;
    uint32_t vertexOffset;
    int vertices;
};

// Every vertex list of the block with the face list that goes with it.
constexpr List kLists[] = {
    {"MeshA", 0, 308, 924, 158},
    {"MeshB", 1872, 208, 2496, 112},
    {"MeshC", 3168, 140, 3588, 78},
    {"MorphShape1", 4056, 256, 4824, 130},
    {"MorphShape2", 4056, 256, 4824 + 780, 130},
    {"MorphShape3", 4056, 256, 4824 + 1560, 130},
    {"MorphShape4", 4056, 256, 4824 + 2340, 130},
};

struct Mesh {
    std::vector<Point> v;
    std::vector<Face> f;
};

Mesh load(const List& l) {
    Mesh m;
    for (int i = 0; i < l.vertices; ++i) {
        Point p;
        for (int k = 0; k < 3; ++k) {
            uint32_t at = l.vertexOffset + (i * 3 + k) * 2;
            p[k] = static_cast<int16_t>(demo::MeshData[at] | demo::MeshData[at + 1] << 8);
        }
        m.v.push_back(p);
    }
    for (int i = 0; i < l.faces; ++i) {
        const uint8_t* b = demo::MeshData + l.faceOffset + i * 3;
        m.f.push_back({b[0], b[1], b[2]});
    }
    return m;
}

Mesh load(const char* name) {
    for (const List& l : kLists)
        if (std::string(l.name) == name) return load(l);
    return {};
}

Point sub(Point a, Point b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(Point a, Point b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(Point a, Point b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(Point a) { return std::sqrt(dot(a, a)); }

// (p1 - p0) x (p2 - p0): points out of the solid.
Point faceNormal(const Mesh& m, const Face& f) { return cross(sub(m.v[f[1]], m.v[f[0]]), sub(m.v[f[2]], m.v[f[0]])); }

bool zeroArea(const Mesh& m, const Face& f) { return length(faceNormal(m, f)) == 0; }

// Connected parts (faces sharing a vertex index): part number per face.
std::vector<int> parts(const Mesh& m, int& count) {
    std::vector<int> root(m.v.size());
    for (size_t i = 0; i < root.size(); ++i) root[i] = static_cast<int>(i);
    auto find = [&](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    for (const Face& f : m.f) root[find(f[1])] = find(f[0]), root[find(f[2])] = find(f[0]);
    std::map<int, int> number;
    std::vector<int> part;
    for (const Face& f : m.f) part.push_back(number.emplace(find(f[0]), number.size()).first->second);
    count = static_cast<int>(number.size());
    return part;
}

// (vertices, faces) of every part, sorted.
std::vector<std::pair<int, int>> partSizes(const Mesh& m) {
    int count = 0;
    std::vector<int> part = parts(m, count);
    std::vector<std::set<int>> verts(count);
    std::vector<int> faces(count);
    for (size_t i = 0; i < m.f.size(); ++i) {
        ++faces[part[i]];
        verts[part[i]].insert(m.f[i].begin(), m.f[i].end());
    }
    std::vector<std::pair<int, int>> out;
    for (int p = 0; p < count; ++p) out.push_back({static_cast<int>(verts[p].size()), faces[p]});
    std::sort(out.begin(), out.end());
    return out;
}

TEST(MeshData, BlockIsTheSizeOfItsLayout) {
    EXPECT_EQ(demo::MeshDataSize, 7944u);
    const List& last = kLists[6];
    EXPECT_EQ(last.vertexOffset + last.vertices * 6u, demo::MeshDataSize);
}

// Indices, coordinates, closedness, winding and orientation of every list.
TEST(MeshData, EveryMeshIsClosedAndWoundOutwards) {
    for (const List& l : kLists) {
        SCOPED_TRACE(l.name);
        Mesh m = load(l);
        std::vector<int> used(m.v.size(), 0);
        std::map<std::pair<int, int>, int> directed;
        for (const Face& f : m.f)
            for (int k = 0; k < 3; ++k) {
                ASSERT_LT(f[k], l.vertices);
                used[f[k]] = 1;
                ++directed[{f[k], f[(k + 1) % 3]}];
            }
        EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0) << "vertices in no face";
        for (const Point& p : m.v)
            for (double c : p) EXPECT_LE(std::fabs(c), 3000);
        int unmatched = 0;
        for (const auto& [edge, n] : directed) {
            auto back = directed.find({edge.second, edge.first});
            if (n != 1 || back == directed.end() || back->second != 1) ++unmatched;
        }
        EXPECT_EQ(unmatched, 0) << "directed edges without exactly one reverse";
        // Signed volume of each part: positive when the normals point out.
        int count = 0;
        std::vector<int> part = parts(m, count);
        std::vector<double> volume(count, 0);
        for (size_t i = 0; i < m.f.size(); ++i) {
            const Face& f = m.f[i];
            volume[part[i]] += dot(m.v[f[0]], cross(m.v[f[1]], m.v[f[2]])) / 6;
        }
        for (int p = 0; p < count; ++p) EXPECT_GT(volume[p], 0) << "part " << p;
    }
}

// The parts of each mesh, as (vertices, faces), and its zero-area faces. A
// sphere-like part has V - F/2 = 2, a ring 0.
TEST(MeshData, PartsAndZeroAreaFacesAreThoseOfTheShapes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> parts;
        int zeroArea;
    };
    const Case cases[] = {
        {"MeshA", {{14, 24}, {144, 284}}, 0},                              // shaft, head
        {"MeshB", {{8, 12}, {14, 24}, {24, 44}, {24, 44}, {42, 84}}, 12},  // bar, cone, tubes, fin ring
        {"MeshC", {{8, 12}, {14, 24}, {14, 24}, {16, 32}, {26, 48}}, 16},  // box, knobs, blade ring, grip
        {"MorphShape1", {{130, 256}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = load(c.name);
        EXPECT_EQ(partSizes(m), c.parts);
        EXPECT_EQ(std::count_if(m.f.begin(), m.f.end(), [&](const Face& f) { return zeroArea(m, f); }), c.zeroArea);
    }
}

// Summing the face normals at each vertex (as the normal builder does) gives
// a usable direction everywhere except at MeshB vertex 13, the apex copy that
// lies in zero-area faces only.
TEST(MeshData, OnlyTheSpareApexCopyHasNoNormal) {
    for (const List& l : kLists) {
        SCOPED_TRACE(l.name);
        Mesh m = load(l);
        std::vector<Point> sum(m.v.size(), Point{0, 0, 0});
        for (const Face& f : m.f) {
            Point n = faceNormal(m, f);
            for (int i : f)
                for (int k = 0; k < 3; ++k) sum[i][k] += n[k];
        }
        std::vector<int> none;
        for (size_t i = 0; i < sum.size(); ++i)
            if (length(sum[i]) < 1e-6) none.push_back(static_cast<int>(i));
        EXPECT_EQ(none, std::string(l.name) == "MeshB" ? std::vector<int>{13} : std::vector<int>{});
    }
}

// Per axis: the smallest and largest coordinate of each mesh.
TEST(MeshData, ExtentsMatchTheShapes) {
    struct Case {
        const char* name;
        Point low, high;
    };
    const Case cases[] = {
        {"MeshA", {-399, -48, -718}, {399, 48, 718}},        // blades, head layers, shaft to head top
        {"MeshB", {-1820, -1950, -481}, {2000, 1950, 492}},  // bar, fin tips, cone apex to fin tips
        {"MeshC", {-800, -260, -2500}, {800, 260, 2500}},    // knobs, pommel flats, pommel to point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = load(c.name);
        for (int k = 0; k < 3; ++k) {
            double lo = 1e9, hi = -1e9;
            for (const Point& p : m.v) lo = std::min(lo, p[k]), hi = std::max(hi, p[k]);
            EXPECT_NEAR(lo, c.low[k], 4 + 0.02 * std::fabs(c.low[k])) << "axis " << k;
            EXPECT_NEAR(hi, c.high[k], 4 + 0.02 * std::fabs(c.high[k])) << "axis " << k;
        }
    }
}

// Half-extents (largest |coordinate| per axis) of the four morph shapes.
TEST(MeshData, MorphShapeHalfExtents) {
    struct Case {
        const char* name;
        Point half;
    };
    const Case cases[] = {
        {"MorphShape1", {494, 494, 494}},
        {"MorphShape2", {1430, 1630, 494}},
        {"MorphShape3", {2900, 1910, 2710}},
        {"MorphShape4", {1930, 1910, 494}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = load(c.name);
        for (int k = 0; k < 3; ++k) {
            double half = 0;
            for (const Point& p : m.v) half = std::max(half, std::fabs(p[k]));
            EXPECT_NEAR(half, c.half[k], 0.02 * c.half[k]) << "axis " << k;
        }
    }
}

TEST(MeshData, SphereIsASubdividedTetrahedron) {
    Mesh m = load("MorphShape1");
    for (const Point& p : m.v) {
        EXPECT_GE(length(p), 470);
        EXPECT_LE(length(p), 524);
    }
    // The first four vertices are the tetrahedron's corners: equally far out
    // and 109.47 degrees apart seen from the centre.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            EXPECT_NEAR(dot(m.v[a], m.v[b]) / (length(m.v[a]) * length(m.v[b])), -1.0 / 3, 0.01);
            EXPECT_NEAR(length(m.v[a]), length(m.v[b]), 1.5);
        }
    // Splitting keeps each corner in three faces; every vertex the splits
    // made lies in six.
    std::vector<int> valence(m.v.size(), 0);
    for (const Face& f : m.f)
        for (int i : f) ++valence[i];
    for (int a = 0; a < 4; ++a) EXPECT_EQ(valence[a], 3);
    EXPECT_EQ(std::count(valence.begin(), valence.end(), 6), 126);
    // Convex enough that every face faces away from the centre.
    for (const Face& f : m.f) {
        Point centre{0, 0, 0};
        for (int i : f)
            for (int k = 0; k < 3; ++k) centre[k] += m.v[i][k] / 3;
        EXPECT_GT(dot(faceNormal(m, f), centre), 0);
    }
}

// Shapes 2 to 4 move groups of the sphere's vertices by common offsets.
TEST(MeshData, MorphShapesMoveGroupsBySharedOffsets) {
    Mesh base = load("MorphShape1");
    for (const char* name : {"MorphShape2", "MorphShape3", "MorphShape4"}) {
        SCOPED_TRACE(name);
        Mesh m = load(name);
        std::map<Point, int> offsets;
        for (size_t i = 0; i < m.v.size(); ++i) ++offsets[sub(m.v[i], base.v[i])];
        EXPECT_GE(offsets.size(), 4u);
        EXPECT_LE(offsets.size(), 8u);
        EXPECT_GT(offsets[(Point{0, 0, 0})], 40) << "most of the sphere stays";
    }
}

TEST(MeshData, AxeHeadIsThreeLayersMirroredInX) {
    Mesh m = load("MeshA");
    int count = 0;
    std::vector<int> part = parts(m, count);
    std::map<int, std::set<int>> verts;
    for (size_t i = 0; i < m.f.size(); ++i) verts[part[i]].insert(m.f[i].begin(), m.f[i].end());
    std::map<double, std::vector<Point>> head;  // head vertices by layer y
    for (const auto& [p, set] : verts)
        if (set.size() == 144)
            for (int i : set) head[m.v[i][1]].push_back(m.v[i]);
    ASSERT_EQ(head.size(), 3u);
    double reach[3];
    int layer = 0;
    for (const auto& [y, points] : head) {
        EXPECT_EQ(points.size(), 48u) << "layer y " << y;
        reach[layer] = 0;
        for (const Point& p : points) reach[layer] = std::max(reach[layer], p[0]);
        ++layer;
    }
    EXPECT_EQ(head.begin()->first, -48);
    EXPECT_EQ(head.rbegin()->first, 48);
    EXPECT_GT(reach[1], reach[0]) << "the middle layer is the cutting edge";
    EXPECT_EQ(reach[0], reach[2]);
    std::multiset<Point> all(m.v.begin(), m.v.end()), mirrored;
    for (const Point& p : m.v) mirrored.insert({-p[0], p[1], p[2]});
    EXPECT_EQ(all, mirrored);
}

TEST(MeshData, MeshBApexCopiesAndTurnedTube) {
    Mesh m = load("MeshB");
    // The apex: seven coincident vertices; copy 13 lies in zero-area faces only.
    EXPECT_EQ(std::count(m.v.begin(), m.v.end(), Point{-100, 0, -481}), 7);
    EXPECT_EQ(m.v[13], (Point{-100, 0, -481}));
    int uses = 0;
    for (const Face& f : m.f)
        if (std::find(f.begin(), f.end(), 13) != f.end()) {
            ++uses;
            EXPECT_TRUE(zeroArea(m, f));
        }
    EXPECT_GT(uses, 0);
    // The two tubes (the parts of 24 vertices, in index order): the second is
    // the first turned half a turn about one axis parallel to z.
    int count = 0;
    std::vector<int> part = parts(m, count);
    std::map<int, std::set<int>> verts;
    for (size_t i = 0; i < m.f.size(); ++i) verts[part[i]].insert(m.f[i].begin(), m.f[i].end());
    std::vector<std::vector<int>> tubes;
    for (const auto& [p, set] : verts)
        if (set.size() == 24) tubes.push_back(std::vector<int>(set.begin(), set.end()));
    ASSERT_EQ(tubes.size(), 2u);
    const Point& a0 = m.v[tubes[0][0]];
    const Point& b0 = m.v[tubes[1][0]];
    double sx = a0[0] + b0[0], sy = a0[1] + b0[1];  // twice the axis position
    for (int i = 0; i < 24; ++i) {
        const Point& a = m.v[tubes[0][i]];
        const Point& b = m.v[tubes[1][i]];
        EXPECT_NEAR(b[0], sx - a[0], 1);
        EXPECT_NEAR(b[1], sy - a[1], 1);
        EXPECT_EQ(b[2], a[2]);
    }
    double arc = std::fabs(m.v[tubes[0][0]][2] - m.v[tubes[0][23]][2]);
    EXPECT_GT(arc, 300) << "the tube runs from the bar down towards the cone";
}

TEST(MeshData, SwordBladeEndsAreFourCoincidentVertices) {
    Mesh m = load("MeshC");
    EXPECT_EQ(std::count(m.v.begin(), m.v.end(), Point{0, 0, 2500}), 4);
    EXPECT_EQ(std::count(m.v.begin(), m.v.end(), Point{0, 0, -1500}), 4);
    // The grip's largest ring is the pommel, radius 300 at z -2383.
    int pommel = 0;
    for (const Point& p : m.v)
        if (p[2] == -2383) {
            EXPECT_NEAR(std::hypot(p[0], p[1]), 300, 1);
            ++pommel;
        }
    EXPECT_EQ(pommel, 6);
}

// The generator reproduces the embedded block from the parameters, and a
// parameter file that cannot give the fixed counts leaves no block behind.
TEST(MeshGenerator, RebuildsTheBlockAndRefusesBadParameters) {
    const std::string tool = std::string(DEMO_BINARY_DIR) + "/meshgen";
    const std::string params = std::string(DEMO_SOURCE_DIR) + "/assets/meshes/meshes.txt";
    const std::string out = std::string(DEMO_BINARY_DIR) + "/meshes_test_block.bin";
    std::remove(out.c_str());
    ASSERT_EQ(std::system((tool + " " + params + " " + out).c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(block.size(), demo::MeshDataSize);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), demo::MeshData));
    std::remove(out.c_str());

    // Drop one point of the axe outline: the head can no longer have 48.
    std::ifstream src(params);
    std::stringstream text;
    text << src.rdbuf();
    std::string bad = text.str();
    bad.erase(bad.find("axe.outline 45 602"), std::string("axe.outline 45 602").size());
    const std::string badParams = std::string(DEMO_BINARY_DIR) + "/meshes_test_bad.txt";
    std::ofstream(badParams) << bad;
    EXPECT_NE(std::system((tool + " " + badParams + " " + out + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::ifstream(out).good());
    std::remove(badParams.c_str());
}

}  // namespace
