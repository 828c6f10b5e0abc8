// Particle frame costs beside a plain 64000-byte copy, in the same run: the
// steady 1813 particles stepped, drawn and glowed. Ratios to the copy are
// reported as the counter "x_copy".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/memory.h"
#include "content/random.h"
#include "fx/particles.h"
#include "hosts/headless/headless.h"
#include "render3d/camera.h"
#include "runtime/startup.h"

namespace {

using namespace demo;

void setUp() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    headless::configure({});
    buildStartupData();
}

// The scene's particle set after 800 steps, seen from the side.
void steadyParticles() {
    setUp();
    resetParticles();
    randomState = 0xFEAB;
    Camera = {1500, 200, -1500, 0, 0.3f, 0};
    setupView();
    for (int i = 0; i < 800; ++i) {
        emitParticles();
        stepParticles();
    }
}

void BM_Copy64000(benchmark::State& state) {
    std::vector<uint8_t> a(64000, 1), b(64000);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), 64000);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void BM_StepParticles(benchmark::State& state) {
    steadyParticles();
    for (auto _ : state) {
        emitParticles();
        stepParticles();
    }
    state.counters["live"] = particleCount;
}

void BM_DrawParticles(benchmark::State& state) {
    steadyParticles();
    for (auto _ : state) {
        drawParticles();
        benchmark::ClobberMemory();
    }
}

void BM_GlowFrame(benchmark::State& state) {
    steadyParticles();
    drawParticles();
    for (auto _ : state) {
        glowFrame();
        benchmark::ClobberMemory();
    }
}

void BM_ParticleFrame(benchmark::State& state) {
    steadyParticles();
    for (auto _ : state) {
        std::memset(FrameBuffer, 0, 64000);
        emitParticles();
        stepParticles();
        drawParticles();
        glowFrame();
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Copy64000);
BENCHMARK(BM_StepParticles);
BENCHMARK(BM_DrawParticles);
BENCHMARK(BM_GlowFrame);
BENCHMARK(BM_ParticleFrame);

}  // namespace

// Prints each benchmark's time as a multiple of the copy measured in the same run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratios : benchmark::ConsoleReporter {
        double copy = 0;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                double t = r.GetAdjustedRealTime();
                if (r.benchmark_name() == "BM_Copy64000") copy = t;
                else if (copy > 0)
                    std::printf("  %-24s %.1fx the 64000-byte copy\n", r.benchmark_name().c_str(), t / copy);
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
