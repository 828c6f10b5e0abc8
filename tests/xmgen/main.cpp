// xmgen DIR: writes every test module as DIR/NAME.xm and, packed, DIR/NAME.mxm
// (the fuzzers' seed corpus and modules to listen to).
#include <cstdio>
#include <string>

#include "media/image.h"
#include "player/pack.h"
#include "tests/xmgen/xmgen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xmgen DIR\n");
        return 2;
    }
    for (const demo::xmgen::TestModule& t : demo::xmgen::testModules()) {
        std::string base = std::string(argv[1]) + "/" + t.name;
        std::vector<uint8_t> xm = demo::xm::writeXm(t.module);
        demo::mxm::PackResult p = demo::mxm::pack(t.module);
        if (!p || !demo::tools::writeFileAtomic(base + ".xm", xm.data(), xm.size()) ||
            !demo::tools::writeFileAtomic(base + ".mxm", p.bytes.data(), p.bytes.size())) {
            std::fprintf(stderr, "xmgen: cannot write %s\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
