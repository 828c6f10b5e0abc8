// tramotool: the demo and its engines without a window. Deterministic,
// exit 0 on success, one line and exit 2 on bad input, 1 on an output it
// cannot write.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/headless/headless.h"
#include "media/image.h"
#include "platform/os.h"
#include "programs/tramotool/command.h"
#include "runtime/startup.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

namespace demo::tools {

namespace {
// Each entry with where it was registered, put in source order on first use.
template <typename Entry>
struct Table {
    // The key is "file:line" with the line padded, so plain string order is source order; entries
    // holds the same items without their keys.
    std::vector<std::pair<std::string, Entry>> registered;
    std::vector<Entry> entries;
    void add(const Entry& e, const char* file, unsigned line) {
        char at[16];
        std::snprintf(at, sizeof at, ":%08u", line);
        registered.emplace_back(std::string(file) + at, e);
    }
    const std::vector<Entry>& sorted() {
        // Entries are only ever appended to registered, so differing sizes mean something was
        // added since the last sort; otherwise the earlier result is returned as it stands.
        if (entries.size() != registered.size()) {
            std::stable_sort(registered.begin(), registered.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // A rebuild invalidates iterators and element references from an earlier call, so
            // nothing may register while a caller loops over the list.
            entries.clear();
            for (const auto& r : registered) entries.push_back(r.second);
        }
        return entries;
    }
};
Table<Command>& commandTable() {
    // A local static is built on the first call, so a registrar running in another file's static
    // initialiser finds a constructed table whatever the initialisation order.
    static Table<Command> table;
    return table;
}
Table<DumpAsset>& assetTable() {
    static Table<DumpAsset> table;
    return table;
}
}  // namespace

Register::Register(const Command& c, const char* file, unsigned line) { commandTable().add(c, file, line); }
Register::Register(const DumpAsset& a, const char* file, unsigned line) { assetTable().add(a, file, line); }
const std::vector<Command>& commands() { return commandTable().sorted(); }
const std::vector<DumpAsset>& dumpAssets() { return assetTable().sorted(); }

void writeOrFail(const std::string& path, const std::vector<uint8_t>& bytes) {
    // throwWriteFailure reads errno, so no other call may come between the failed write and it.
    if (!writeFileAtomic(path, bytes.data(), bytes.size())) throwWriteFailure(path);
}

void throwWriteFailure(const std::string& path) {
    // Saved first, because building the message allocates and may change errno.
    int e = errno;
    std::string line = "cannot write " + path + ": " + std::strerror(e);
    // For example, ENOENT ends in exit status 2, while ENOSPC falls through to RunError and status
    // 1.
    if (e == ENOENT || e == ENOTDIR || e == EACCES || e == EPERM || e == EISDIR || e == EROFS) throw UsageError(line);
    throw RunError(line);
}

void checkWritable(const std::string& path) {
    // Checked separately because the probe is a sibling: for a folder "out", creating
    // "out.partial" could succeed.
    if (os::isFolder(path)) throw UsageError("cannot write " + path + ": " + std::strerror(EISDIR));
    // The same temporary name writeFileAtomic uses, made and removed again.
    std::string probe = path + ".partial";
    // With O_EXCL a descriptor means this call created the file, so the unlink below cannot remove
    // one that was already there. An existing probe file (EEXIST) passes the check and is left
    // alone.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) throw UsageError("cannot write " + path + ": " + std::strerror(errno));
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
    }
}

void printWarnings(const char* command, const std::string& path, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        std::fprintf(stderr, "tramotool %s: %s: warning: %s\n", command, path.c_str(), w.c_str());
}

void buildAssetsHeadless() {
    headless::configure({});
    if (!buildStartupData()) throw UsageError("not enough memory for the start-up data");
}

}  // namespace demo::tools

namespace {

bool isHelp(const char* word) { return !std::strcmp(word, "-h") || !std::strcmp(word, "--help"); }

void printUsage(std::FILE* to) {
    using namespace demo::tools;
    std::fprintf(to, "usage: tramotool COMMAND [OPTIONS]\n       tramotool -h | --help | --version\n\n");
    std::fprintf(to, "The demo and its engines without a window. Commands:\n");
    for (const Command& c : commands()) std::fprintf(to, "  tramotool %s %s\n", c.name, c.usage);
    std::fprintf(to,
                 "\n'tramotool COMMAND --help' shows a command's options. Options take their value\n"
                 "as '--name value' or '--name=value'; '--' ends the options.\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace demo::tools;
    if (argc < 2) {
        std::fprintf(stderr, "tramotool: no command given (try tramotool --help)\n");
        return 2;
    }
    if (isHelp(argv[1]) || !std::strcmp(argv[1], "help")) {
        printUsage(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("tramotool %s\n", DEMO_VERSION);
        return 0;
    }
    for (const Command& c : commands()) {
        // Names must match exactly, and every path after a match returns, so of two commands with
        // one name the first in source order runs.
        if (std::strcmp(c.name, argv[1]) != 0) continue;
        // -h or --help anywhere among the options (before "--") asks for help.
        for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
            // The scan doesn't know which options take values, so a "--help" meant as a value also
            // prints the help; after "--" it reaches the command as a plain word.
            if (!isHelp(argv[i])) continue;
            // No newline is added after the help text, so each command's text must end with its
            // own.
            std::printf("usage: tramotool %s %s\n\n%s", c.name, c.usage, c.help);
            return 0;
        }
        // Handlers are tried in order, so the specific types must stay above std::exception; below
        // it, RunError would exit with 2 instead of 1.
        try {
            return c.run(Args(argv + 2, argv + argc));
        } catch (const WrongUsage&) {
            std::fprintf(stderr, "tramotool %s: usage: tramotool %s %s (see tramotool %s --help)\n", c.name, c.name,
                         c.usage, c.name);
            return 2;
        } catch (const RunError& e) {
            std::fprintf(stderr, "tramotool %s: %s\n", c.name, e.what());
            return 1;
        } catch (const std::exception& e) {
            // Also takes standard exceptions with no handler of their own, such as std::bad_alloc.
            std::fprintf(stderr, "tramotool %s: %s\n", c.name, e.what());
            return 2;
        }
    }
    std::fprintf(stderr, "tramotool: unknown command '%s' (try tramotool --help)\n", argv[1]);
    return 2;
}
