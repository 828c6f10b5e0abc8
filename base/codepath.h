// Fast and plain inner loops. Every engine loop that has a faster form keeps
// its plain form beside it, with identical results, and asks codePath()
// which to run: each takes the fastest of its own forms not above the level
// selected here. The processor is asked once what it can run; the level
// starts at the best it supports, and tests and benchmarks lower it to
// compare every form with the plain one.
#pragma once
#include <atomic>
#include <cstdint>

namespace demo {

enum class CodePath : uint8_t {
    Plain,   // the reference loops, one element at a time, every value checked
    Scalar,  // the fast loops' structure without vector instructions
    Vector,  // vectors of the baseline instruction set: SSE2 on x86-64, NEON
             // on arm64 (where a loop has only SSE2 code, it runs its scalar form)
    Avx2,    // AVX2, where the processor has it
};

// Whether the processor runs AVX2; asked once.
inline bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

inline bool codePathSupported(CodePath path) { return path != CodePath::Avx2 || cpuHasAvx2(); }
inline CodePath bestCodePath() { return cpuHasAvx2() ? CodePath::Avx2 : CodePath::Vector; }

// The level in force (atomic: the mixer reads it on the audio thread).
inline std::atomic<CodePath>& codePathLevel() {
    static std::atomic<CodePath> level{bestCodePath()};
    return level;
}
inline CodePath codePath() { return codePathLevel().load(std::memory_order_relaxed); }

// Sets the level; false (and the level unchanged) when the processor cannot
// run it.
inline bool selectCodePath(CodePath path) {
    if (!codePathSupported(path)) return false;
    codePathLevel().store(path, std::memory_order_relaxed);
    return true;
}

}  // namespace demo
