#include "platform/host_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os.h"

namespace demo::host {

std::vector<char> environmentWithSoundDefault(const std::vector<std::string>& variables) {
    std::vector<char> block;
    bool hasSound = false;
    for (const std::string& v : variables) {
        if (v.rfind("ULTRASND=", 0) == 0) hasSound = true;
        block.insert(block.end(), v.begin(), v.end());
        block.push_back('\0');
    }
    if (!hasSound) {
        const char def[] = "ULTRASND=240,3,3,5,5";
        block.insert(block.end(), def, def + sizeof def);
    }
    block.push_back('\0');
    return block;
}

QuietStderr::QuietStderr() {
    std::fflush(stderr);
    int null = ::open(os::nullDevice(), O_WRONLY);
    if (null < 0) return;
    saved = ::dup(2);
    ::dup2(null, 2);
    ::close(null);
}

QuietStderr::~QuietStderr() {
    if (saved < 0) return;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
}

uint32_t frameHash(const uint8_t* pixels, const uint8_t* dac6) {
    constexpr uint32_t Prime = 16777619u;
    // Each palette entry's four bytes hashed once per pixel; the state before
    // a pixel varies, so only the bytes themselves are tabled.
    uint8_t colour[256][4];
    for (int i = 0; i < 256; ++i) {
        colour[i][0] = dacTo8(dac6[3 * i]);
        colour[i][1] = dacTo8(dac6[3 * i + 1]);
        colour[i][2] = dacTo8(dac6[3 * i + 2]);
        colour[i][3] = 255;
    }
    uint32_t h = 2166136261u;
    for (int i = 0; i < 64000; ++i) {
        const uint8_t* c = colour[pixels[i]];
        h = (h ^ c[0]) * Prime;
        h = (h ^ c[1]) * Prime;
        h = (h ^ c[2]) * Prime;
        h = (h ^ c[3]) * Prime;
    }
    return h;
}

}  // namespace demo::host
