#include "platform/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <thread>
#else
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <csignal>

extern char** environ;
#endif

namespace demo::os {

#ifdef _WIN32

namespace {
std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string utf8(const wchar_t* w, int length = -1) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, length, s.data(), n, nullptr, nullptr);
    if (length < 0) s.pop_back();  // the terminating NUL
    return s;
}

// errno for the system's last error, as the C library would set it.
void setErrnoFromSystem() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL: errno = ENOSPC; break;
    default: errno = EIO; break;
    }
}
}  // namespace

void* alignedAllocate(size_t alignment, size_t bytes) { return _aligned_malloc(bytes, alignment); }
void alignedFree(void* block) { _aligned_free(block); }

const char* nullDevice() { return "NUL"; }

bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    setErrnoFromSystem();
    return false;
}

bool makeFolder(const std::string& path) {
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return true;
    setErrnoFromSystem();
    return false;
}

std::string joinPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::string& path) {
    DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string programFolder() {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return "";
    std::string s = utf8(path.c_str(), static_cast<int>(n));
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? "" : s.substr(0, slash + 1);
}

std::string systemPicturesFolder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &path) == S_OK) folder = utf8(path);
    CoTaskMemFree(path);
    return folder;
}

std::vector<std::string> environmentVariables() {
    std::vector<std::string> variables;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return variables;
    // "=C:=C:\..." entries are the shell's per-drive folders, not variables.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1)
        if (*e != L'=') variables.push_back(utf8(e));
    FreeEnvironmentStringsW(block);
    return variables;
}

void writeStderrNow(const char* text) { _write(2, text, static_cast<unsigned>(std::strlen(text))); }
void removeNow(const char* path) { _unlink(path); }

bool stderrIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {
DWORD savedInputMode = 0;
}

RawKeys::RawKeys() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(in, &savedInputMode)) return;
    active_ = SetConsoleMode(in, savedInputMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) != 0;
}

RawKeys::~RawKeys() {
    if (active_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
}

int RawKeys::next() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!active_ || WaitForSingleObject(in, 100) != WAIT_OBJECT_0) return -1;
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &record, 1, &read) || read != 1) return -1;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return -1;
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    return c ? static_cast<int>(c) : -1;
}

namespace {
volatile LONG stopAsked = 0;
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&stopAsked, 1);
    return TRUE;
}
}  // namespace

StopRequests::StopRequests() {
    stopAsked = 0;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
StopRequests::~StopRequests() { SetConsoleCtrlHandler(onConsoleControl, FALSE); }
const char* StopRequests::stopRequest() { return stopAsked ? "Ctrl+C" : nullptr; }
int StopRequests::stopStatus() { return stopAsked ? 130 : 0; }

namespace {
// Without a console, stderr goes into a pipe that a thread reads, keeping
// the last line written.
HANDLE readerDone = nullptr;  // set by the reader at the pipe's end
std::string lastLine;
bool capturing = false;
int stderrFd = -1;  // the descriptor behind stderr while it goes into the pipe

bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}


// Ties `stream` (stdout or stderr) to descriptor `fd`, unbuffered. In a
// window program started without handles the C library's streams are tied
// to no descriptor (-2), which freopen refuses; a stream opened on `fd` is
// copied in their place (the library's streams are plain structures).
void tieStream(std::FILE* stream, int fd) {
    std::FILE* opened = _fdopen(fd, "w");
    if (!opened) return;
    *stream = *opened;
    std::setvbuf(stream, nullptr, _IONBF, 0);
}
}  // namespace

void attachConsole() {
    bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
    if (out && err) return;  // both already go somewhere (a console, a file, a pipe)
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        SetConsoleOutputCP(CP_UTF8);
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) return;
        if (!out) {
            SetStdHandle(STD_OUTPUT_HANDLE, console);
            tieStream(stdout, _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT));
        }
        if (!err) {
            SetStdHandle(STD_ERROR_HANDLE, console);
            tieStream(stderr, _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT));
        }
        return;
    }
    if (err) return;
    int fds[2];
    if (_pipe(fds, 65536, _O_BINARY) != 0) return;
    stderrFd = fds[1];
    tieStream(stderr, stderrFd);
    capturing = true;
    int from = fds[0];
    readerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Detached: a program that exits another way must not wait for it.
    std::thread([from] {
        std::string line;
        char buffer[4096];
        int n;
        while ((n = _read(from, buffer, sizeof buffer)) > 0)
            for (int i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    if (!line.empty()) lastLine = line;
                    line.clear();
                } else if (buffer[i] != '\r' && line.size() < 2000) {
                    line += buffer[i];
                }
            }
        if (!line.empty()) lastLine = line;
        _close(from);
        if (readerDone) SetEvent(readerDone);
    }).detach();
}

int finishConsole(int status, const char* title) {
    if (!capturing) return status;
    capturing = false;
    std::fflush(stderr);
    _close(stderrFd);  // the pipe's only writer: the reader sees its end
    if (readerDone) WaitForSingleObject(readerDone, 2000);
    if (status != 0 && !lastLine.empty())
        MessageBoxW(nullptr, wide(lastLine).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR);
    return status;
}

#else

void* alignedAllocate(size_t alignment, size_t bytes) { return std::aligned_alloc(alignment, bytes); }
void alignedFree(void* block) { std::free(block); }

const char* nullDevice() { return "/dev/null"; }

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string joinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string programFolder() {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string systemPicturesFolder() { return ""; }

std::vector<std::string> environmentVariables() {
    std::vector<std::string> variables;
    for (char** e = environ; e && *e; ++e) variables.push_back(*e);
    return variables;
}

void writeStderrNow(const char* text) { [[maybe_unused]] ssize_t written = ::write(2, text, std::strlen(text)); }
void removeNow(const char* path) { ::unlink(path); }

bool stderrIsTerminal() { return ::isatty(2); }

namespace {
termios savedTerminal{};
}

RawKeys::RawKeys() {
    if (!::isatty(0) || tcgetattr(0, &savedTerminal) != 0) return;
    termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;  // read waits at most 0.1 s
    active_ = tcsetattr(0, TCSANOW, &raw) == 0;
}

RawKeys::~RawKeys() {
    if (active_) tcsetattr(0, TCSANOW, &savedTerminal);
}

int RawKeys::next() {
    unsigned char key = 0;
    return active_ && ::read(0, &key, 1) == 1 ? key : -1;
}

namespace {
volatile std::sig_atomic_t stopSignal = 0;
void onStopSignal(int signal) { stopSignal = signal; }
struct sigaction savedInt {
}, savedTerm{};
}  // namespace

StopRequests::StopRequests() {
    stopSignal = 0;
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, &savedInt);
    sigaction(SIGTERM, &stop, &savedTerm);
}

StopRequests::~StopRequests() {
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
}

const char* StopRequests::stopRequest() {
    if (!stopSignal) return nullptr;
    return stopSignal == SIGINT ? "Ctrl+C" : "SIGTERM";
}

int StopRequests::stopStatus() { return stopSignal ? 128 + stopSignal : 0; }

void attachConsole() {}
int finishConsole(int status, const char*) { return status; }

#endif

}  // namespace demo::os
