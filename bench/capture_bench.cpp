// Video capture: the whole demo through `tramotool render --video` in each
// of the configurations people capture with, with the wall time, the
// real-time factor (the demo's length over the wall time), the CPU seconds,
// and how many of them are our own code (the demo itself and the frames
// drawn into the encoder's planes, measured apart) and how many the
// encoder's (the rest). Also the cost of one frame drawn into planes, by path.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "programs/video/video.h"

namespace {

using namespace demo::tools;

const std::string Tool = DEMO_BINARY_DIR "/tramotool";

// CPU seconds, user and system, of this process (RUSAGE_SELF, every thread)
// or of its waited-for children (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
    rusage use{};
    getrusage(who, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

struct Run {
    bool ok;
    double wall, cpu;
};

Run runTool(const std::string& args) {
    double cpu = cpuSeconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    bool ok = std::system((Tool + " render " + args).c_str()) == 0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {ok, wall, cpuSeconds(RUSAGE_CHILDREN) - cpu};
}

std::vector<uint8_t> noise(size_t n, uint32_t seed, uint8_t mask) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24) & mask;
    return v;
}

// Planes of one size and format, drawn into frame after frame.
struct DrawTarget {
    int width, height;
    PlaneFormat format;
    std::vector<uint8_t> pixels = noise(64000, 1, 255), dac = noise(768, 2, 63);
    std::vector<uint8_t> planes[3];
    Planes out{};

    DrawTarget(int w, int h, PlaneFormat f) : width(w), height(h), format(f) {
        const bool bgr = format == PlaneFormat::bgr0;
        planes[0].resize(size_t(width) * height * (bgr ? 4 : 1));
        planes[1].resize(size_t(width) * height / 4);
        planes[2].resize(size_t(width) * height / 4);
        out = {{planes[0].data(), planes[1].data(), planes[2].data()}, {bgr ? 4 * width : width, width / 2, width / 2}};
    }
    // Draws `frames` frames (a pixel changed each time); the wall and CPU seconds (on every thread) they took.
    std::pair<double, double> draw(int frames) {
        const double cpu = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            pixels[size_t(i) % 64000] ^= 1;
            drawPlanes(pixels.data(), dac.data(), width, height, format, out);
            benchmark::DoNotOptimize(planes[0].data());
        }
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                cpuSeconds(RUSAGE_SELF) - cpu};
    }
};

// The CPU seconds (on every thread: the scaler works in bands) to draw `frames` frames into planes.
double drawCpuSeconds(int width, int height, PlaneFormat format, int frames) {
    return DrawTarget(width, height, format).draw(frames).second;
}

// The demo alone with its sound rendered (as for a capture) and written to a
// WAV file: our own share of every capture but the drawing.
Run demoAlone() {
    static Run run = runTool("--wav " DEMO_BINARY_DIR "/bench-demo.wav");
    return run;
}

void captureWholeDemo(benchmark::State& state, const char* file, const char* options, int width, int height,
                      PlaneFormat format) {
    const std::string path = DEMO_BINARY_DIR "/" + std::string(file);
    const std::string summary = path + ".txt";
    for (auto _ : state) {
        Run demo = demoAlone();
        Run capture = runTool(std::string(options) + " --video " + path + " 2>" + summary);
        if (!demo.ok || !capture.ok) {
            state.SkipWithError("tramotool render failed");
            return;
        }
        // "wrote FILE: N frames, M:SS.S at F fps, ..."
        std::ifstream in(summary);
        std::string line;
        std::getline(in, line);
        long frames = 0;
        double fps = 35043.0 / 500;
        size_t at = line.find(": ");
        if (at != std::string::npos) frames = std::atol(line.c_str() + at + 2);
        size_t rate = line.find(" at ");
        if (rate != std::string::npos) fps = std::atof(line.c_str() + rate + 4);
        const double length = frames / fps;
        // Each stream frame is drawn once (a stream rate above the demo's is not benched).
        const double draw = drawCpuSeconds(width, height, format, int(frames));
        const double ours = demo.cpu + draw;
        struct stat info {};
        stat(path.c_str(), &info);
        state.SetIterationTime(capture.wall);
        state.counters["frames"] = double(frames);
        state.counters["demo_s"] = length;
        state.counters["wall_s"] = capture.wall;
        state.counters["x_realtime"] = length / capture.wall;
        state.counters["cpu_s"] = capture.cpu;
        state.counters["ours_cpu_s"] = ours;
        state.counters["draw_cpu_s"] = draw;
        state.counters["encoder_cpu_s"] = capture.cpu - ours;
        state.counters["MB"] = double(info.st_size) / 1e6;
        std::remove(path.c_str());
        std::remove(summary.c_str());
    }
}

// The whole demo, side by side: the default .mp4, the two upload masters,
// .webm and the lossless .mkv at their defaults; and the smooth scale
// against exact blocks of about the same size, at the .mp4's default
// encoder settings (2880x2160 sharp-bilinear against 3200x2400 in 10x12 blocks).
struct WholeCapture {
    const char* name;
    const char* file;
    const char* options;
    int width, height;
    PlaneFormat format;
};
constexpr WholeCapture WholeCaptures[] = {
    {"Mp4_1600x1200", "bench-capture.mp4", "", 1600, 1200, PlaneFormat::yuv420p},
    {"Upload_2880x2160", "bench-upload.mp4", "--for-upload", 2880, 2160, PlaneFormat::yuv420p},
    {"Upload1080p_1440x1080", "bench-upload-1080p.mp4", "--for-upload-1080p", 1440, 1080, PlaneFormat::yuv420p},
    {"Webm_1600x1200", "bench-capture.webm", "", 1600, 1200, PlaneFormat::yuv420p},
    {"Mkv_320x200", "bench-capture.mkv", "", 320, 200, PlaneFormat::bgr0},
    {"Mp4Smooth_2880x2160", "bench-smooth.mp4", "--scale 2880x2160", 2880, 2160, PlaneFormat::yuv420p},
    {"Mp4Blocks_3200x2400", "bench-blocks.mp4", "--scale 3200x2400", 3200, 2400, PlaneFormat::yuv420p},
};

[[maybe_unused]] const bool registered = [] {
    for (const WholeCapture& c : WholeCaptures)
        benchmark::RegisterBenchmark(
            (std::string("BM_WholeDemo/") + c.name).c_str(),
            [c](benchmark::State& state) { captureWholeDemo(state, c.file, c.options, c.width, c.height, c.format); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    return true;
}();

// One frame into the encoder's planes: the block paths, and the scaler's.
void BM_DrawPlanes(benchmark::State& state) {
    const PlaneFormat format = state.range(2) ? PlaneFormat::bgr0 : PlaneFormat::yuv420p;
    DrawTarget target(int(state.range(0)), int(state.range(1)), format);
    double cpu = 0;
    for (auto _ : state) {
        const auto [wall, used] = target.draw(1);
        state.SetIterationTime(wall);
        cpu += used;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(state.iterations());  // on every thread
}
BENCHMARK(BM_DrawPlanes)
    ->Args({1600, 1200, 0})
    ->Args({320, 200, 1})
    ->Args({1600, 1200, 1})
    ->Args({1920, 1080, 0})
    ->Args({1440, 1080, 0})
    ->Args({2880, 2160, 0})
    ->Args({3200, 2400, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
