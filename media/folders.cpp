/*
 * Finds an existing folder for pictures by trying sources in order: the system's own answer, the
 * environment, then the desktop's user-dirs.dirs file. Each candidate is checked on disk before it
 * is returned, and the current folder is the last resort.
 */
#include "media/folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os.h"

namespace demo::tools {

std::string userDirsValue(const std::string& text, const std::string& key, const std::string& home) {
    std::istringstream lines(text);
    std::string line, found;
    while (std::getline(lines, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] == '#') continue;
        // The second test rejects longer names that merely begin with the key. Its position is
        // always within the line, because the first test matched the whole key; compare would
        // throw past the end.
        if (line.compare(at, key.size(), key) != 0 || line.compare(at + key.size(), 2, "=\"") != 0) continue;
        std::string value;
        size_t i = at + key.size() + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        if (i == line.size()) continue;  // no closing quote
        // With home "/home/user", "$HOME/Pictures" becomes "/home/user/Pictures", while "$HOMES/x"
        // is refused because a slash or the end must follow.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            found = home + value.substr(5);
        } else if (!value.empty() && value[0] == '/') {
            found = value;
        }  // else neither form: ignored, as the convention says
    }
    return found;  // the last line naming the key wins
}

namespace {
bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

std::string picturesFolder() {
    // Windows names the folder itself.
    std::string system = os::systemPicturesFolder();
    if (!system.empty()) return isFolder(system) ? system : ".";
    std::string named = environment("XDG_PICTURES_DIR");
    if (isFolder(named)) return named;
    std::string home = environment("HOME");
    std::string config = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset. Without HOME either, config stays empty and no
    // file is tried.
    if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs");
        std::stringstream text;
        // A file that did not open leaves the text empty, so the lookup gives "" and isFolder
        // refuses it.
        text << file.rdbuf();
        std::string dir = userDirsValue(text.str(), "XDG_PICTURES_DIR", home);
        if (isFolder(dir)) return dir;
    }
    return ".";
}

}  // namespace demo::tools
