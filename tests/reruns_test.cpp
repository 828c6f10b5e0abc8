// Many runs in one process, as tramotool and the tests rerun the demo: every
// run shows the same frames and plays the same sound as the stored whole
// run, and resident memory stays flat after the first run. DEMO_RERUNS sets
// the number of runs (default 4; 100 by hand).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "platform/host_common.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

namespace demo {
namespace {

std::vector<uint32_t> hashes;
void record() { hashes.push_back(host::frameHash(headless::video(), headless::dac())); }

// Resident memory now, in kilobytes.
long residentKb() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

uint64_t fnv(const std::vector<int16_t>& samples) {
    uint64_t h = 1469598103934665603u;
    for (int16_t s : samples) h = (h ^ static_cast<uint16_t>(s)) * 1099511628211u;
    return h;
}

TEST(Reruns, EveryRunIsTheStoredRunAndMemoryStaysFlat) {
    const char* env = std::getenv("DEMO_RERUNS");
    int runs = env ? std::atoi(env) : 4;
    ASSERT_GE(runs, 2);
    // The stored whole run: one "index=I hash=H" line per frame.
    std::vector<uint32_t> stored;
    std::ifstream in(DEMO_SOURCE_DIR "/tests/whole_run.hashes");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "index=") == 0)
            stored.push_back(std::stoul(line.substr(line.find("hash=") + 5), nullptr, 16));
    ASSERT_GT(stored.size(), 9000u);

    uint64_t firstSound = 0;
    long afterSecond = 0, highest = 0;
    for (int run = 0; run < runs; ++run) {
        headless::Settings settings;
        settings.renderAudio = true;
        headless::configure(settings);
        hashes.clear();
        frameObserver = record;
        ASSERT_EQ(runDemo(), 0) << "run " << run;
        frameObserver = nullptr;
        ASSERT_EQ(hashes, stored) << "run " << run << " shows other frames";
        uint64_t sound = fnv(headless::audioOut());
        if (run == 0) firstSound = sound;
        ASSERT_EQ(sound, firstSound) << "run " << run << " plays other sound";
        long kb = residentKb();
        if (run == 1) afterSecond = kb;
        if (kb > highest) highest = kb;
        std::printf("run %d: resident %ld kB\n", run + 1, kb);
    }
    // Flat: no later run holds more than 1 MB over the second one.
    EXPECT_LT(highest - afterSecond, 1024)
        << "resident memory grew from " << afterSecond << " kB to " << highest << " kB over " << runs << " runs";
}

}  // namespace
}  // namespace demo
