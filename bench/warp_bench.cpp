// Warp engine speed: the expander and the remapper (fast and plain), each
// field on each evaluation path, and a plain 64000-byte copy measured in the same run. After the
// table, every result is also printed as a ratio to the copy (with
// --benchmark_repetitions=N, the fastest of the N runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "base/clock.h"
#include "base/codepath.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "warp/warp.h"

namespace demo {
namespace {

uint8_t CopySource[64000], CopyTarget[64000];
uint8_t Texture[65536];

void setUp() {
    headless::configure({});
    if (!allocateMemoryPlan()) std::abort();
    std::mt19937 rng(1);
    for (auto& b : Texture) b = static_cast<uint8_t>(rng());
    for (auto& b : CopySource) b = static_cast<uint8_t>(rng());
    timeSin = 0.6f;
    timeCos = 0.8f;
    warpFieldTangle();  // a realistic grid for the expander
}

void Copy64000(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(CopyTarget, CopySource, sizeof CopyTarget);
        benchmark::DoNotOptimize(CopyTarget);
        benchmark::ClobberMemory();
    }
}

template <void (*Expand)()>
void ExpandGrid(benchmark::State& state) {
    for (auto _ : state) {
        Expand();
        benchmark::ClobberMemory();
    }
}

template <void (*RemapIt)(const uint8_t*)>
void RemapOnly(benchmark::State& state) {
    expandWarpGrid();
    for (auto _ : state) {
        RemapIt(Texture);
        benchmark::ClobberMemory();
    }
}

template <void (*Expand)(), void (*RemapIt)(const uint8_t*)>
void ExpandAndRemap(benchmark::State& state) {
    for (auto _ : state) {
        Expand();
        RemapIt(Texture);
        benchmark::ClobberMemory();
    }
}

// One field on one evaluation path (skipped if this processor lacks it).
template <void (*Field)()>
void WarpField(benchmark::State& state) {
    const CodePath before = codePath();
    if (!selectCodePath(static_cast<CodePath>(state.range(0)))) {
        state.SkipWithError("path not supported here");
        return;
    }
    for (auto _ : state) {
        Field();
        benchmark::ClobberMemory();
    }
    selectCodePath(before);
}

// Every path in turn, the plain reference first.
void AllPaths(benchmark::internal::Benchmark* b) {
    b->ArgName("path");
    for (CodePath p : {CodePath::Plain, CodePath::Scalar, CodePath::Vector, CodePath::Avx2})
        b->Arg(static_cast<int>(p));
}

BENCHMARK(Copy64000);
BENCHMARK(ExpandGrid<expandWarpGrid>)->Name("expandWarpGrid");
BENCHMARK(ExpandGrid<expandWarpGridPlain>)->Name("expandWarpGridPlain");
BENCHMARK(RemapOnly<remapTexture>)->Name("remapTexture");
BENCHMARK(RemapOnly<remapTexturePlain>)->Name("remapTexturePlain");
BENCHMARK(ExpandAndRemap<expandWarpGrid, remapTexture>)->Name("expand+remap");
BENCHMARK(ExpandAndRemap<expandWarpGridPlain, remapTexturePlain>)->Name("expand+remap plain");
BENCHMARK(WarpField<warpFieldCloth>)->Name("warpFieldCloth")->Apply(AllPaths);
BENCHMARK(WarpField<warpFieldVortex>)->Name("warpFieldVortex")->Apply(AllPaths);
BENCHMARK(WarpField<warpFieldRipple>)->Name("warpFieldRipple")->Apply(AllPaths);
BENCHMARK(WarpField<warpFieldSqueeze>)->Name("warpFieldSqueeze")->Apply(AllPaths);
BENCHMARK(WarpField<warpFieldTangle>)->Name("warpFieldTangle")->Apply(AllPaths);

// "/path:0" .. "/path:3" as "/plain" .. "/avx2" in the ratio table.
std::string pathSuffix(const std::string& args) {
    static const char* const names[] = {"/plain", "/scalar", "/vector", "/avx2"};
    if (args.rfind("path:", 0) != 0) return args.empty() ? "" : "/" + args;
    const int p = std::atoi(args.c_str() + 5);
    return p >= 0 && p < 4 ? names[p] : "/" + args;
}

// The console table, then each result's time per iteration over the copy's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // With --benchmark_repetitions, the fastest repetition (the
                // least disturbed by other load) stands for each benchmark.
                const std::string name = r.run_name.function_name + pathSuffix(r.run_name.args);
                const double t = r.GetAdjustedRealTime();
                auto it =
                    std::find_if(perIteration_.begin(), perIteration_.end(), [&](auto& e) { return e.first == name; });
                if (it == perIteration_.end()) perIteration_.emplace_back(name, t);
                else it->second = std::min(it->second, t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double copy = 0;
        for (auto& [name, t] : perIteration_)
            if (name == "Copy64000") copy = t;
        if (copy <= 0) return;
        std::printf("\nratio to a 64000-byte copy (%.3f us):\n", copy / 1000);
        for (auto& [name, t] : perIteration_)
            std::printf("  %-26s %8.2f us  %7.1fx\n", name.c_str(), t / 1000, t / copy);
    }

private:
    std::vector<std::pair<std::string, double>> perIteration_;  // nanoseconds
};

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    demo::setUp();
    demo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
