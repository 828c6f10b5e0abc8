#include "platform/host_common.h"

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

}  // namespace demo::host
