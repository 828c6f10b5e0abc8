// Video capture: the whole demo to .mp4 at 1600x1200 (the defaults) and to
// lossless .mkv at 320x200, through `tramotool render --video`, with the wall
// time, the real-time factor (the demo's length over the wall time) and the
// share of the CPU time that is our own code (the demo itself and the
// frames drawn into the encoder's planes) rather than the encoder's. Also the
// cost of one frame drawn into planes, by path.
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

double childCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

struct Run {
    bool ok;
    double wall, cpu;
};

Run runTool(const std::string& args) {
    double cpu = childCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    bool ok = std::system((Tool + " render " + args).c_str()) == 0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {ok, wall, childCpuSeconds() - cpu};
}

std::vector<uint8_t> noise(size_t n, uint32_t seed, uint8_t mask) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24) & mask;
    return v;
}

// Seconds to draw `frames` frames into planes of this size and format.
double drawSeconds(int width, int height, PlaneFormat format, int frames) {
    std::vector<uint8_t> pixels = noise(64000, 1, 255), dac = noise(768, 2, 63);
    bool bgr = format == PlaneFormat::bgr0;
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(size_t(width) * height * (bgr ? 4 : 1)),
                                      std::vector<uint8_t>(size_t(width) * height / 4),
                                      std::vector<uint8_t>(size_t(width) * height / 4)};
    Planes out{{planes[0].data(), planes[1].data(), planes[2].data()}, {bgr ? 4 * width : width, width / 2, width / 2}};
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        pixels[i % 64000] ^= 1;
        drawPlanes(pixels.data(), dac.data(), width, height, format, out);
        benchmark::DoNotOptimize(planes[0].data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void captureWholeDemo(benchmark::State& state, const char* file, const char* options, int width, int height,
                      PlaneFormat format) {
    const std::string path = DEMO_BINARY_DIR "/" + std::string(file);
    const std::string summary = path + ".txt";
    for (auto _ : state) {
        Run demo = runTool("");  // the demo alone, writing nothing
        Run capture = runTool(std::string(options) + " --video " + path + " 2>" + summary);
        if (!demo.ok || !capture.ok) {
            state.SkipWithError("tramotool render failed");
            return;
        }
        std::ifstream in(summary);
        std::string line;
        std::getline(in, line);
        long frames = 0;
        size_t at = line.find(": ");
        if (at != std::string::npos) frames = std::atol(line.c_str() + at + 2);
        double length = frames * 500.0 / 35043;
        double ours = demo.cpu + drawSeconds(width, height, format, int(frames));
        struct stat info {};
        stat(path.c_str(), &info);
        state.SetIterationTime(capture.wall);
        state.counters["frames"] = double(frames);
        state.counters["demo_s"] = length;
        state.counters["wall_s"] = capture.wall;
        state.counters["x_realtime"] = length / capture.wall;
        state.counters["cpu_s"] = capture.cpu;
        state.counters["our_cpu_share"] = ours / capture.cpu;
        state.counters["MB"] = double(info.st_size) / 1e6;
        std::remove(path.c_str());
    }
}

void BM_WholeDemoToMp4(benchmark::State& state) {
    captureWholeDemo(state, "bench-capture.mp4", "", 1600, 1200, PlaneFormat::yuv420p);
}
BENCHMARK(BM_WholeDemoToMp4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_WholeDemoToMkv320(benchmark::State& state) {
    captureWholeDemo(state, "bench-capture.mkv", "--scale 1", 320, 200, PlaneFormat::bgr0);
}
BENCHMARK(BM_WholeDemoToMkv320)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One frame into the encoder's planes: the block paths, and the scaler's.
void BM_DrawPlanes(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const PlaneFormat format = state.range(2) ? PlaneFormat::bgr0 : PlaneFormat::yuv420p;
    for (auto _ : state) state.SetIterationTime(drawSeconds(width, height, format, 1));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
