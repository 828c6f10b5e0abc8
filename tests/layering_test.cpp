// Which folder may include which. The folders stack in floors: the ground
// (base/ and the host interface, platform/), the engines, the scenes, the
// program (runtime/), the host back-ends (hosts/X/), the shared media code
// (media/), and the programs on top (programs/X/). Include paths cannot stop
// an include that runs the wrong way (every folder is reached from the
// source root), so this reads every #include of the tree, quoted or in angle
// brackets, and checks it against the table, and checks the table against the
// libraries' link lines in CMakeLists.txt.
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

// The unit a file belongs to: its top folder, except under hosts/ and
// programs/, where each back-end and each program is a unit of its own.
std::string unitOf(const std::string& path) {
    size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    std::string top = path.substr(0, slash);
    if (top != "hosts" && top != "programs") return top;
    size_t second = path.find('/', slash + 1);
    return second == std::string::npos ? top : path.substr(0, second);
}

// Everything below the hosts: what a back-end may implement the interface
// with, and what every program may use.
const std::set<std::string> Program = {"assets", "platform", "base",   "palette", "warp",  "render3d",       "content",
                                       "fx",     "scenes",   "player", "runtime", "media", "programs/common"};
std::set<std::string> programWith(std::initializer_list<std::string> more) {
    std::set<std::string> s = Program;
    s.insert(more);
    return s;
}

// Units each unit may include besides itself, floor by floor. The engine rows
// are the link lines of their libraries in CMakeLists.txt (checked below).
// Programs get their rights here by folder, never by a file's name.
const std::map<std::string, std::set<std::string>> Allowed = {
    // ground
    {"assets", {}},
    {"platform", {}},
    {"base", {"platform"}},
    // engines
    {"palette", {"base", "platform"}},
    {"warp", {"base"}},
    {"render3d", {"base", "assets"}},
    {"content", {"base", "assets"}},
    {"fx", {"base", "content", "render3d", "assets"}},
    {"player", {"base", "platform"}},
    // scenes and the program
    {"scenes", {"base", "palette", "warp", "render3d", "content", "fx"}},
    {"runtime", {"base", "palette", "warp", "render3d", "content", "fx", "scenes", "player", "assets", "platform"}},
    // the back-ends see the interface (and the web page's test mode the headless clock)
    {"hosts/headless", {"platform", "base"}},
    {"hosts/sdl", {"platform", "base"}},
    {"hosts/web", {"platform", "base", "hosts/headless"}},
    // the file and media code the programs share: files, pictures, modules
    {"media", {"base", "player", "platform"}},
    // the programs, and the command line they share
    {"programs/common", {}},
    {"programs/demo", programWith({"hosts/sdl"})},
    {"programs/page", programWith({"hosts/web", "hosts/headless"})},
    {"programs/tramotool", programWith({"hosts/headless", "hosts/sdl", "programs/video"})},
    {"programs/video", programWith({})},
    {"programs/embed", programWith({})},
    {"programs/fontc", programWith({})},
    {"programs/meshgen", programWith({})},
    {"programs/picgen", programWith({})},
    {"programs/songc", programWith({})},
};
const std::set<std::string> Engines = {"base", "palette", "warp",   "render3d", "content",
                                       "fx",   "scenes",  "player", "runtime"};

// The files that are a program's entry, by exact path. A main.cpp anywhere
// else is a program hiding in a floor below.
const std::set<std::string> ProgramMains = {"programs/demo/main.cpp", "programs/page/main.cpp",
                                            "programs/tramotool/main.cpp", "tests/xmgen/main.cpp"};

// Units that may include SDL: its back-end, and the demo's main (which ends
// SDL and where SDL may take over the program's entry). tramotool plays
// through hosts/sdl/sdl_sound.h and never sees SDL itself.
const std::set<std::string> SdlUnits = {"hosts/sdl", "programs/demo"};

// The test and bench programs may use anything.
bool unrestricted(const std::string& unit) { return unit == "tests" || unit == "bench" || unit == "fuzz"; }

struct Include {
    std::string file;  // relative to the source root
    int line;
    std::string target;
    bool quoted;
};

struct Tree {
    std::vector<std::string> files;  // every .cpp and .h, relative to the source root
    std::vector<Include> includes;
};

Tree readTree() {
    Tree tree;
    // Every top folder of the tree but the hidden ones and the build folders.
    for (const auto& top : fs::directory_iterator(Root)) {
        std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") || name == "node_modules" ||
            name == "dist" || fs::exists(top.path() / "CMakeCache.txt"))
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
            tree.files.push_back(rel);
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
                tree.includes.push_back({rel, n, text.substr(p + 1, end - p - 1), close == '"'});
            }
        }
    }
    return tree;
}

// Every fault of a tree against the table, one line each naming the file.
std::vector<std::string> layeringFaults(const Tree& tree) {
    std::vector<std::string> faults;
    for (const std::string& file : tree.files) {
        if (fs::path(file).filename() == "main.cpp" && !ProgramMains.contains(file))
            faults.push_back(file + ": a program's main outside the programs' table");
    }
    for (const Include& inc : tree.includes) {
        std::string from = unitOf(inc.file);
        std::string where = inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target;
        // A name that is a path from the source root is one of ours, whichever
        // brackets it is written in (the source root is on the include path,
        // so <scenes/scenes.h> compiles as well as "scenes/scenes.h").
        bool ours = fs::exists(Root / inc.target);
        if (!ours) {
            if (inc.quoted) {
                faults.push_back(where + ": not a path from the source root");
            } else if (inc.target.starts_with("SDL") && !SdlUnits.contains(from) && !unrestricted(from)) {
                faults.push_back(where + ": SDL outside its back-end and the demo's main");
            }
            continue;
        }
        std::string to = unitOf(inc.target);
        if (to == from) continue;
        if (unrestricted(from)) continue;
        if (unrestricted(to)) {
            faults.push_back(where + ": " + from + " depends on a test");
            continue;
        }
        auto row = Allowed.find(from);
        if (row == Allowed.end()) {
            faults.push_back(where + ": folder " + from + " has no row in the table");
        } else if (!row->second.contains(to)) {
            faults.push_back(where + ": " + from + " may not use " + to);
        }
    }
    return faults;
}

std::string listed(const std::vector<std::string>& faults) {
    std::ostringstream list;
    for (const std::string& f : faults) list << "\n  " << f;
    return list.str();
}

TEST(LayeringTest, EveryIncludeRunsTheAllowedWay) {
    Tree tree = readTree();
    ASSERT_GT(tree.includes.size(), 100u) << "no sources found under " << Root;
    std::vector<std::string> faults = layeringFaults(tree);
    EXPECT_TRUE(faults.empty()) << faults.size() << " includes against the layering:" << listed(faults);
}

// Faults planted into a small tree: each is caught, and the clean lines are not.
TEST(LayeringTest, PlantedFaultsAreCaught) {
    Tree tree;
    tree.files = {"warp/grid.cpp", "hosts/sdl/main.cpp", "programs/demo/main.cpp"};
    tree.includes = {
        {"warp/grid.cpp", 3, "scenes/scenes.h", false},             // upward, in angle brackets
        {"warp/grid.cpp", 4, "base/memory.h", false},               // allowed, in angle brackets
        {"player/player.cpp", 5, "media/image.h", true},            // an engine using the programs' code
        {"hosts/sdl/sdl_host.cpp", 6, "runtime/startup.h", true},   // a back-end using the program
        {"media/image.cpp", 7, "tests/support/spheres.h", true},    // shared code using a test
        {"scenes/cutin.cpp", 8, "SDL.h", false},                    // SDL in an engine
        {"programs/tramotool/cmd_module.cpp", 10, "SDL.h", false},  // SDL in a program that plays through the back-end
        {"programs/demo/main.cpp", 9, "hosts/sdl/sdl_host.h", true},
    };
    std::vector<std::string> faults = layeringFaults(tree);
    std::string all = listed(faults);
    EXPECT_EQ(faults.size(), 7u) << all;
    for (const char* needle :
         {"hosts/sdl/main.cpp: a program's main", "warp/grid.cpp:3", "player/player.cpp:5", "hosts/sdl/sdl_host.cpp:6",
          "media/image.cpp:7", "scenes/cutin.cpp:8", "programs/tramotool/cmd_module.cpp:10"})
        EXPECT_NE(all.find(needle), std::string::npos) << needle << " not caught:" << all;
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
