// tramotool's command table. Each command file registers its commands and
// dump assets with the registrars below; main dispatches on the first word.
// A command reports bad input by throwing UsageError: tramotool prints one
// line and exits with status 2. WrongUsage (wrong words, too many or too
// few) prints the command's usage line from the table, so the usage line,
// the error and --help always agree.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/common/options.h"

namespace demo::tools {

using options::UsageError;

using Args = std::vector<std::string>;  // the words after the command name

// `usage` is the synopsis after "tramotool NAME"; `help` the full text that
// `tramotool NAME --help` prints after it: what the command does, then one
// line per option. -h and --help are answered by main, never by `run`.
struct Command {
    const char* name;
    const char* usage;
    const char* help;
    int (*run)(const Args& args);
};

struct WrongUsage : UsageError {
    WrongUsage() : UsageError("wrong usage") {}
};

// Good input that cannot be carried out on this machine (a sound device
// that will not open, an output that cannot be written mid-run: a full
// disk): one line, exit status 1, as the demo without a display.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A start-up asset for `tramotool dump NAME FILE [--png]`. `bytes` runs after
// start-up has built everything; `png`, when set, makes the viewable picture.
struct DumpAsset {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    bool (*png)(const std::string& path);
};

// The tables list commands and assets in the order of their source files
// and lines, whatever order the system runs the files' initialisers in.
// (__builtin_FILE and __builtin_LINE, not std::source_location, which
// clang 14's sanitizer and fuzzer builds cannot compile with libstdc++ 12.)
struct Register {
    explicit Register(const Command& c, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
    explicit Register(const DumpAsset& a, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
};

const std::vector<Command>& commands();
const std::vector<DumpAsset>& dumpAssets();

// Helpers for parsing (programs/common/options.h).
using options::parseInteger;
using options::parseNumber;
using options::Reader;
void writeOrFail(const std::string& path, const std::vector<uint8_t>& bytes);
// Throws for `path` that could not be written, by errno: the path's own fault
// (no such folder, not allowed, a folder) is the user's (UsageError), any
// other (a full disk, a failing device) a RunError.
[[noreturn]] void throwWriteFailure(const std::string& path);
// Warnings about the user's file `path`, one line each:
// "tramotool COMMAND: PATH: warning: WHAT".
void printWarnings(const char* command, const std::string& path, const std::vector<std::string>& warnings);
// Fails now, with the reason, where writing `path` later would fail: its
// folder missing or not writable, or the path itself a folder. Leaves nothing.
void checkWritable(const std::string& path);

// Builds every start-up asset on the headless back-end (no display, no music).
void buildAssetsHeadless();

}  // namespace demo::tools
