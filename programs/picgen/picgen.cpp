// picgen: renders the demo's picture from a scene description and encodes it.
//
//   picgen SCENE OUT.bin [--pgm SOURCE.pgm] [--png SOURCE.png] [--shown SHOWN.png]
//
// The scene is a figure modelled as a signed distance field: primitives
// (spheres, ellipsoids, round cones, boxes, cylinders, tori) combined in
// order by smooth union, subtraction or intersection, some mirrored in x,
// some roughened with a cellular bump field. It is sphere-traced with soft
// shadows and ambient occlusion, supersampled, and toned onto the 0..63
// brightness scale. The brightness image goes to the encoder at full
// precision; OUT.bin is the 7828-byte picture data. --pgm writes the source
// (16-bit), --png the source and --shown the decoded picture as 8-bit grey.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/image.h"
#include "media/picture_encoder.h"

namespace {

using namespace demo::tools;

// A scene file is read into one Scene, whose shapes are folded in file order into a single
// distance function that every later step samples. render() sends rays from the eye through each
// pixel; trace() marches along that function to the figure, and shading samples it again for the
// normal, the shadows and the occlusion. Rays that miss take their brightness from behindFigure().
// The Scene is complete before any thread starts and is only read afterwards, so threads share it
// without locks. main() then hands the float brightness image to the encoder and writes the
// picture data before any of the optional images.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return std::sqrt(dot(a, a)); }
V3 normalize(V3 a) { return a * (1.0 / length(a)); }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double mix(double a, double b, double t) { return a + (b - a) * t; }

// Smooth minimum and maximum with blend radius k (k = 0 is the hard one).
double smin(double a, double b, double k) {
    if (k <= 0) return std::min(a, b);
    double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return mix(b, a, h) - k * h * (1 - h);
}
double smax(double a, double b, double k) { return -smin(-a, -b, k); }

enum class Op { Add, Sub, Int };
enum class Kind { Sphere, Ellipsoid, Cone, Box, Cylinder, Torus };

// Which fields count depends on kind: a sphere's radius is r1, not r, while a box and an ellipsoid
// take their half sizes from r. Mirror, clip and bump apply to this one shape before op joins it
// to the shapes listed earlier.
struct Shape {
    Op op = Op::Add;
    double blend = 0;
    Kind kind = Kind::Sphere;
    V3 a, b, r;             // centre or end points, radii
    double r1 = 0, r2 = 0;  // radii of a round cone, rounding, tube
    bool mirror = false;    // also at -x (evaluated at |x|)
    double bumpAmp = 0, bumpFreq = 0;
    bool clip = false;  // keep only where dot(p, clipN) >= clipD
    V3 clipN;
    double clipD = 0;
    double clipBlend = 0;
};

// dir may have any non-zero length, since it is normalized where it is used. softness is the k of
// softShadow(), so a larger value gives a harder shadow edge.
struct Light {
    V3 dir;  // towards the light
    double intensity = 1, softness = 8;
};

// The initial values stand for any keyword the scene file leaves out. With no light line the
// figure gets ambient light only, and a wall is not drawn.
struct Scene {
    V3 eye{0, 0, 4}, target{0, 0, 0};
    double fov = 30;  // vertical, degrees
    int samples = 3;  // per pixel along each axis
    V3 boundC{0, 0, 0};
    double boundR = 3;
    std::vector<Light> lights;
    double ambient = 0.2, aoStrength = 1;
    double specular = 0, specPower = 20;
    double toneLo = 12, toneHi = 63, toneGamma = 1;
    // Backdrop: brightness `inner` at (cx, cy) in picture units (0..1 across,
    // 0..1 down), falling to `outer` at distance `radius`.
    double backInner = 50, backOuter = 30, backCx = 0.5, backCy = 0.4, backRadius = 0.8;
    // Wall: the plane z = wallZ behind the figure, brightness `wallLit` in
    // the first light and `wallShade` in the figure's cast shadow; when
    // present it replaces the backdrop.
    bool wall = false;
    double wallZ = -1, wallLit = 46, wallShade = 28, wallSoftness = 6;
    std::vector<Shape> shapes;
};

// The casts to unsigned make negative cell numbers wrap in a defined way, so a cell gives the same
// hash on each call and in each thread. The salt gives one cell several unrelated values, one for
// each coordinate of its point.
uint32_t hash3(int x, int y, int z, int salt) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(z) * 0xcb1ab31fu ^
                 uint32_t(salt) * 0x165667b1u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}
// Keeps the low 24 bits, so the result is at least 0 and stays below 1.
double unit(uint32_t h) { return (h & 0xffffff) / double(0x1000000); }

// Distance to the nearest of one jittered point per unit cell: small on the
// points, about 0.5 to 0.8 between them.
double cellular(V3 p) {
    int cx = int(std::floor(p.x)), cy = int(std::floor(p.y)), cz = int(std::floor(p.z));
    double best = 9;
    // The nearest point may lie in a neighbouring cell, so the 27 cells around p are searched.
    // Stopping at p's own cell would make the field jump at cell borders. Squared distances are
    // compared, and the root is taken once at the end.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int x = cx + dx, y = cy + dy, z = cz + dz;
                V3 f{x + 0.15 + 0.7 * unit(hash3(x, y, z, 1)), y + 0.15 + 0.7 * unit(hash3(x, y, z, 2)),
                     z + 0.15 + 0.7 * unit(hash3(x, y, z, 3))};
                best = std::min(best, dot(p - f, p - f));
            }
    return std::sqrt(best);
}

double shapeDistance(const Shape& s, V3 p) {
    // p is a copy, and the clip and bump steps below use the folded point too, so the cut and the
    // roughness are mirrored along with the shape.
    if (s.mirror) p.x = std::fabs(p.x);
    double d = 0;
    switch (s.kind) {
    case Kind::Sphere: d = length(p - s.a) - s.r1; break;
    case Kind::Ellipsoid: {
        V3 q = p - s.a;
        V3 k0{q.x / s.r.x, q.y / s.r.y, q.z / s.r.z};
        V3 k1{q.x / (s.r.x * s.r.x), q.y / (s.r.y * s.r.y), q.z / (s.r.z * s.r.z)};
        double l0 = length(k0), l1 = length(k1);
        // This is an estimate of the distance, exact only in special cases. With radii (1, 2, 1)
        // and q = (0, 3, 0), l0 is 1.5 and l1 is 0.75, giving 1.5 * 0.5 / 0.75 = 1. At the centre
        // both lengths are 0, so the smallest radius stands in for 0 / 0.
        d = l1 > 0 ? l0 * (l0 - 1) / l1 : -std::min({s.r.x, s.r.y, s.r.z});
        break;
    }
    case Kind::Cone: {
        V3 pa = p - s.a, ba = s.b - s.a;
        // h is the place of the nearest axis point, 0 at a and 1 at b, and the radius is
        // interpolated by it. The end points must differ, because their squared distance is the
        // divisor.
        double h = clamp01(dot(pa, ba) / dot(ba, ba));
        d = length(pa - ba * h) - mix(s.r1, s.r2, h);
        break;
    }
    case Kind::Box: {
        V3 q = p - s.a;
        // The box is shrunk by r1 here and grown by r1 at the end, so rounding the edges leaves
        // the outer half sizes at r. Outside, m holds the distance to the shrunk box; inside, m is
        // zero and the largest (negative) e counts.
        V3 e{std::fabs(q.x) - s.r.x + s.r1, std::fabs(q.y) - s.r.y + s.r1, std::fabs(q.z) - s.r.z + s.r1};
        V3 m{std::max(e.x, 0.0), std::max(e.y, 0.0), std::max(e.z, 0.0)};
        d = length(m) + std::min(std::max({e.x, e.y, e.z}), 0.0) - s.r1;
        break;
    }
    case Kind::Cylinder: {  // vertical; r.x radius, r.y half height
        V3 q = p - s.a;
        double dx = std::sqrt(q.x * q.x + q.z * q.z) - s.r.x + s.r1, dy = std::fabs(q.y) - s.r.y + s.r1;
        d = std::min(std::max(dx, dy), 0.0) + std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) - s.r1;
        break;
    }
    case Kind::Torus: {  // horizontal ring; r1 ring radius, r2 tube radius
        V3 q = p - s.a;
        double ring = std::sqrt(q.x * q.x + q.z * q.z) - s.r1;
        d = std::sqrt(ring * ring + q.y * q.y) - s.r2;
        break;
    }
    }
    // The clip comes before the bump, so the cut face is roughened as well.
    if (s.clip) d = smax(d, s.clipD - dot(p, s.clipN), s.clipBlend);
    // Subtracting 0.55 roughly centres the bumps on the smooth surface: it rises by 0.55 * bumpAmp
    // at a cell point and sinks where cellular() is larger. Beyond 3 * bumpAmp the costly cell
    // search is skipped; no surface is lost there, as the bump can lower d by at most 0.55 *
    // bumpAmp.
    if (s.bumpAmp > 0 && d < 3 * s.bumpAmp) d += s.bumpAmp * (cellular(p * s.bumpFreq) - 0.55);
    return d;
}

double sceneDistance(const Scene& sc, V3 p) {
    // Starts as empty space. Each shape acts on the result of those before it, so reordering the
    // list changes the figure, and a sub or int ahead of the first add leaves the space empty.
    double d = 1e9;
    for (const Shape& s : sc.shapes) {
        double e = shapeDistance(s, p);
        switch (s.op) {
        case Op::Add: d = smin(d, e, s.blend); break;
        case Op::Sub: d = smax(d, -e, s.blend); break;
        case Op::Int: d = smax(d, e, s.blend); break;
        }
    }
    return d;
}

V3 normalAt(const Scene& sc, V3 p) {
    const double e = 0.0015;
    // Four corners of a tetrahedron give the gradient with four samples instead of the six of
    // central differences. The offsets sum to zero, so the distance at p itself cancels and only
    // its change with direction remains.
    V3 k1{1, -1, -1}, k2{-1, -1, 1}, k3{-1, 1, -1}, k4{1, 1, 1};
    V3 n = k1 * sceneDistance(sc, p + k1 * e) + k2 * sceneDistance(sc, p + k2 * e) +
           k3 * sceneDistance(sc, p + k3 * e) + k4 * sceneDistance(sc, p + k4 * e);
    return normalize(n);
}

double softShadow(const Scene& sc, V3 p, V3 l, double k) {
    // The march begins a little way off, so the surface being lit does not shadow itself. It ends
    // at distance 4, beyond which nothing casts a shadow.
    double res = 1, t = 0.02;
    for (int i = 0; i < 64 && t < 4; ++i) {
        double h = sceneDistance(sc, p + l * t);
        if (h < 1e-4) return 0;
        // The narrowest gap relative to its distance sets the penumbra: with k = 8, passing 0.05
        // from the figure at t = 1 leaves 0.4 of the light.
        res = std::min(res, k * h / t);
        t += std::clamp(h * 0.8, 0.01, 0.2);
    }
    return clamp01(res);
}

// Compares the distance field at five points along the normal with their height above p. Over an
// open flat surface the two agree and the result is 1. If each distance is only half the height,
// occ is about 0.097 and, at strength 1, about 0.71 of the light remains.
double occlusion(const Scene& sc, V3 p, V3 n) {
    double occ = 0, weight = 1;
    for (int i = 1; i <= 5; ++i) {
        double h = 0.03 * i;
        occ += (h - sceneDistance(sc, p + n * h)) * weight;
        weight *= 0.7;
    }
    return clamp01(1 - sc.aoStrength * 3 * occ);
}

// Brightness 0..63 of one ray; false when it misses the figure.
bool trace(const Scene& sc, V3 ro, V3 rd, double& brightness) {
    // Enter the bounding sphere, or miss.
    V3 oc = ro - sc.boundC;
    // The quadratic has no leading factor because rd must have unit length. An eye inside the
    // sphere starts at t = 0, and a sphere behind the eye gives a negative tEnd and so a miss.
    // Parts of the figure outside the bound are not seen by these rays, though they still cast
    // shadows.
    double b = dot(oc, rd), c = dot(oc, oc) - sc.boundR * sc.boundR, disc = b * b - c;
    if (disc < 0) return false;
    double t = std::max(0.0, -b - std::sqrt(disc)), tEnd = -b + std::sqrt(disc);
    for (int i = 0; i < 400 && t < tEnd; ++i) {
        V3 p = ro + rd * t;
        double d = sceneDistance(sc, p);
        // The tolerance grows with distance, from 0.0002 at the eye to 0.001 at t = 4.
        if (d < 2e-4 * (1 + t)) {
            V3 n = normalAt(sc, p);
            double ao = occlusion(sc, p, n);
            // Ambient light depends on the facing: the factor is 1 for a normal straight up and
            // 0.2 for one straight down.
            double s = sc.ambient * ao * (0.6 + 0.4 * n.y);
            for (const Light& l : sc.lights) {
                V3 ld = normalize(l.dir);
                double diff = std::max(0.0, dot(n, ld));
                // The shadow ray starts slightly above the surface to keep clear of the hit point.
                // Surfaces turned away from the light skip the march, and where diff ends at 0 the
                // highlight below is dropped too.
                if (diff > 0) diff *= softShadow(sc, p + n * 0.003, ld, l.softness);
                V3 h = normalize(ld - rd);
                double shine = diff > 0 ? std::pow(std::max(0.0, dot(n, h)), sc.specPower) : 0;
                s += l.intensity * (diff * (0.7 + 0.3 * ao) + sc.specular * shine);
            }
            // The sum of the lights can exceed 1, so it is clamped before the power. The result
            // then runs between toneLo and toneHi: with 12, 63 and gamma 1, s = 0.5 gives 37.5.
            brightness = sc.toneLo + (sc.toneHi - sc.toneLo) * std::pow(clamp01(s), sc.toneGamma);
            return true;
        }
        // Blends, ellipsoids and bumps make the field differ from the true distance, so a full
        // step could jump through a thin part. Changing this factor trades speed against such
        // holes.
        t += d * 0.75;
    }
    return false;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "picgen: %s\n", why.c_str());
    std::exit(1);
}

Scene parseScene(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    Scene sc;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream w(line);
        std::string key;
        if (!(w >> key)) continue;
        auto num = [&]() {
            double v;
            if (!(w >> v)) fail(path + ":" + std::to_string(lineNo) + ": number expected");
            return v;
        };
        // Separate statements take the words from the line in x, y, z order.
        auto vec = [&]() {
            V3 v;
            v.x = num();
            v.y = num();
            v.z = num();
            return v;
        };
        // A repeated setting overwrites the earlier one, while light and shape lines add to their
        // lists.
        if (key == "camera") {
            sc.eye = vec();
            sc.target = vec();
            sc.fov = num();
        } else if (key == "samples") {
            // Any fraction is dropped. The count must be at least 1, since render() divides by its
            // square.
            sc.samples = int(num());
        } else if (key == "bound") {
            sc.boundC = vec();
            sc.boundR = num();
        } else if (key == "light") {
            Light l;
            l.dir = vec();
            l.intensity = num();
            l.softness = num();
            sc.lights.push_back(l);
        } else if (key == "ambient") {
            sc.ambient = num();
            sc.aoStrength = num();
        } else if (key == "specular") {
            sc.specular = num();
            sc.specPower = num();
        } else if (key == "tone") {
            sc.toneLo = num();
            sc.toneHi = num();
            sc.toneGamma = num();
        } else if (key == "backdrop") {
            sc.backInner = num();
            sc.backOuter = num();
            sc.backCx = num();
            sc.backCy = num();
            sc.backRadius = num();
        } else if (key == "wall") {
            sc.wall = true;
            sc.wallZ = num();
            sc.wallLit = num();
            sc.wallShade = num();
            sc.wallSoftness = num();
        } else if (key == "add" || key == "sub" || key == "int") {
            Shape s;
            s.op = key == "add" ? Op::Add : key == "sub" ? Op::Sub : Op::Int;
            s.blend = num();
            std::string kind;
            w >> kind;
            if (kind == "sphere") {
                s.kind = Kind::Sphere;
                s.a = vec();
                s.r1 = num();
            } else if (kind == "ellipsoid") {
                s.kind = Kind::Ellipsoid;
                s.a = vec();
                s.r = vec();
            } else if (kind == "cone") {
                s.kind = Kind::Cone;
                s.a = vec();
                s.r1 = num();
                s.b = vec();
                s.r2 = num();
            } else if (kind == "box") {
                s.kind = Kind::Box;
                s.a = vec();
                s.r = vec();
                s.r1 = num();
            } else if (kind == "cylinder") {
                s.kind = Kind::Cylinder;
                s.a = vec();
                s.r.x = num();
                s.r.y = num();
                s.r1 = num();
            } else if (kind == "torus") {
                s.kind = Kind::Torus;
                s.a = vec();
                s.r1 = num();
                s.r2 = num();
            } else {
                fail(path + ":" + std::to_string(lineNo) + ": unknown shape '" + kind + "'");
            }
            std::string mod;
            // Modifiers may follow in any order, each taking its own numbers from the rest of the
            // line.
            while (w >> mod) {
                if (mod == "mirror") {
                    s.mirror = true;
                } else if (mod == "bump") {
                    s.bumpAmp = num();
                    s.bumpFreq = num();
                } else if (mod == "clip") {
                    s.clip = true;
                    // With a unit normal, clipD is a distance from the origin: "0 2 0 0.5" cuts at
                    // y = 0.5, not at 0.25.
                    s.clipN = normalize(vec());
                    s.clipD = num();
                    s.clipBlend = num();
                } else {
                    fail(path + ":" + std::to_string(lineNo) + ": unknown modifier '" + mod + "'");
                }
            }
            sc.shapes.push_back(s);
        } else {
            fail(path + ":" + std::to_string(lineNo) + ": unknown keyword '" + key + "'");
        }
    }
    return sc;
}

// Brightness of the wall or backdrop behind the figure along a ray that
// missed it; (px, py) is the ray's place in the picture, 0..1 each way.
double behindFigure(const Scene& sc, V3 rd, double px, double py) {
    // The wall is not one of the shapes, so it is met by plain plane intersection and never shades
    // the figure. Rays that do not head towards negative z fall through to the backdrop.
    if (sc.wall && rd.z < 0 && !sc.lights.empty()) {
        V3 p = sc.eye + rd * ((sc.wallZ - sc.eye.z) / rd.z);
        double lit = softShadow(sc, p, normalize(sc.lights[0].dir), sc.wallSoftness);
        return mix(sc.wallShade, sc.wallLit, lit);
    }
    // The horizontal offset is scaled by the aspect ratio to keep the falloff circular on a
    // picture that is not square.
    double f = clamp01(std::hypot((px - sc.backCx) * PictureWidth / PictureHeight, py - sc.backCy) / sc.backRadius);
    return mix(sc.backInner, sc.backOuter, f * f * (3 - 2 * f));
}

std::vector<float> render(const Scene& sc) {
    const V3 forward = normalize(sc.target - sc.eye);
    // The view must not point straight up or down: the cross product would be zero and could not
    // be normalized.
    const V3 right = normalize(cross(forward, V3{0, 1, 0}));
    const V3 up = cross(right, forward);
    // Half the field of view in radians: 30 degrees gives tan(15 degrees), about 0.268.
    const double half = std::tan(sc.fov * M_PI / 360.0);
    const int W = PictureWidth, H = PictureHeight, S = sc.samples;
    // The mean of S x S rays through each pixel.
    auto pixel = [&](int x, int y) {
        double sum = 0;
        for (int sy = 0; sy < S; ++sy)
            for (int sx = 0; sx < S; ++sx) {
                double px = (x + (sx + 0.5) / S) / W, py = (y + (sy + 0.5) / S) / H;
                // Picture rows count downwards, hence 1 - 2 * py, and only the horizontal term is
                // widened by W / H because fov is vertical.
                V3 rd = normalize(forward + right * ((2 * px - 1) * half * W / H) + up * ((1 - 2 * py) * half));
                double b;
                // trace() leaves b unset on a miss, so this call must fill it before the sum.
                if (!trace(sc, sc.eye, rd, b)) b = behindFigure(sc, rd, px, py);
                sum += b;
            }
        return static_cast<float>(sum / (S * S));
    };
    // Rows are shared out among threads; every pixel depends on nothing but
    // the scene, so the result is the same on any number of threads.
    std::vector<float> out(size_t(W) * H);
    // Each thread takes every step-th row, which spreads the costly rows over the figure among
    // them. No two threads write the same element, so no lock is needed.
    auto rows = [&](int first, int step) {
        for (int y = first; y < H; y += step)
            for (int x = 0; x < W; ++x) out[size_t(y) * W + x] = pixel(x, y);
    };
    // hardware_concurrency() may return 0 when the number is not known; the clamp then still gives
    // one thread.
    int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(rows, t, threads);
    // The threads write into out and use locals by reference, so all must finish before the
    // function returns.
    for (std::thread& t : pool) t.join();
    return out;
}

bool writeGreyPng(const std::string& path, const std::vector<double>& brightness) {
    RgbImage img{PictureWidth, PictureHeight, std::vector<uint8_t>(brightness.size() * 3)};
    for (size_t i = 0; i < brightness.size(); ++i) {
        // Scene levels come straight from the file and may lie outside 0..63; without the clamp
        // the cast to a byte could wrap. 32 becomes 129.52, rounded to 130.
        auto g = static_cast<uint8_t>(std::lrint(std::clamp(brightness[i], 0.0, 63.0) * 255.0 / 63.0));
        img.rgb[3 * i] = img.rgb[3 * i + 1] = img.rgb[3 * i + 2] = g;
    }
    return writePng(path, img);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: picgen SCENE OUT.bin [--pgm SOURCE.pgm] [--png SOURCE.png] [--shown SHOWN.png]");
    std::string pgmPath, pngPath, shownPath;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--pgm")) pgmPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--png")) pngPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--shown")) shownPath = argv[i + 1];
        else fail(std::string("unknown option ") + argv[i]);
    }
    auto start = std::chrono::steady_clock::now();
    Scene scene = parseScene(argv[1]);
    std::vector<float> source = render(scene);
    auto rendered = std::chrono::steady_clock::now();
    PictureEncoding enc = encodePicture(source);
    auto encoded = std::chrono::steady_clock::now();
    if (!writeFileAtomic(argv[2], enc.data.data(), enc.data.size())) fail(std::string("cannot write ") + argv[2]);

    if (!pgmPath.empty()) {
        std::string pgm = "P5\n" + std::to_string(PictureWidth) + " " + std::to_string(PictureHeight) + "\n65535\n";
        for (float b : source) {
            // With a maximum above 255, PGM samples take two bytes, high byte first: 32 becomes
            // 33288, written as 130 and 8.
            long v = std::lrint(std::clamp(double(b), 0.0, 63.0) * 65535.0 / 63.0);
            pgm += char(v >> 8);
            pgm += char(v & 255);
        }
        if (!writeFileAtomic(pgmPath, pgm.data(), pgm.size())) fail("cannot write " + pgmPath);
    }
    if (!pngPath.empty() && !writeGreyPng(pngPath, std::vector<double>(source.begin(), source.end())))
        fail("cannot write " + pngPath);
    if (!shownPath.empty()) {
        // Decoded from the encoded bytes rather than taken from the source, so this image shows
        // the loss of the encoding.
        std::vector<uint8_t> shown = pictureBrightness(enc.data.data());
        if (!writeGreyPng(shownPath, std::vector<double>(shown.begin(), shown.end())))
            fail("cannot write " + shownPath);
    }
    using ms = std::chrono::milliseconds;
    std::printf("picgen: %d codebook entries used, PSNR %.2f dB (rms %.3f of 63); render %ld ms, encode %ld ms\n",
                enc.entriesUsed, brightnessPsnr(enc.squaredError, PictureWidth * PictureHeight),
                std::sqrt(enc.squaredError / (PictureWidth * PictureHeight)),
                long(std::chrono::duration_cast<ms>(rendered - start).count()),
                long(std::chrono::duration_cast<ms>(encoded - rendered).count()));
    return 0;
}
