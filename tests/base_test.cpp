// The code-path level shared by every engine with fast and plain loops (the
// comparisons of each fast loop with its plain one are in that engine's test).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/codepath.h"

namespace demo {
namespace {

TEST(CodePathTest, StartsAtTheBestAndRefusesWhatTheProcessorCannotRun) {
    const CodePath best = codePath();
    EXPECT_EQ(best, bestCodePath());
#if defined(__x86_64__) && defined(__linux__)
    // What the kernel says this processor runs (and lets programs use).
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    bool kernelSaysAvx2 = false;
    while (std::getline(cpuinfo, line))
        if (line.starts_with("flags")) {
            std::istringstream flags(line.substr(line.find(':') + 1));
            for (std::string flag; flags >> flag;) kernelSaysAvx2 = kernelSaysAvx2 || flag == "avx2";
            break;
        }
    EXPECT_EQ(cpuHasAvx2(), kernelSaysAvx2);
#endif
    for (CodePath p : {CodePath::Plain, CodePath::Scalar, CodePath::Vector}) {
        EXPECT_TRUE(selectCodePath(p));
        EXPECT_EQ(codePath(), p);
    }
    // Without AVX2 the request is refused and the level stays.
    EXPECT_EQ(selectCodePath(CodePath::Avx2), cpuHasAvx2());
    EXPECT_EQ(codePath(), cpuHasAvx2() ? CodePath::Avx2 : CodePath::Vector);
    EXPECT_TRUE(selectCodePath(best));
}

}  // namespace
}  // namespace demo
