// The few things the programs ask of the operating system that POSIX and
// Windows spell differently, in one place so that no engine, back-end or
// program needs its own. Every path is UTF-8 (on Windows the programs run
// with UTF-8 as their code page, so the C library's narrow calls take UTF-8
// too). Functions that can fail return false and leave errno set.
#pragma once
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

namespace demo::os {

// `bytes` of memory aligned to `alignment` (a power of two that divides
// `bytes`), nullptr when there is none; given back with alignedFree.
void* alignedAllocate(size_t alignment, size_t bytes);
void alignedFree(void* block);

// The file that swallows what is written to it: "/dev/null", "NUL".
const char* nullDevice();

// Renames `from` to `to`, replacing a file already named `to` in one step:
// a reader sees the old file or the new one, never neither.
bool replaceFile(const std::string& from, const std::string& to);

// Makes the folder `path` (its parent must exist).
bool makeFolder(const std::string& path);

// `folder` and `name` joined by the system's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// Whether `path` names something / names a folder.
bool exists(const std::string& path);
bool isFolder(const std::string& path);

// The folder holding the running program, ending in its separator; "" when
// the system will not say.
std::string programFolder();

// The user's pictures folder where the system itself names one: Windows'
// Pictures known folder; "" elsewhere (on Linux a convention of the desktops
// names it: media/folders.h).
std::string systemPicturesFolder();

// Every environment variable as "NAME=value".
std::vector<std::string> environmentVariables();

// The signals that interrupt a program from outside: Ctrl+C, a request to
// end and, where the system has one, a hang-up.
#ifdef SIGHUP
inline constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
#else
inline constexpr int InterruptSignals[] = {SIGINT, SIGTERM};
#endif

// For a signal handler (safe to call from one): writes `text` to standard
// error unbuffered / removes the file `path`.
void writeStderrNow(const char* text);
void removeNow(const char* path);

// Whether standard error is a terminal or console (progress lines go there).
bool stderrIsTerminal();

// While one lives, keys typed at the terminal arrive one at a time without
// Enter and without echo (nothing changes when standard input is no terminal).
class RawKeys {
public:
    RawKeys();
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;
    bool active() const { return active_; }
    // The next key typed, waiting up to a tenth of a second; -1 when none.
    int next();

private:
    bool active_ = false;  // the terminal's previous settings are kept in os.cpp
};

// While one lives, Ctrl+C (and SIGTERM on POSIX) is noted instead of ending
// the process: stopRequest() then names what asked, and stopStatus() is the
// exit status a shell reports for it (130 for Ctrl+C, 143 for SIGTERM).
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    static const char* stopRequest();  // nullptr while none came
    static int stopStatus();
};

// A window program's console. On Windows a program started from a console
// (cmd, PowerShell) takes that console for stdout and stderr; one started
// without (a double-click) keeps what it writes to stderr, and finishConsole
// shows its last line in a message box when the program fails. Elsewhere
// both do nothing.
void attachConsole();
int finishConsole(int status, const char* title);

}  // namespace demo::os
