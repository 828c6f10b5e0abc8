// Builds the embedded mesh data block (7944 bytes) from the shape parameters
// in assets/meshes/meshes.txt:
//   meshgen meshes.txt meshes.bin
//
// The block has no header and is little-endian. Per mesh: a face list (three
// unsigned bytes per face, 0-based vertex indices) and a vertex list (three
// int16 x, y, z per vertex), at the fixed offsets of kLayout. The MorphMesh
// has one face list and four vertex lists.
//
// Every mesh is checked before anything is written: indices in range, every
// vertex used, coordinates within +-3000, each directed edge present once and
// its reverse once (closed, consistently wound), and every connected part
// with positive signed volume, so (p1 - p0) x (p2 - p0) points out of the
// solid. Faces are wound by construction and then oriented per part by that
// rule, so the builders below only need the right topology.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Vec = std::array<double, 3>;
using Face = std::array<int, 3>;

Vec operator+(Vec a, Vec b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec operator*(Vec a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(Vec a, Vec b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
Vec unit(Vec a) { return a * (1.0 / std::sqrt(dot(a, a))); }

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// ------------------------------------------------------------------ input

// Records of the parameter file: key -> every line's numbers, in file order.
struct Params {
    std::map<std::string, std::vector<std::vector<double>>> records;

    const std::vector<std::vector<double>>& all(const std::string& key, size_t numbers) const {
        auto it = records.find(key);
        if (it == records.end()) fail("missing '" + key + "'");
        for (const auto& r : it->second)
            if (r.size() != numbers) fail("'" + key + "' needs " + std::to_string(numbers) + " numbers");
        return it->second;
    }
    const std::vector<double>& one(const std::string& key, size_t numbers) const {
        const auto& r = all(key, numbers);
        if (r.size() != 1) fail("'" + key + "' given more than once");
        return r[0];
    }
};

Params readParams(const char* path) {
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    Params p;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream s(line);
        std::string key;
        if (!(s >> key)) continue;
        std::vector<double> values;
        std::string word;
        while (s >> word) {
            size_t used = 0;
            double v = 0;
            try {
                v = std::stod(word, &used);
            } catch (...) {
            }
            if (used != word.size()) fail("line " + std::to_string(number) + ": bad number '" + word + "'");
            values.push_back(v);
        }
        p.records[key].push_back(values);
    }
    return p;
}

// ------------------------------------------------------------------ meshes

struct Mesh {
    std::vector<Vec> vertices;
    std::vector<Face> faces;

    int add(Vec p) {
        vertices.push_back(p);
        return static_cast<int>(vertices.size()) - 1;
    }
    void tri(int a, int b, int c) { faces.push_back({a, b, c}); }
    // Quad a-b-c-d split along the diagonal a-c.
    void quad(int a, int b, int c, int d) {
        tri(a, b, c);
        tri(a, c, d);
    }
};

enum class Cap { None, Centre, Polygon };

// A stack of rings of equal size, each joined to the next by a band of
// quads; the first and last ring closed by a centre vertex (a fan) or by the
// ring polygon itself (a fan from its first vertex). Returns the index of the
// first ring vertex; the rings follow one another, centres come after them.
int ringStack(Mesh& m, const std::vector<std::vector<Vec>>& rings, Cap cap) {
    const int n = static_cast<int>(rings[0].size());
    const int first = static_cast<int>(m.vertices.size());
    for (const auto& ring : rings)
        for (const Vec& p : ring) m.add(p);
    auto at = [&](int r, int k) { return first + r * n + (k % n); };
    for (int r = 0; r + 1 < static_cast<int>(rings.size()); ++r)
        for (int k = 0; k < n; ++k) m.quad(at(r, k), at(r, k + 1), at(r + 1, k + 1), at(r + 1, k));
    const int last = static_cast<int>(rings.size()) - 1;
    if (cap == Cap::Centre) {
        for (int r : {0, last}) {
            Vec c{0, 0, 0};
            for (const Vec& p : rings[r]) c = c + p;
            int centre = m.add(c * (1.0 / n));
            for (int k = 0; k < n; ++k) m.tri(centre, at(r, k + 1), at(r, k));
        }
    } else if (cap == Cap::Polygon) {
        for (int r : {0, last})
            for (int k = 1; k + 1 < n; ++k) m.tri(at(r, 0), at(r, k + 1), at(r, k));
    }
    return first;
}

// An axis-aligned box as two rings of four, closed by their polygons.
void box(Mesh& m, const std::vector<double>& b) {
    double x0 = b[0], x1 = b[1], y0 = b[2], y1 = b[3], z0 = b[4], z1 = b[5];
    ringStack(m,
              {{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
               {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}},
              Cap::Polygon);
}

// A regular n-gon in the plane z = z, first corner on +x.
std::vector<Vec> circle(int n, double radius, double z) {
    std::vector<Vec> ring;
    for (int k = 0; k < n; ++k) {
        double a = 2 * kPi * k / n;
        ring.push_back({radius * std::cos(a), radius * std::sin(a), z});
    }
    return ring;
}

// Ear clipping of a simple polygon given counter-clockwise in its plane
// coordinates (u, v). Returns index triples, counter-clockwise.
std::vector<Face> triangulate(const std::vector<std::array<double, 2>>& poly) {
    auto cross2 = [&](int a, int b, int c) {
        return (poly[b][0] - poly[a][0]) * (poly[c][1] - poly[a][1]) -
               (poly[b][1] - poly[a][1]) * (poly[c][0] - poly[a][0]);
    };
    std::vector<int> left;
    for (int i = 0; i < static_cast<int>(poly.size()); ++i) left.push_back(i);
    std::vector<Face> out;
    while (left.size() > 3) {
        const int n = static_cast<int>(left.size());
        bool clipped = false;
        for (int i = 0; i < n && !clipped; ++i) {
            int a = left[(i + n - 1) % n], b = left[i], c = left[(i + 1) % n];
            if (cross2(a, b, c) <= 0) continue;  // reflex or flat corner
            bool empty = true;
            for (int q : left) {
                if (q == a || q == b || q == c) continue;
                if (cross2(a, b, q) >= 0 && cross2(b, c, q) >= 0 && cross2(c, a, q) >= 0) empty = false;
            }
            if (!empty) continue;
            out.push_back({a, b, c});
            left.erase(left.begin() + i);
            clipped = true;
        }
        if (!clipped) fail("outline is not a simple polygon");
    }
    out.push_back({left[0], left[1], left[2]});
    return out;
}

// ------------------------------------------------------------------ orientation

struct EdgeUse {
    int face;
    bool forward;  // the face runs the edge from the smaller index to the larger
};

std::map<std::pair<int, int>, std::vector<EdgeUse>> edgeUses(const std::vector<Face>& faces) {
    std::map<std::pair<int, int>, std::vector<EdgeUse>> uses;
    for (int f = 0; f < static_cast<int>(faces.size()); ++f)
        for (int k = 0; k < 3; ++k) {
            int a = faces[f][k], b = faces[f][(k + 1) % 3];
            uses[{std::min(a, b), std::max(a, b)}].push_back({f, a < b});
        }
    return uses;
}

// Connected parts: each face's part number, parts counted from 0.
std::vector<int> partsOf(const std::vector<Face>& faces, int& count) {
    auto uses = edgeUses(faces);
    std::vector<std::vector<int>> next(faces.size());
    for (const auto& [edge, list] : uses)
        for (const auto& u : list)
            for (const auto& w : list)
                if (u.face != w.face) next[u.face].push_back(w.face);
    std::vector<int> part(faces.size(), -1);
    count = 0;
    for (size_t seed = 0; seed < faces.size(); ++seed) {
        if (part[seed] >= 0) continue;
        std::vector<int> todo{static_cast<int>(seed)};
        part[seed] = count;
        while (!todo.empty()) {
            int f = todo.back();
            todo.pop_back();
            for (int g : next[f])
                if (part[g] < 0) part[g] = count, todo.push_back(g);
        }
        ++count;
    }
    return part;
}

template <class P>
double signedVolume(const std::vector<P>& v, const std::vector<Face>& faces, const std::vector<int>& part, int p) {
    double sum = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (part[f] != p) continue;
        Vec a{double(v[faces[f][0]][0]), double(v[faces[f][0]][1]), double(v[faces[f][0]][2])};
        Vec b{double(v[faces[f][1]][0]), double(v[faces[f][1]][1]), double(v[faces[f][1]][2])};
        Vec c{double(v[faces[f][2]][0]), double(v[faces[f][2]][1]), double(v[faces[f][2]][2])};
        sum += dot(a, cross(b, c));
    }
    return sum / 6;
}

void flip(Face& f) { std::swap(f[1], f[2]); }

// Winds every part consistently (each shared edge run once each way) and
// then turns it so its signed volume is positive, that is outwards.
void orient(Mesh& m) {
    auto uses = edgeUses(m.faces);
    for (const auto& [edge, list] : uses)
        if (list.size() != 2)
            fail("edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " has " +
                 std::to_string(list.size()) + " faces");
    std::vector<int> done(m.faces.size(), 0);
    for (size_t seed = 0; seed < m.faces.size(); ++seed) {
        if (done[seed]) continue;
        done[seed] = 1;
        std::vector<int> todo{static_cast<int>(seed)};
        while (!todo.empty()) {
            int f = todo.back();
            todo.pop_back();
            for (int k = 0; k < 3; ++k) {
                int a = m.faces[f][k], b = m.faces[f][(k + 1) % 3];
                for (const auto& u : uses[{std::min(a, b), std::max(a, b)}]) {
                    if (u.face == f) continue;
                    // The neighbour must run the shared edge b -> a.
                    const Face& g = m.faces[u.face];
                    bool runsBA = false;
                    for (int j = 0; j < 3; ++j)
                        if (g[j] == b && g[(j + 1) % 3] == a) runsBA = true;
                    if (done[u.face]) {
                        if (!runsBA) fail("mesh part is not orientable");
                        continue;
                    }
                    if (!runsBA) flip(m.faces[u.face]);
                    done[u.face] = 1;
                    todo.push_back(u.face);
                }
            }
        }
    }
    int count = 0;
    std::vector<int> part = partsOf(m.faces, count);
    for (int p = 0; p < count; ++p)
        if (signedVolume(m.vertices, m.faces, part, p) < 0)
            for (size_t f = 0; f < m.faces.size(); ++f)
                if (part[f] == p) flip(m.faces[f]);
}

// ------------------------------------------------------------------ stored form

using Point = std::array<int16_t, 3>;

int16_t toStored(double x) {
    double r = std::nearbyint(x);
    if (r < -3000 || r > 3000) fail("coordinate " + std::to_string(x) + " outside +-3000");
    return static_cast<int16_t>(r);
}

std::vector<Point> stored(const std::vector<Vec>& v) {
    std::vector<Point> out;
    for (const Vec& p : v) out.push_back({toStored(p[0]), toStored(p[1]), toStored(p[2])});
    return out;
}

// Checks what the block promises about one vertex list with its faces.
void check(const std::string& name, const std::vector<Point>& v, const std::vector<Face>& faces) {
    if (v.size() > 256) fail(name + ": more vertices than a byte can index");
    std::vector<int> used(v.size(), 0);
    std::map<std::pair<int, int>, int> directed;
    for (const Face& f : faces)
        for (int k = 0; k < 3; ++k) {
            if (f[k] < 0 || f[k] >= static_cast<int>(v.size())) fail(name + ": index out of range");
            used[f[k]] = 1;
            ++directed[{f[k], f[(k + 1) % 3]}];
        }
    for (size_t i = 0; i < v.size(); ++i)
        if (!used[i]) fail(name + ": vertex " + std::to_string(i) + " in no face");
    for (const auto& [edge, n] : directed) {
        auto back = directed.find({edge.second, edge.first});
        if (n != 1 || back == directed.end() || back->second != 1)
            fail(name + ": edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) +
                 " not matched by exactly one reverse edge");
    }
    int count = 0;
    std::vector<int> part = partsOf(faces, count);
    for (int p = 0; p < count; ++p)
        if (signedVolume(v, faces, part, p) <= 0) fail(name + ": part " + std::to_string(p) + " is inside out");
}

// ------------------------------------------------------------------ MorphMesh

// Shape 1: the tetrahedron (corners first) split three times, every vertex
// then pushed to its radius: base radius plus a swell that follows the
// tetrahedral harmonic x*y*z of its direction (1 at the corners, -1
// opposite them, 0 on the axes).
Mesh buildSphere(const Params& p) {
    const auto& shape = p.one("sphere.shape", 3);
    Mesh m;
    for (Vec c : {Vec{1, 1, 1}, Vec{1, -1, -1}, Vec{-1, 1, -1}, Vec{-1, -1, 1}}) m.add(unit(c));
    m.faces = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (int level = 1; level <= 3; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto split = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end()) return it->second;
            int i = m.add(unit(m.vertices[a] + m.vertices[b]));
            middle[key] = i;
            return i;
        };
        std::vector<Face> next;
        for (const Face& f : m.faces) {
            int ab = split(f[0], f[1]), bc = split(f[1], f[2]), ca = split(f[2], f[0]);
            next.push_back({f[0], ab, ca});
            next.push_back({ab, f[1], bc});
            next.push_back({ca, bc, f[2]});
            next.push_back({ab, bc, ca});
        }
        m.faces = next;
    }
    const double corner = 1 / (3 * std::sqrt(3.0));  // x*y*z at a corner direction
    for (Vec& d : m.vertices) {
        double t = d[0] * d[1] * d[2] / corner;
        d = d * (shape[0] + t * (t > 0 ? shape[1] : shape[2]));
    }
    return m;
}

// Shapes 2..4: shape 1 with each group of vertices (those within a cone
// around an axis) moved by its offset. Groups of one shape must not overlap.
std::vector<Point> morphShape(const Params& p, int shape, const std::vector<Point>& base) {
    std::vector<Point> out = base;
    std::vector<int> moved(base.size(), 0);
    for (const auto& g : p.all("morph.group", 8)) {
        if (static_cast<int>(g[0]) != shape) continue;
        Vec axis = unit({g[1], g[2], g[3]});
        double cosLimit = std::cos(g[4] * kPi / 180);
        for (size_t i = 0; i < base.size(); ++i) {
            Vec dir = unit({double(base[i][0]), double(base[i][1]), double(base[i][2])});
            if (dot(dir, axis) < cosLimit) continue;
            if (moved[i]++) fail("morph groups of shape " + std::to_string(shape) + " overlap");
            for (int k = 0; k < 3; ++k) out[i][k] = toStored(base[i][k] + g[5 + k]);
        }
    }
    return out;
}

// ------------------------------------------------------------------ MeshA

// The double axe: head (three layers of one outline, the middle one the
// cutting edge) and a six-sided shaft along z.
Mesh buildAxe(const Params& p) {
    Mesh m;
    // The full outline, counter-clockwise in (x, z): the listed right half
    // runs clockwise from the top centre, so walk it backwards and then the
    // mirrored left half.
    const auto& half = p.all("axe.outline", 2);
    if (half.size() != 25 || half.front()[0] != 0 || half.back()[0] != 0)
        fail("axe.outline: 25 points from x 0 to x 0 expected");
    std::vector<std::array<double, 2>> outline;
    for (int i = 24; i >= 0; --i) outline.push_back({half[i][0], half[i][1]});
    for (int i = 1; i < 24; ++i) outline.push_back({-half[i][0], half[i][1]});
    const int n = static_cast<int>(outline.size());  // 48
    const double centre = p.one("axe.centre", 1)[0];
    std::vector<std::vector<Vec>> layers;
    for (const auto& layer : p.all("axe.layer", 2)) {
        std::vector<Vec> ring;
        for (const auto& q : outline) ring.push_back({q[0] * layer[1], layer[0], centre + (q[1] - centre) * layer[1]});
        layers.push_back(ring);
    }
    if (layers.size() != 3) fail("axe.layer: three layers expected");
    int first = ringStack(m, layers, Cap::None);
    for (const Face& t : triangulate(outline)) {
        m.tri(first + t[0], first + t[1], first + t[2]);
        m.tri(first + 2 * n + t[0], first + 2 * n + t[2], first + 2 * n + t[1]);
    }
    const auto& s = p.one("axe.shaft", 4);
    double rx = s[0], hy = s[1];
    auto hexagon = [&](double z) {
        return std::vector<Vec>{{rx, 0, z},  {rx / 2, hy, z},   {-rx / 2, hy, z},
                                {-rx, 0, z}, {-rx / 2, -hy, z}, {rx / 2, -hy, z}};
    };
    ringStack(m, {hexagon(s[2]), hexagon(s[3])}, Cap::Centre);
    return m;
}

// ------------------------------------------------------------------ MeshB

// The cone with its apex stored as seven coincident vertices: ring 0..5,
// base centre 6, apex copies 7..13. Copy 7 + i closes side face i; the
// copies are stitched to the ring and to the last copy (13) by zero-area
// faces, so copy 13 belongs to zero-area faces only.
void cone(Mesh& m, const Params& p) {
    const auto& apex = p.one("cone.apex", 3);
    const auto& base = p.one("cone.base", 2);
    const int r0 = static_cast<int>(m.vertices.size());
    for (const Vec& q : circle(6, base[0], base[1])) m.add(q);
    const int centre = m.add({0, 0, base[1]});
    const int a0 = static_cast<int>(m.vertices.size());
    for (int i = 0; i < 7; ++i) m.add({apex[0], apex[1], apex[2]});
    const int hub = a0 + 6;
    auto ring = [&](int i) { return r0 + (i + 6) % 6; };
    auto copy = [&](int i) { return a0 + (i + 6) % 6; };
    for (int i = 0; i < 6; ++i) {
        m.tri(centre, ring(i + 1), ring(i));   // base
        m.tri(ring(i), ring(i + 1), copy(i));  // side
        m.tri(ring(i), copy(i), copy(i - 1));  // zero area: ring to two copies
        m.tri(copy(i - 1), copy(i), hub);      // zero area: copies to the last
    }
}

// Seven flat fins joined into one ring. Each fin: front and back hub edges
// (a, b and a', b': bottom and top at the hub radius, the fin's half
// thickness either side of its plane) and a tip edge (c top, d bottom) in its
// plane. Its outer faces are the two sides, the top and the bottom. Between
// fins a gap quad closes the outside of the hub; inside, one thin wall runs
// around all fourteen hub edges, its rungs skewed by one and two stations so
// it shares no edge with the outside but the top and bottom rims.
void fins(Mesh& m, const Params& p) {
    const int count = static_cast<int>(p.one("fins.count", 1)[0]);
    const auto& hub = p.one("fins.hub", 4);
    const auto& tip = p.one("fins.tip", 3);
    const double spread = hub[3] / hub[0];  // half thickness as an angle at the hub
    const int first = static_cast<int>(m.vertices.size());
    for (int i = 0; i < count; ++i) {
        double angle = 2 * kPi * i / count;
        auto at = [&](double radius, double a, double z) { return Vec{radius * std::cos(a), radius * std::sin(a), z}; };
        m.add(at(hub[0], angle - spread, hub[1]));  // a: front bottom
        m.add(at(hub[0], angle - spread, hub[2]));  // b: front top
        m.add(at(hub[0], angle + spread, hub[1]));  // a': back bottom
        m.add(at(hub[0], angle + spread, hub[2]));  // b': back top
        m.add(at(tip[0], angle, tip[1]));           // c: tip top
        m.add(at(tip[0], angle, tip[2]));           // d: tip bottom
    }
    auto v = [&](int fin, int k) { return first + ((fin + count) % count) * 6 + k; };
    // Hub stations in order around the axis: front edge then back edge of
    // each fin. Bottom and top vertex of station s:
    auto bottom = [&](int s) { return v(s / 2 % count, (s % 2) * 2); };
    auto top = [&](int s) { return v(s / 2 % count, (s % 2) * 2 + 1); };
    for (int i = 0; i < count; ++i) {
        int a = v(i, 0), b = v(i, 1), a2 = v(i, 2), b2 = v(i, 3), c = v(i, 4), d = v(i, 5);
        m.tri(a, d, c);  // front side
        m.tri(a, c, b);
        m.tri(a2, b2, c);  // back side
        m.tri(a2, c, d);
        m.tri(b, c, b2);  // top
        m.tri(d, a, a2);  // bottom
        // Outside of the hub from this fin's back edge to the next fin's front.
        m.tri(b2, a2, v(i + 1, 0));
        m.tri(b2, v(i + 1, 0), v(i + 1, 1));
    }
    const int stations = 2 * count;
    for (int s = 0; s < stations; ++s) {
        m.tri(top(s + 1), top(s + 2), bottom(s));
        m.tri(bottom(s + 1), bottom(s), top(s + 2));
    }
}

// A tube of triangular section along a quarter ellipse in the x-z plane.
std::vector<std::vector<Vec>> tubeRings(const Params& p) {
    const auto& path = p.one("tube.path", 4);
    const auto& section = p.one("tube.section", 2);
    const int sections = static_cast<int>(section[1]);
    std::vector<std::vector<Vec>> rings;
    for (int i = 0; i < sections; ++i) {
        double t = kPi / 2 * i / (sections - 1);
        Vec centre{path[0] - path[2] * std::sin(t), 0, path[1] + path[3] * std::cos(t)};
        Vec along = unit({-path[2] * std::cos(t), 0, -path[3] * std::sin(t)});
        Vec side{0, 1, 0};
        Vec out = cross(side, along);
        std::vector<Vec> ring;
        for (int k = 0; k < 3; ++k) {
            double a = kPi / 2 + 2 * kPi * k / 3;
            ring.push_back(centre + out * (section[0] * std::cos(a)) + side * (section[0] * std::sin(a)));
        }
        rings.push_back(ring);
    }
    return rings;
}

Mesh buildMeshB(const Params& p) {
    Mesh m;
    cone(m, p);
    fins(m, p);
    box(m, p.one("bar.box", 6));
    auto rings = tubeRings(p);
    ringStack(m, rings, Cap::Polygon);
    // The second tube: the first turned half a turn about the axis parallel
    // to z through (x, y).
    const auto& turn = p.one("tube.turn", 2);
    for (auto& ring : rings)
        for (Vec& q : ring) q = {2 * turn[0] - q[0], 2 * turn[1] - q[1], q[2]};
    ringStack(m, rings, Cap::Polygon);
    return m;
}

// ------------------------------------------------------------------ MeshC

// The four-finned blade: four profiles (+x, +y, -x, -y), each bottom centre,
// base, shoulder, point, joined around into a closed ring whose inner side
// runs along the axis. The bottom centre and the point are each stored as
// four coincident vertices; the faces along the axis have zero area.
void blade(Mesh& m, const Params& p) {
    const auto& base = p.one("blade.base", 3);
    const auto& shoulder = p.one("blade.shoulder", 3);
    const double point = p.one("blade.point", 1)[0];
    const Vec dirs[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    const int first = static_cast<int>(m.vertices.size());
    for (int k = 0; k < 4; ++k) {
        double wide = k % 2 == 0 ? 1 : 0;  // x fins are the wide ones
        auto reach = [&](const std::vector<double>& s) { return wide * s[1] + (1 - wide) * s[2]; };
        m.add({0, 0, base[0]});
        m.add(dirs[k] * reach(base) + Vec{0, 0, base[0]});
        m.add(dirs[k] * reach(shoulder) + Vec{0, 0, shoulder[0]});
        m.add({0, 0, point});
    }
    auto v = [&](int k, int j) { return first + (k % 4) * 4 + (j % 4); };
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) m.quad(v(k, j), v(k + 1, j), v(k + 1, j + 1), v(k, j + 1));
}

Mesh buildSword(const Params& p) {
    Mesh m;
    blade(m, p);
    box(m, p.one("guard.box", 6));
    const auto& knob = p.one("guard.knob", 5);
    const double hy = knob[2], z0 = knob[3], z1 = knob[4], zc = std::round((z0 + z1) / 2);
    for (double side : {1.0, -1.0}) {
        auto hexagon = [&](double x) {
            return std::vector<Vec>{{x, hy, zc},  {x, hy / 2, z1},  {x, -hy / 2, z1},
                                    {x, -hy, zc}, {x, -hy / 2, z0}, {x, hy / 2, z0}};
        };
        ringStack(m, {hexagon(side * knob[0]), hexagon(side * knob[1])}, Cap::Centre);
    }
    std::vector<std::vector<Vec>> rings;
    for (const auto& r : p.all("grip.ring", 2)) rings.push_back(circle(6, r[1], r[0]));
    ringStack(m, rings, Cap::Centre);
    return m;
}

// ------------------------------------------------------------------ block

struct Section {
    const char* name;
    int faces, vertices;
};

constexpr Section kLayout[] = {
    {"MeshA", 308, 158},      // faces at 0, vertices at 924
    {"MeshB", 208, 112},      // faces at 1872, vertices at 2496
    {"MeshC", 140, 78},       // faces at 3168, vertices at 3588
    {"MorphMesh", 256, 130},  // faces at 4056, four vertex lists from 4824
};
constexpr size_t kBlockSize = 7944;

void putFaces(std::vector<uint8_t>& out, const std::vector<Face>& faces) {
    for (const Face& f : faces)
        for (int k : f) out.push_back(static_cast<uint8_t>(k));
}

void putVertices(std::vector<uint8_t>& out, const std::vector<Point>& v) {
    for (const Point& q : v)
        for (int16_t c : q) {
            uint16_t u = static_cast<uint16_t>(c);
            out.push_back(static_cast<uint8_t>(u & 0xFF));
            out.push_back(static_cast<uint8_t>(u >> 8));
        }
}

void expect(const Section& s, const Mesh& m) {
    if (static_cast<int>(m.faces.size()) != s.faces || static_cast<int>(m.vertices.size()) != s.vertices)
        fail(std::string(s.name) + ": built " + std::to_string(m.vertices.size()) + " vertices and " +
             std::to_string(m.faces.size()) + " faces, the block holds " + std::to_string(s.vertices) + " and " +
             std::to_string(s.faces));
}

std::vector<uint8_t> buildBlock(const Params& p) {
    std::vector<uint8_t> out;
    Mesh meshes[3] = {buildAxe(p), buildMeshB(p), buildSword(p)};
    for (int i = 0; i < 3; ++i) {
        expect(kLayout[i], meshes[i]);
        orient(meshes[i]);
        std::vector<Point> v = stored(meshes[i].vertices);
        check(kLayout[i].name, v, meshes[i].faces);
        putFaces(out, meshes[i].faces);
        putVertices(out, v);
    }
    Mesh sphere = buildSphere(p);
    expect(kLayout[3], sphere);
    orient(sphere);
    std::vector<Point> shape1 = stored(sphere.vertices);
    check("MorphMesh shape 1", shape1, sphere.faces);
    putFaces(out, sphere.faces);
    putVertices(out, shape1);
    for (int shape = 2; shape <= 4; ++shape) {
        std::vector<Point> v = morphShape(p, shape, shape1);
        check("MorphMesh shape " + std::to_string(shape), v, sphere.faces);
        putVertices(out, v);
    }
    if (out.size() != kBlockSize) fail("block is " + std::to_string(out.size()) + " bytes");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: meshgen meshes.txt meshes.bin\n");
        return 2;
    }
    try {
        std::vector<uint8_t> block = buildBlock(readParams(argv[1]));
        // Written whole under a temporary name, then renamed into place.
        std::string temp = std::string(argv[2]) + ".tmp";
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) fail("cannot write " + temp);
        bool ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        ok = std::fclose(f) == 0 && ok;
        if (!ok || std::rename(temp.c_str(), argv[2]) != 0) {
            std::remove(temp.c_str());
            fail(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "meshgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
