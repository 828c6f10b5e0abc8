// The yardstick of the frame benches: one plain 64000-byte copy, a frame's
// worth of memory traffic. Compare each frame measurement with it from the
// same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace demo {

inline void BM_Copy64000(benchmark::State& state) {
    std::vector<uint8_t> from(64000, 3), to(64000);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), 64000);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace demo
