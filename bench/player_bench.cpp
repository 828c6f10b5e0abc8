// The player rendering to memory: mixing speed and the real-time factor
// (seconds of sound made per second of CPU), on the embedded song and on a
// busy 32-channel module built here (every channel playing a looped sample
// with vibrato, notes every other row).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "assets/embedded.h"
#include "hosts/headless/headless.h"
#include "platform/platform.h"
#include "player/format.h"
#include "player/pack.h"
#include "player/player.h"

namespace {

using namespace demo;

// 32 channels, one instrument with a 2000-value looped 16-bit sample, laid
// out with format.h's offsets and writers.
std::vector<uint8_t> busyModule(uint8_t channels) {
    std::vector<uint8_t> b(mxm::HeaderSize, 0);
    mxm::Header h{};
    h.songLength = 1, h.channels = channels, h.patterns = 1, h.instruments = 1;
    h.speed = 6, h.tempo = 125, h.flags = mxm::FlagLinear;
    h.pitchMin = mxm::DefaultPitchMin, h.pitchMax = mxm::DefaultPitchMax;
    for (uint32_t c = 0; c < mxm::MaxChannels; ++c) b[mxm::ChannelPanning + c] = static_cast<uint8_t>(c * 8);
    mxm::write32(&b[mxm::PatternTable], static_cast<uint32_t>(b.size()));
    size_t at = b.size();
    b.resize(at + mxm::PatternRowsBytes);
    mxm::write32(&b[at], 64);
    for (int r = 0; r < 64; ++r) {
        for (uint8_t c = 0; c < channels; ++c) {
            mxm::StoredEvent e{c, 0, 0, 0, 4, 0x46};  // vibrato
            if (r % 2 == 0) e.note = static_cast<uint8_t>(30 + (c * 5 + r) % 40), e.instrument = 1, e.volume = 0x30;
            uint8_t event[mxm::MaxEventBytes];
            b.insert(b.end(), event, event + mxm::encodeEvent(e, event));
        }
        b.push_back(0);
    }
    size_t ins = b.size();
    mxm::write32(&b[mxm::InstrumentTable], static_cast<uint32_t>(ins));
    b.resize(ins + mxm::InstrumentBytes + mxm::SampleRecordBytes);
    mxm::write32(&b[ins + mxm::InsSamples], 1);
    // No envelopes: one neutral point, no sustain, no loop.
    for (auto [env, neutral] : {std::pair{mxm::InsVolumeEnvelope, 64}, std::pair{mxm::InsPanningEnvelope, 32}}) {
        uint8_t* e = &b[ins + env];
        e[mxm::EnvSustainPoint] = e[mxm::EnvLoopStart] = e[mxm::EnvLoopEnd] = mxm::EnvelopeNoPoint;
        mxm::write16(mxm::envelopePoint(e, 0) + mxm::EnvPointValue, static_cast<uint32_t>(neutral));
    }
    const uint32_t n = 2000;
    mxm::SampleHeader sh{};
    sh.loopStart = 200, sh.end = 2 * n;
    sh.mode = mxm::SampleLoop | mxm::Sample16Bit;
    sh.volume = 64, sh.panning = 128;
    mxm::writeSampleHeader(&b[ins + mxm::InstrumentBytes], sh);
    h.sampleData = static_cast<uint32_t>(b.size());
    h.samples16 = n;
    mxm::writeHeader(b.data(), h);
    for (uint32_t i = 0; i < n; ++i) {
        int16_t v = static_cast<int16_t>(20000 * std::sin(i * 0.0314) + 8000 * std::sin(i * 0.21));
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return b;
}

void render(benchmark::State& state, std::vector<uint8_t> module) {
    headless::configure({});
    alignas(64) static uint8_t work[16384];
    constexpr uint32_t Frames = 48000;  // one second per iteration
    std::vector<int16_t> out(2 * Frames);
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = module;
        if (!playerLoad(work, 65536, copy.data(), static_cast<uint32_t>(copy.size()), 0x240))
            state.SkipWithError("load");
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
