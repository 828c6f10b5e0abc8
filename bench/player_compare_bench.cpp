// Rendering speed of our player against libopenmpt (its default 8-tap
// interpolation) and libxmp (linear and spline), on the embedded song and on
// every generated test module, all at 48000 Hz stereo 16-bit, in one run.
// Each benchmark reports `realtime`: seconds of song rendered per second of
// CPU; the table printed at the end gives our speed over each other player's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/memory.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "player/pack.h"
#include "player/player.h"
#include "player/xm.h"
#include "tests/xmgen/xmgen.h"

#if DEMO_HAVE_REFERENCE_PLAYERS
#include <xmp.h>

#include <libopenmpt/libopenmpt.hpp>
#endif

namespace {

using namespace demo;

constexpr uint32_t Rate = 48000, Block = 1024;

struct Song {
    std::string name;
    std::vector<uint8_t> mxm, xm;  // the same song in both forms
    double seconds = 30;           // length played by every player
};

std::vector<Song> songs() {
    std::vector<Song> out;
    Song embedded{"embedded", {EmbeddedModule, EmbeddedModule + EmbeddedModuleSize}, {}};
    mxm::UnpackResult u = mxm::unpack(embedded.mxm.data(), embedded.mxm.size());
    if (u) embedded.xm = xm::writeXm(*u.module);
    out.push_back(embedded);
    for (const xmgen::TestModule& t : xmgen::testModules())
        out.push_back({t.name, mxm::pack(t.module).bytes, xm::writeXm(t.module)});
#if DEMO_HAVE_REFERENCE_PLAYERS
    for (Song& s : out)
        if (!s.xm.empty()) {
            openmpt::module m(s.xm.data(), s.xm.size());
            s.seconds = std::max(1.0, m.get_duration_seconds());
        }
#endif
    return out;
}

std::map<std::string, double>& speeds() {  // "player/song" -> realtime factor
    static std::map<std::string, double> m;
    return m;
}

void report(benchmark::State& state, const std::string& key, double seconds) {
    double total = seconds * static_cast<double>(state.iterations());
    state.counters["realtime"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.SetLabel(key);
}

alignas(64) uint8_t workBlock[16384];

void ours(benchmark::State& state, const Song& song) {
    headless::Settings s;
    s.audioRate = Rate;
    s.fps = static_cast<double>(Rate) / Block;
    for (auto _ : state) {
        std::vector<uint8_t> module = song.mxm;  // loading decodes in place
        headless::configure(s);
        PlayerWorkBlock = workBlock;
        playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240);
        playerStart(0);
        for (double t = 0; t < song.seconds; t += static_cast<double>(Block) / Rate) host::waitRetrace();
        playerStop();
    }
    report(state, "ours/" + song.name, song.seconds);
}

#if DEMO_HAVE_REFERENCE_PLAYERS
void openmptPlayer(benchmark::State& state, const Song& song) {
    std::vector<int16_t> buf(2 * Block);
    for (auto _ : state) {
        openmpt::module m(song.xm.data(), song.xm.size());
        m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
        for (double t = 0; t < song.seconds; t += static_cast<double>(Block) / Rate)
            if (m.read_interleaved_stereo(Rate, Block, buf.data()) == 0) break;
    }
    report(state, "openmpt/" + song.name, song.seconds);
}

void xmpPlayer(benchmark::State& state, const Song& song, int interpolation, const char* tag) {
    std::vector<int16_t> buf(2 * Block);
    for (auto _ : state) {
        xmp_context c = xmp_create_context();
        xmp_load_module_from_memory(c, song.xm.data(), static_cast<long>(song.xm.size()));
        xmp_start_player(c, Rate, 0);
        xmp_set_player(c, XMP_PLAYER_INTERP, interpolation);
        for (double t = 0; t < song.seconds; t += static_cast<double>(Block) / Rate)
            if (xmp_play_buffer(c, buf.data(), static_cast<int>(buf.size() * 2), 0) != 0) break;
        xmp_end_player(c);
        xmp_release_module(c);
        xmp_free_context(c);
    }
    report(state, std::string(tag) + "/" + song.name, song.seconds);
}
#endif

// Remembers each benchmark's realtime factor for the ratio table.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("realtime");
            if (it != r.counters.end()) speeds()[r.report_label] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Song> all = songs();
    for (const Song& s : all) {
        benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), ours, s)->Unit(benchmark::kMillisecond);
#if DEMO_HAVE_REFERENCE_PLAYERS
        if (s.xm.empty()) continue;
        benchmark::RegisterBenchmark(("openmpt/" + s.name).c_str(), openmptPlayer, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("xmp-linear/" + s.name).c_str(), xmpPlayer, s, XMP_INTERP_LINEAR, "xmp-linear")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("xmp-spline/" + s.name).c_str(), xmpPlayer, s, XMP_INTERP_SPLINE, "xmp-spline")
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-18s %10s %12s %12s %12s\n", "song", "ours x", "/openmpt", "/xmp-linear", "/xmp-spline");
    for (const Song& s : all) {
        auto get = [&](const std::string& p) {
            auto it = speeds().find(p + "/" + s.name);
            return it == speeds().end() ? 0.0 : it->second;
        };
        double o = get("ours");
        if (o == 0) continue;  // not run (filtered out)
        auto ratio = [&](const char* p) { return get(p) > 0 ? o / get(p) : 0.0; };
        std::printf("%-18s %10.1f %12.2f %12.2f %12.2f\n", s.name.c_str(), o, ratio("openmpt"), ratio("xmp-linear"),
                    ratio("xmp-spline"));
    }
    return 0;
}
