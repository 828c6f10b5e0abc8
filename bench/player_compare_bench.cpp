// Rendering speed of our player against libopenmpt (its default 8-tap
// interpolation) and libxmp (linear and spline), on the embedded song and on
// every generated test module, all at 48000 Hz stereo 16-bit, in one run.
// Each benchmark reports `realtime`: seconds of song rendered per second of
// CPU; the table printed at the end gives our speed over each other player's.
//
// Then the command lines, as a user runs them: every heroes-sound-tracks
// module rendered to a 48000 Hz 16-bit WAV file by `tramotool wav`, by
// `openmpt123 --render` and by `xmp -o`, each at its default interpolation
// (ours cubic, libopenmpt 8-tap, libxmp spline); the time measured is the
// child process's CPU time (user and system), and the second table gives
// each module's seconds and their ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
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

#if DEMO_HAVE_REFERENCE_PLAYERS && defined(DEMO_TRAMOTOOL)
extern "C" char** environ;

// CPU seconds (user and system) of one run of `argv`, its output discarded;
// negative when it cannot be started or fails.
double childCpuSeconds(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int err = posix_spawnp(&pid, args[0], &io, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (err != 0) return -1;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

std::map<std::string, double>& cliSeconds() {  // "player/module" -> CPU seconds per run
    static std::map<std::string, double> m;
    return m;
}

const std::string& scratchDir() {
    static const std::string dir = [] {
        char name[] = "/tmp/player_compare_bench.XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return dir;
}

// One command line per iteration; the iteration's time is the child's CPU time.
void commandLine(benchmark::State& state, const std::string& player, const std::string& module) {
    const std::string out = scratchDir() + "/" + player + ".wav";
    std::vector<std::string> argv;
    if (player == "ours") argv = {DEMO_TRAMOTOOL, "wav", module, out};
    else if (player == "openmpt123")
        argv = {"openmpt123", "--batch", "--quiet", "--no-float", "--force", "-o", out, module};
    else argv = {"xmp", "--quiet", "-f", "48000", "-o", out, module};
    double total = 0;
    for (auto _ : state) {
        double cpu = childCpuSeconds(argv);
        if (cpu < 0) {
            state.SkipWithError((argv[0] + " failed on " + module).c_str());
            break;
        }
        state.SetIterationTime(cpu);
        total += cpu;
    }
    std::filesystem::remove(out);
    if (state.iterations() > 0) cliSeconds()[player + "/" + module] = total / static_cast<double>(state.iterations());
}

std::vector<std::string> heroesModules() {
    std::vector<std::string> files;
    const std::string dir = std::string(DEMO_BINARY_DIR) + "/heroes-sound-tracks";
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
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
#if DEMO_HAVE_REFERENCE_PLAYERS && defined(DEMO_TRAMOTOOL)
    static const std::vector<std::string> heroes = heroesModules();
    if (heroes.empty()) std::fprintf(stderr, "no heroes-sound-tracks modules: `make test-modules` fetches them\n");
    for (const std::string& m : heroes)
        for (const char* player : {"ours", "openmpt123", "xmp"}) {
            std::string name = std::string("cli-") + player + "/" + std::filesystem::path(m).filename().string();
            benchmark::RegisterBenchmark(name.c_str(), commandLine, std::string(player), m)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
#endif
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
#if DEMO_HAVE_REFERENCE_PLAYERS && defined(DEMO_TRAMOTOOL)
    std::printf("\nCPU seconds to render each module to WAV from the command line (defaults)\n");
    std::printf("%-14s %8s %11s %8s %14s %9s\n", "module", "ours", "openmpt123", "xmp", "openmpt/ours", "xmp/ours");
    for (const std::string& m : heroes) {
        auto get = [&](const char* p) {
            auto it = cliSeconds().find(std::string(p) + "/" + m);
            return it == cliSeconds().end() ? 0.0 : it->second;
        };
        double o = get("ours"), a = get("openmpt123"), x = get("xmp");
        if (o <= 0) continue;
        std::printf("%-14s %8.3f %11.3f %8.3f %14.1f %9.1f\n", std::filesystem::path(m).filename().c_str(), o, a, x,
                    a / o, x / o);
    }
    std::filesystem::remove(scratchDir());
#endif
    return 0;
}
