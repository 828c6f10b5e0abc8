#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "base/clock.h"
#include "base/memory.h"
#include "content/random.h"
#include "fx/particles.h"
#include "hosts/headless/headless.h"
#include "render3d/camera.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"

namespace demo {

extern float sceneStartTicks;

namespace {

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
        Camera = {0, 0, -3000, 0, 0, 0};
        setupView();
    }
    // A live particle at entry `entry` with the given life.
    static Particle* live(uint32_t entry) { return fromRef<Particle>(ParticleList[entry]); }
    static void emitWithLife(uint16_t life) {
        ParticleTemplate = {};
        ParticleTemplate.life = life;
        emitParticle();
    }
    // Every record referred to exactly once.
    static void expectListIsAPermutation() {
        std::set<uint32_t> refs(ParticleList, ParticleList + ParticleCapacity);
        EXPECT_EQ(refs.size(), ParticleCapacity);
    }
};

TEST_F(ParticleTest, FullPoolTakesNoMore) {
    for (uint32_t i = 0; i < ParticleCapacity; ++i) emitWithLife(5);
    EXPECT_EQ(particleCount, ParticleCapacity);
    emitWithLife(9);
    EXPECT_EQ(particleCount, ParticleCapacity);
    for (uint32_t i = 0; i < ParticleCapacity; ++i) ASSERT_EQ(live(i)->life, 5);
}

TEST_F(ParticleTest, RemovalSwapsWithTheLastLiveEntry) {
    // Lives 1 (expires now), 3, 1 (the last entry, expires too), 4.
    for (uint16_t life : {1, 3, 1, 4}) emitWithLife(life);
    uint32_t last = ParticleList[3];
    stepParticles();
    // Entry 0 expired and took the last particle (life 4 -> 3 after its own
    // step in this same pass); entry 2, moved nowhere, also expired.
    EXPECT_EQ(particleCount, 2u);
    EXPECT_EQ(ParticleList[0], last);
    EXPECT_EQ(live(0)->life, 3);
    EXPECT_EQ(live(1)->life, 2);
    expectListIsAPermutation();

    // Removing the particle in the last live entry only lowers the count.
    resetParticles();
    for (uint16_t life : {5, 1}) emitWithLife(life);
    uint32_t first = ParticleList[0];
    stepParticles();
    EXPECT_EQ(particleCount, 1u);
    EXPECT_EQ(ParticleList[0], first);
    expectListIsAPermutation();
}

TEST_F(ParticleTest, TwoExpiriesInOneStepEvenAfterAMove) {
    // The second to expire sits at the end and is moved into the first's entry.
    for (uint16_t life : {1, 6, 1}) emitWithLife(life);
    stepParticles();
    EXPECT_EQ(particleCount, 1u);
    EXPECT_EQ(live(0)->life, 5);
}

TEST_F(ParticleTest, ALifeOfLMovesLMinusOneTimes) {
    ParticleTemplate = {};
    ParticleTemplate.velocity[0] = 2.0f;
    ParticleTemplate.life = 4;
    emitParticle();
    Particle* p = live(0);
    for (int i = 0; i < 3; ++i) stepParticles();
    EXPECT_EQ(p->position[0], 6.0f);
    EXPECT_EQ(particleCount, 1u);
    stepParticles();
    EXPECT_EQ(particleCount, 0u);
    EXPECT_EQ(p->position[0], 6.0f);  // a removed particle is not moved
}

TEST_F(ParticleTest, StepAddsGravityBeforeMovingAndViewsThroughTheCamera) {
    ParticleTemplate = {{10, 20, 30}, {1, 2, 3}, 0.5f, 7, 10};
    emitParticle();
    stepParticles();
    Particle* p = live(0);
    EXPECT_EQ(p->velocity[1], 2.5f);
    EXPECT_EQ(p->position[0], 11.0f);
    EXPECT_EQ(p->position[1], 22.5f);
    EXPECT_EQ(p->position[2], 33.0f);
    EXPECT_EQ(p->view[2], 3033.0f);  // identity view, camera at z -3000
}

TEST_F(ParticleTest, SteadyCountFromStep749) {
    randomState = 0x1234;
    for (int step = 1; step <= 900; ++step) {
        emitParticles();
        stepParticles();
        if (step >= 749) {
            ASSERT_EQ(particleCount, 1813u) << "step " << step;
        }
    }
}

TEST_F(ParticleTest, EmittersDrawInColumnOrder) {
    randomState = 0;
    emitParticles();
    EXPECT_EQ(particleCount, 7u);
    // Emitters 1 and 2 draw once, 3 to 5 twice, 6 and 7 once: ten draws.
    uint16_t s = 0;
    randomState = 0;
    for (int i = 0; i < 10; ++i) s = nextRandom();
    randomState = 0;
    emitParticles();  // the pool keeps the first seven; the state is what matters
    EXPECT_EQ(randomState, s);
    Particle* stream = live(5);
    EXPECT_EQ(stream->colour, 100);  // left by emitter 5
    EXPECT_EQ(stream->velocity[0], 3.0f);
    EXPECT_EQ(stream->gravity, 0.0f);
    EXPECT_EQ(live(0)->velocity[1], -10.0f);
    EXPECT_LE(std::fabs(live(2)->position[2]), 114.688f);
}

// One particle placed so that its dot lands at (x, y).
void placeDot(float x, float y, float z = 160) {
    resetParticles();
    ParticleTemplate = {};
    ParticleTemplate.life = 100;
    ParticleTemplate.colour = 100;
    emitParticle();
    Particle* p = fromRef<Particle>(ParticleList[0]);
    p->view[0] = x - 160;
    p->view[1] = y - 100;
    p->view[2] = z;
}

TEST_F(ParticleTest, DotsMustFitWhole) {
    struct Case {
        float x, y;
        bool drawn;
    } cases[] = {{318, 100, true}, {319, 100, false}, {100, 198, true}, {100, 199, false},
                 {0, 0, true},     {-1, 50, false},   {50, -1, false}};
    for (const Case& c : cases) {
        std::memset(FrameBuffer, 0, 64000);
        placeDot(c.x, c.y);
        drawParticles();
        int lit = static_cast<int>(std::count(FrameBuffer, FrameBuffer + 64000, 100));
        EXPECT_EQ(lit, c.drawn ? 4 : 0) << c.x << "," << c.y;
    }
    for (float z : {0.0f, -0.0f, -5.0f}) {
        std::memset(FrameBuffer, 0, 64000);
        placeDot(160, 100, z);
        drawParticles();
        EXPECT_EQ(std::count(FrameBuffer, FrameBuffer + 64000, 100), 0) << "view z " << z;
    }
    // A product beyond 16 bits is off-screen, not wrapped onto it.
    std::memset(FrameBuffer, 0, 64000);
    placeDot(160 + 65536.0f * 4, 100);
    drawParticles();
    EXPECT_EQ(std::count(FrameBuffer, FrameBuffer + 64000, 100), 0);
}

TEST_F(ParticleTest, GlowOfOneDotRunsFrom11To49AndSwapsTheBuffers) {
    std::memset(FrameBuffer, 0, 64000);
    std::memset(OverlayBuffer, 0xEE, 65536);
    placeDot(100, 100);
    drawParticles();
    uint8_t* dots = FrameBuffer;
    uint8_t* overlay = OverlayBuffer;
    glowFrame();
    EXPECT_EQ(FrameBuffer, overlay);
    EXPECT_EQ(OverlayBuffer, dots);
    int low = 255, high = 0;
    for (int i = 320 * 2; i < 320 * 199; ++i) {
        int x = i % 320;
        if (x == 0 || x == 319 || FrameBuffer[i] == 0) continue;
        low = std::min(low, int(FrameBuffer[i]));
        high = std::max(high, int(FrameBuffer[i]));
    }
    EXPECT_EQ(low, 11);
    EXPECT_EQ(high, 49);
    EXPECT_EQ(FrameBuffer[0], 0xEE);  // rows 0 and 1 are not written
    EXPECT_EQ(FrameBuffer[199 * 320 + 5], 0xEE);
    EXPECT_EQ(FrameBuffer[100 * 320 + 319], 0xEE);
}

TEST_F(ParticleTest, FastGlowMatchesThePlainLoop) {
    std::mt19937 rng(7);
    std::vector<uint8_t> source(64000), fast(64000), plain(64000);
    for (uint8_t& b : source) b = rng() % 3 == 0 ? static_cast<uint8_t>(rng() % 3 * 50) : 0;
    // Bright patches, where the sum /8 - 1 passes 255 and only its low byte is kept.
    for (int i = 0; i < 2000; ++i) source[20000 + i] = 255;
    std::memcpy(FrameBuffer, source.data(), 64000);
    std::memset(OverlayBuffer, 0, 64000);
    glowFrame();
    std::memcpy(fast.data(), FrameBuffer, 64000);
    std::memcpy(FrameBuffer, source.data(), 64000);
    std::memset(OverlayBuffer, 0, 64000);
    glowFramePlain();
    std::memcpy(plain.data(), FrameBuffer, 64000);
    EXPECT_EQ(fast, plain);
}

TEST_F(ParticleTest, CameraPhasesFollowTheWallClock) {
    presetParticleSide();
    timerTicks = 123456789;
    enterParticles();
    EXPECT_EQ(sceneStartTicks, static_cast<float>(123456789));
    updateParticleCamera(1);
    EXPECT_NEAR(Camera.b, 0.0f, 1e-6f);  // the stored start lost a few clocks
    timerTicks += 1193182;               // one second later
    updateParticleCamera(1);
    EXPECT_NEAR(Camera.b, 0.0955f, 0.0005f);
    float turned = Camera.b;

    startParticlePhase(2);
    timerTicks += 1193182;
    updateParticleCamera(2);
    EXPECT_NEAR(Camera.x, 1500 - 119.3f, 0.5f);
    EXPECT_EQ(Camera.b, turned);  // phase 2 keeps the angle

    startParticlePhase(3);
    timerTicks += 1193182;
    updateParticleCamera(3);
    EXPECT_NEAR(Camera.x, 1000 - 190.9f, 0.5f);
    EXPECT_NEAR(Camera.z, 1000 - 190.9f, 0.5f);
}

TEST_F(ParticleTest, AFrameWithoutStepsMovesNothing) {
    randomState = 3;
    for (int i = 0; i < 50; ++i) {
        emitParticles();
        stepParticles();
    }
    uint32_t count = particleCount;
    float viewZ = live(0)->view[2];
    timeStep = 0;
    Camera.x += 500;  // the view positions stay those of the last step
    frameParticles();
    EXPECT_EQ(particleCount, count);
    EXPECT_EQ(live(0)->view[2], viewZ);
}

}  // namespace
}  // namespace demo
