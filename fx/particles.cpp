#include "fx/particles.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory.h"
#include "content/random.h"
#include "render3d/camera.h"

namespace demo {

uint32_t particleCount = 0;
ParticleValues ParticleTemplate{};

namespace {

Particle* record(uint32_t entry) { return fromRef<Particle>(ParticleList[entry]); }

// A fresh draw, its whole 16-bit state read as signed.
double draw() { return static_cast<int16_t>(nextRandom()); }

// The emitters' single-precision constants.
constexpr float AngleScale = 0.0035f;  // radians per unit of r; also the z spread per unit
constexpr float SlowDrift = 0.00005f, FastDrift = 0.0001f;
constexpr float Gravity = 0.1f;

// How an emitter fills the template, one row per emitter.
enum class Spray { Fountain, Drift, Stream };
struct Emitter {
    Spray spray;
    float x, y;   // position x, y (z is drawn for Drift and Stream, fixed for Fountain)
    float z;      // Fountain only
    float speed;  // Fountain: horizontal speed; Drift: drift scale; Stream: x speed
    float rise;   // Fountain: velocity y
    float gravity;
    int colour;  // -1 keeps the colour the previous emitter left
    uint16_t life;
};
constexpr Emitter Emitters[] = {
    // spray          x     y     z     speed      rise   gravity  colour life
    {Spray::Fountain, 1000, 400, 500, 1.5f, -10, Gravity, 50, 180},  // 1 high fountain
    {Spray::Fountain, 1000, 400, 500, 3.0f, -6, Gravity, 50, 120},   // 2 wide fountain
    {Spray::Drift, 0, -100, 0, SlowDrift, 0, Gravity, 100, 100},     // 3 falling drops
    {Spray::Drift, 0, -100, 0, SlowDrift, 0, Gravity, 100, 100},     // 4 falling drops
    {Spray::Drift, 50, 150, 0, FastDrift, 0, Gravity, 100, 70},      // 5 lower, faster drops
    {Spray::Stream, 0, 400, 0, 3.0f, 0, 0, -1, 500},                 // 6 stream on the ground
    {Spray::Stream, 0, 405, 0, 3.1f, 0, 0, -1, 750},                 // 7 second stream
};

}  // namespace

void resetParticles() {
    for (uint32_t i = 0; i < ParticleCapacity; ++i) ParticleList[i] = toRef(&ParticlePool[i]);
    particleCount = 0;
    ParticleTemplate = {};
}

void emitParticle() {
    assert(particleCount <= ParticleCapacity);
    if (particleCount == ParticleCapacity) return;
    Particle* p = record(particleCount);
    std::memcpy(p->position, ParticleTemplate.position, sizeof p->position);
    std::memcpy(p->velocity, ParticleTemplate.velocity, sizeof p->velocity);
    p->gravity = ParticleTemplate.gravity;
    p->colour = ParticleTemplate.colour;
    p->life = ParticleTemplate.life;
    ++particleCount;
}

void emitParticles() {
    ParticleValues& t = ParticleTemplate;
    for (const Emitter& e : Emitters) {
        t.position[0] = e.x;
        t.position[1] = e.y;
        switch (e.spray) {
        case Spray::Fountain: {
            double a = draw() * AngleScale;  // any direction
            t.position[2] = e.z;
            t.velocity[0] = static_cast<float>(e.speed * std::cos(a));
            t.velocity[1] = e.rise;
            t.velocity[2] = static_cast<float>(e.speed * std::sin(a));
            break;
        }
        case Spray::Drift:
            t.position[2] = static_cast<float>(draw() * AngleScale);
            t.velocity[0] = static_cast<float>(std::fabs(draw() * e.speed));
            t.velocity[1] = t.velocity[2] = 0;
            break;
        case Spray::Stream:
            t.position[2] = static_cast<float>(draw() * AngleScale);
            t.velocity[0] = e.speed;
            t.velocity[1] = t.velocity[2] = 0;
            break;
        }
        t.gravity = e.gravity;
        if (e.colour >= 0) t.colour = static_cast<uint8_t>(e.colour);
        t.life = e.life;
        emitParticle();
    }
}

void stepParticles() {
    assert(particleCount <= ParticleCapacity);
    uint32_t i = 0;
    while (i < particleCount) {
        Particle* p = record(i);
        if (--p->life == 0) {
            // Swap removal: the last live particle takes this entry and is
            // visited next, in this same step.
            std::swap(ParticleList[i], ParticleList[particleCount - 1]);
            --particleCount;
            continue;
        }
        p->velocity[1] += p->gravity;
        p->position[0] += p->velocity[0];
        p->position[2] += p->velocity[2];
        p->position[1] += p->velocity[1];
        float d[3] = {p->position[0] - Camera.x, p->position[1] - Camera.y, p->position[2] - Camera.z};
        for (int r = 0; r < 3; ++r)
            p->view[r] = static_cast<float>(double(ViewMatrix[r][0]) * d[0] + double(ViewMatrix[r][1]) * d[1] +
                                            double(ViewMatrix[r][2]) * d[2]);
        ++i;
    }
}

namespace {
// rnd(v * f) + centre in 16-bit arithmetic; false when the product does not fit.
// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to the nearest integer, ties to even, in the current (nearest) mode.
bool projectAxis(float v, float f, int centre, int16_t& out) {
    constexpr double Round = 6755399441055744.0;
    double p = double(v) * double(f);
    if (!(p > -40000.0 && p < 40000.0)) return false;
    volatile double shifted = p + Round;  // kept apart so the sum is rounded once
    p = shifted - Round;
    if (p < -32768.0 || p > 32767.0) return false;
    out = static_cast<int16_t>(static_cast<int32_t>(p) + centre);
    return true;
}
}  // namespace

void drawParticles() {
    assert(particleCount <= ParticleCapacity);
    for (uint32_t i = 0; i < particleCount; ++i) {
        Particle* p = record(i);
        if (!(p->view[2] > 0.0f)) continue;  // in the camera plane or behind it
        float f = 160.0f / p->view[2];
        if (!projectAxis(p->view[1], f, 100, p->screenY) || !projectAxis(p->view[0], f, 160, p->screenX)) continue;
        // The whole 2x2 dot must fit: columns up to 318, rows up to 198.
        if (p->screenX < 0 || p->screenX >= 319 || p->screenY < 0 || p->screenY >= 199) continue;
        uint8_t* at = FrameBuffer + p->screenY * 320 + p->screenX;
        at[0] = at[1] = at[320] = at[321] = p->colour;
    }
}

// Each output pixel sums nine inputs: three in each of the two rows above
// (x-1..x+1), its left neighbour and itself, and the one below; then /8,
// less one where not zero. Rows 2..198, columns 1..318.
void glowFramePlain() {
    const uint8_t* in = FrameBuffer;
    uint8_t* out = OverlayBuffer;
    for (int y = 2; y <= 198; ++y)
        for (int x = 1; x <= 318; ++x) {
            const uint8_t* c = in + y * 320 + x;
            int s = c[-641] + c[-640] + c[-639] + c[-321] + c[-320] + c[-319] + c[-1] + c[0] + c[320];
            int v = s >> 3;
            out[y * 320 + x] = static_cast<uint8_t>(v ? v - 1 : 0);
        }
    std::swap(FrameBuffer, OverlayBuffer);
}

#if defined(__SSE2__)
// The same sums eight pixels at a time in 16-bit lanes (at most 9 * 255).
void glowFrame() {
    const uint8_t* in = FrameBuffer;
    uint8_t* out = OverlayBuffer;
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    auto load = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    for (int y = 2; y <= 198; ++y) {
        int x = 1;
        for (; x + 8 <= 313; x += 8) {
            const uint8_t* c = in + y * 320 + x;
            __m128i s = _mm_add_epi16(_mm_add_epi16(load(c - 641), load(c - 640)), load(c - 639));
            s = _mm_add_epi16(s, _mm_add_epi16(_mm_add_epi16(load(c - 321), load(c - 320)), load(c - 319)));
            s = _mm_add_epi16(s, _mm_add_epi16(_mm_add_epi16(load(c - 1), load(c)), load(c + 320)));
            __m128i v = _mm_srli_epi16(s, 3);
            // v - 1 where v is not zero: subtract (v > 0) as 0 or 1.
            v = _mm_sub_epi16(v, _mm_and_si128(_mm_cmpgt_epi16(v, zero), one));
            v = _mm_and_si128(v, lowByte);  // the low byte, as the plain loop stores it
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * 320 + x), _mm_packus_epi16(v, zero));
        }
        for (; x <= 318; ++x) {
            const uint8_t* c = in + y * 320 + x;
            int s = c[-641] + c[-640] + c[-639] + c[-321] + c[-320] + c[-319] + c[-1] + c[0] + c[320];
            int v = s >> 3;
            out[y * 320 + x] = static_cast<uint8_t>(v ? v - 1 : 0);
        }
    }
    std::swap(FrameBuffer, OverlayBuffer);
}
#else
void glowFrame() { glowFramePlain(); }
#endif

}  // namespace demo
