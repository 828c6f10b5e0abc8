// The player rendering to memory: mixing speed and the real-time factor
// (seconds of sound made per second of CPU), on the embedded song and on a
// busy 32-channel module built here (every channel playing a looped sample
// with vibrato, notes every other row).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/embedded.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "player/player.h"

namespace {

using namespace demo;

void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 32 channels, one instrument with a 2000-value looped 16-bit sample.
std::vector<uint8_t> busyModule(uint8_t channels) {
    std::vector<uint8_t> b(1872, 0);
    b[0] = 'M', b[1] = 'X', b[2] = 'M';
    put(b, 4, 1, 4);          // one order
    put(b, 12, channels, 4);
    put(b, 16, 1, 4);
    put(b, 20, 1, 4);         // one instrument
    b[24] = 6, b[25] = 125, b[26] = 1;
    put(b, 40, static_cast<uint32_t>(-18432), 4);
    put(b, 44, 24576, 4);
    for (int c = 0; c < 32; ++c) b[48 + c] = static_cast<uint8_t>(c * 8);
    put(b, 848, static_cast<uint32_t>(b.size()), 4);
    size_t at = b.size();
    b.resize(at + 4);
    put(b, at, 64, 4);
    for (int r = 0; r < 64; ++r) {
        for (uint8_t c = 0; c < channels; ++c) {
            if (r % 2 == 0) {
                b.push_back(static_cast<uint8_t>(c | 0xE0));
                b.push_back(static_cast<uint8_t>(30 + (c * 5 + r) % 40));
                b.push_back(1);
                b.push_back(0x30);  // volume 32
            } else {
                b.push_back(static_cast<uint8_t>(c | 0x80));
            }
            b.push_back(4);
            b.push_back(0x46);  // vibrato
        }
        b.push_back(0);
    }
    size_t ins = b.size();
    put(b, 336, static_cast<uint32_t>(ins), 4);
    b.resize(ins + 256 + 16);
    put(b, ins, 1, 4);
    // No envelopes: one neutral point, no sustain, no loop.
    b[ins + 107] = b[ins + 108] = b[ins + 109] = 255;
    put(b, ins + 112, 64, 2);
    b[ins + 159] = b[ins + 160] = b[ins + 161] = 255;
    put(b, ins + 164, 32, 2);
    const uint32_t n = 2000;
    put(b, ins + 256, 0, 3);
    put(b, ins + 256 + 3, 200, 3);
    put(b, ins + 256 + 6, 2 * n, 3);
    b[ins + 256 + 9] = 8 | 4;  // loop, 16-bit
    b[ins + 256 + 10] = 64;
    b[ins + 256 + 11] = 128;
    put(b, 28, static_cast<uint32_t>(b.size()), 4);
    put(b, 36, n, 4);
    for (uint32_t i = 0; i < n; ++i) {
        int16_t v = static_cast<int16_t>(20000 * std::sin(i * 0.0314) + 8000 * std::sin(i * 0.21));
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return b;
}

void render(benchmark::State& state, std::vector<uint8_t> module) {
    headless::configure({});
    static uint8_t work[16384];
    constexpr uint32_t Frames = 48000;  // one second per iteration
    std::vector<int16_t> out(2 * Frames);
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = module;
        if (!playerLoad(work, 65536, copy.data(), static_cast<uint32_t>(copy.size()), 0x240)) state.SkipWithError("load");
        playerStart(0);
        state.ResumeTiming();
        playerMix(out.data(), Frames);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        int peak = 0;
        for (int16_t v : out) peak = std::max(peak, std::abs(int{v}));
        state.counters["peak"] = peak;
        state.ResumeTiming();
        state.PauseTiming();
        playerStop();
        state.ResumeTiming();
    }
    // Seconds of sound per second of CPU.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Frames);
}

void BM_RenderEmbeddedSong(benchmark::State& state) {
    render(state, std::vector<uint8_t>(EmbeddedModule, EmbeddedModule + EmbeddedModuleSize));
}
BENCHMARK(BM_RenderEmbeddedSong)->Unit(benchmark::kMillisecond);

void BM_RenderBusy(benchmark::State& state) { render(state, busyModule(static_cast<uint8_t>(state.range(0)))); }
BENCHMARK(BM_RenderBusy)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
