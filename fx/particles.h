// The particle system: a pool of 10000 records, a list of references that
// keeps the live ones packed at its front, seven fixed emitters, a step that
// moves and expires them, 2x2 dots seen through the Camera, and a glow filter
// that softens the dot picture into the other image block.
//
// World units as the 3D engine's; positive y points down the screen.
// Velocities are world units per step; life counts steps.
#pragma once
#include <cstdint>

namespace demo {

struct Particle {
    int16_t screenX, screenY;  // top-left pixel of the dot, written by drawParticles
    float position[3];         // world space
    float velocity[3];         // world units per step
    float view[3];             // relative to the Camera in ViewMatrix axes
    float gravity;             // added to velocity y every step
    uint8_t colour;            // palette index
    uint8_t padding0;
    uint16_t life;  // steps left
    uint8_t padding[16];
};
static_assert(sizeof(Particle) == 64, "the memory plan fixes 64 bytes per record");

// The values of the next particle to emit; emitters set some fields and leave
// the rest as the previous emitter left them. All 0 at power-on.
struct ParticleValues {
    float position[3];
    float velocity[3];
    float gravity;
    uint8_t colour;
    uint16_t life;
};

inline constexpr uint32_t ParticleCapacity = 10000;

extern uint32_t particleCount;  // live particles: ParticleList entries 0..particleCount-1
extern ParticleValues ParticleTemplate;

void resetParticles();  // entry i refers to record i, no live particles, template cleared
void emitParticle();    // one particle from the template; nothing when the pool is full
void emitParticles();   // the seven emitters, once
void stepParticles();   // one step for every live particle, expired ones removed
void drawParticles();   // 2x2 dots into FrameBuffer, no depth test, later ones on top
void glowFrame();       // FrameBuffer filtered into OverlayBuffer, then the two exchanged

// The plain glow loop, kept as the reference the fast one is tested against.
void glowFramePlain();

}  // namespace demo
