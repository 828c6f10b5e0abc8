// Seeking, headless: how long a jump takes from the moment it is asked for to
// the frame it lands on, the first time (a replay from the song's start) and
// once snapshots exist at or before it (a replay within one scene at most),
// and how much memory the snapshots take. The window adds nothing to the
// replay but its own next retrace.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>

#include "hosts/headless/headless.h"
#include "runtime/clock.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

namespace demo {
namespace {

// The first jump of a run, from before its first frame to a moment in the
// last scene: the longest replay there is.
void BM_FirstSeekToTheLastScene(benchmark::State& state) {
    for (auto _ : state) {
        headless::configure({});
        seekTo({SeekTarget::Time, 138 * static_cast<int64_t>(1193182)});
        frameObserver = shutDown;
        runDemo();
        frameObserver = nullptr;
        state.SetIterationTime(seekStats().lastMs / 1000);
    }
}
BENCHMARK(BM_FirstSeekToTheLastScene)->UseManualTime()->Unit(benchmark::kMillisecond);

// Jumps to random moments once every scene start has a snapshot: the mean
// and the longest, and the snapshots' memory.
void BM_SeekWithSnapshots(benchmark::State& state) {
    for (auto _ : state) {
        headless::configure({});
        std::mt19937 random(11);
        int jumps = 0;
        double total = 0, longest = 0;
        static std::function<void()> observe;
        observe = [&] {
            if (jumps > 0) {
                double ms = seekStats().lastMs;
                if (jumps > 1) total += ms, longest = std::max(longest, ms);  // the first one visits every scene
            }
            if (jumps++ == 201) shutDown();
            seekToFrame(jumps == 1 ? 1L << 30 : static_cast<long>(random() % 9797));
        };
        frameObserver = [] { observe(); };
        runDemo();
        frameObserver = nullptr;
        SeekStats stats = seekStats();
        state.SetIterationTime(total / 200 / 1000);
        state.counters["longest_ms"] = longest;
        state.counters["snapshots"] = stats.snapshots;
        state.counters["snapshot_MB"] = static_cast<double>(stats.snapshotBytes) / (1 << 20);
    }
}
BENCHMARK(BM_SeekWithSnapshots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace demo

BENCHMARK_MAIN();
