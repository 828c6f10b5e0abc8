// Arbitrary bytes as an XM file: readXm refuses or parses without reading
// outside them; a parsed module packs, and the packed module passes the
// player's own check and unpacks again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/format.h"
#include "player/pack.h"
#include "player/xm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace demo;
    if (size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    xm::ReadResult r = xm::readXm(bytes);
    if (!r) return 0;
    mxm::PackResult p = mxm::pack(*r.module);
    if (!p) return 0;
    if (!mxm::validate(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()))) std::abort();
    mxm::UnpackResult u = mxm::unpack(p.bytes.data(), p.bytes.size());
    if (!u) std::abort();
    std::vector<uint8_t> again = xm::writeXm(*u.module);
    if (!xm::readXm(again)) std::abort();
    return 0;
}
