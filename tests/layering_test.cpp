// Which folder may include which. The engines sit on base/ and the host
// interface; runtime/ is the program on top of them; the back-ends sit
// beside the engines and see only the interface. Include paths cannot stop
// an include that runs the wrong way (every folder is reached from the
// source root), so this reads every #include of the tree and checks it
// against the table, and checks the table against the libraries' link lines
// in CMakeLists.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path Root = DEMO_SOURCE_DIR;

// The unit a file belongs to: its top folder, except under platform/, where
// the interface header, the shared back-end code and each back-end differ.
std::string unitOf(const std::string& path) {
    if (path == "platform/platform.h") return "platform";
    size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    std::string top = path.substr(0, slash);
    if (top != "platform" && top != "tools") return top;
    size_t second = path.find('/', slash + 1);
    if (second == std::string::npos) return top == "platform" ? "platform/common" : top;
    return path.substr(0, second);
}

// Units each unit may include besides itself. The engine rows are the link
// lines of their libraries in CMakeLists.txt (checked below).
const std::map<std::string, std::set<std::string>> Allowed = {
    {"assets", {}},
    {"base", {"platform"}},
    {"palette", {"base", "platform"}},
    {"warp", {"base"}},
    {"render3d", {"base", "assets"}},
    {"content", {"base", "assets"}},
    {"fx", {"base", "content", "render3d", "assets"}},
    {"scenes", {"base", "palette", "warp", "render3d", "content", "fx"}},
    {"player", {"base", "platform"}},
    {"runtime", {"base", "palette", "warp", "render3d", "content", "fx", "scenes", "player", "assets", "platform"}},
    {"platform", {}},
    {"platform/common", {"platform"}},
    {"platform/headless", {"platform", "platform/common"}},
    {"platform/sdl", {"platform", "platform/common"}},
    {"platform/web", {"platform", "platform/common", "platform/headless"}},
    {"tools/common", {"player"}},  // host-side code the programs share: files, pictures, modules
};
const std::set<std::string> Engines = {"base", "palette", "warp",   "render3d", "content",
                                       "fx",   "scenes",  "player", "runtime"};

// A back-end's main.cpp is the program itself: it may reach everything a
// program is made of, the host-side code the programs share included.
const std::set<std::string> ProgramUnits = {
    "assets", "base",   "palette", "warp",     "render3d",        "content",     "fx",
    "scenes", "player", "runtime", "platform", "platform/common", "tools/common"};

// Units whose own rules are not in the table: the tools (but their shared
// code) and the test and bench programs may use anything below them.
bool unrestricted(const std::string& unit) {
    if (unit == "tests" || unit == "bench" || unit == "fuzz") return true;
    return unit.starts_with("tools/") && unit != "tools/common";
}

struct Include {
    std::string file;  // relative to the source root
    int line;
    std::string target;
    bool quoted;
};

std::vector<Include> readIncludes() {
    std::vector<Include> all;
    // Every top folder of the tree but the hidden ones and the build folders.
    for (const auto& top : fs::directory_iterator(Root)) {
        std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") || name == "node_modules" ||
            fs::exists(top.path() / "CMakeCache.txt"))
            continue;
        for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
            const fs::directory_entry& entry = *it;
            std::string leaf = entry.path().filename().string();
            if (entry.is_directory() && (leaf == "node_modules" || leaf.starts_with("."))) {
                it.disable_recursion_pending();
                continue;
            }
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::string rel = fs::relative(entry.path(), Root).generic_string();
            std::ifstream in(entry.path());
            std::string text;
            for (int n = 1; std::getline(in, text); ++n) {
                size_t p = text.find_first_not_of(" \t");
                if (p == std::string::npos || text.compare(p, 1, "#") != 0) continue;
                p = text.find_first_not_of(" \t", p + 1);
                if (p == std::string::npos || text.compare(p, 7, "include") != 0) continue;
                p = text.find_first_of("\"<", p + 7);
                if (p == std::string::npos) continue;
                char close = text[p] == '"' ? '"' : '>';
                size_t end = text.find(close, p + 1);
                if (end == std::string::npos) continue;
                all.push_back({rel, n, text.substr(p + 1, end - p - 1), close == '"'});
            }
        }
    }
    return all;
}

TEST(LayeringTest, EveryIncludeRunsTheAllowedWay) {
    std::vector<Include> includes = readIncludes();
    ASSERT_GT(includes.size(), 100u) << "no sources found under " << Root;
    std::vector<std::string> faults;
    for (const Include& inc : includes) {
        std::string from = unitOf(inc.file);
        std::string where = inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target;
        if (!inc.quoted) {
            // SDL stays in its back-end (and the tools and tests that open it).
            bool sdl = inc.target.starts_with("SDL");
            if (sdl && from != "platform/sdl" && !unrestricted(from))
                faults.push_back(where + ": SDL outside platform/sdl");
            continue;
        }
        // Every quoted include names a file from the source root, so the
        // folder it comes from is the folder in its path.
        if (!fs::exists(Root / inc.target)) {
            faults.push_back(where + ": not a path from the source root");
            continue;
        }
        std::string to = unitOf(inc.target);
        if (to == from || unrestricted(from)) {
            if (from.starts_with("tools/") && (to == "tests" || to == "bench" || to == "fuzz"))
                faults.push_back(where + ": a tool depends on a test");
            continue;
        }
        bool isMain = from.starts_with("platform/") && fs::path(inc.file).filename() == "main.cpp";
        if (isMain && ProgramUnits.contains(to)) continue;
        auto row = Allowed.find(from);
        if (row == Allowed.end()) {
            faults.push_back(where + ": folder " + from + " has no row in the table");
        } else if (!row->second.contains(to)) {
            faults.push_back(where + ": " + from + " may not use " + to);
        }
    }
    std::ostringstream list;
    for (const std::string& f : faults) list << "\n  " << f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " includes against the layering:" << list.str();
}

// The engine rows of the table are the link lines of the engine libraries:
// demo_engine(FOLDER demo_X ...) in CMakeLists.txt.
TEST(LayeringTest, TableMatchesTheLibrariesLinkLines) {
    std::ifstream in(Root / "CMakeLists.txt");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::map<std::string, std::set<std::string>> linked;
    for (size_t p = text.find("\ndemo_engine("); p != std::string::npos; p = text.find("\ndemo_engine(", p + 1)) {
        size_t open = text.find('(', p), close = text.find(')', open);
        std::istringstream words(text.substr(open + 1, close - open - 1));
        std::string folder, lib;
        words >> folder;
        while (words >> lib) {
            ASSERT_TRUE(lib.starts_with("demo_")) << folder << " links " << lib;
            linked[folder].insert(lib.substr(5));
        }
        linked[folder];
    }
    std::set<std::string> folders;
    for (const auto& [folder, libs] : linked) folders.insert(folder);
    EXPECT_EQ(folders, Engines);
    for (const std::string& engine : Engines) EXPECT_EQ(linked[engine], Allowed.at(engine)) << engine;
}

}  // namespace
