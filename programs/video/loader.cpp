// tramotool's side of video capture: the container check, which needs no
// FFmpeg, and the loading of the encoder module on the first capture.
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "platform/os.h"
#include "programs/video/video.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace demo::tools {

std::string videoContainer(const std::string& path) {
    for (const char* extension : VideoExtensions) {
        size_t n = std::strlen(extension);
        if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0) return extension + 1;
    }
    return "";
}

#ifdef _WIN32
// The Windows build carries no FFmpeg (its libraries are neither in Debian's
// mingw-w64 nor small): every other output of render works there.
std::unique_ptr<VideoWriter> loadVideoWriter(std::string& error) {
    error =
        "video capture is not available in the Windows build (it needs FFmpeg's libraries; use the Linux "
        "build, or --png and --wav)";
    return nullptr;
}
#else
std::unique_ptr<VideoWriter> loadVideoWriter(std::string& error) {
    // The running program's own folder is searched first (a build tree, an
    // unpacked archive), then the folder the installed package puts the
    // module in (fixed when tramotool is built). No variable or working
    // folder may put another one in their place.
    std::string folder = os::programFolder();
    if (folder.empty()) {
        error = std::string("video capture: cannot find this program's folder: ") + std::strerror(errno);
        return nullptr;
    }
    std::string path = folder + "tramotool-video.so";
#ifdef DEMO_VIDEO_MODULE_DIR
    if (!os::exists(path)) path = DEMO_VIDEO_MODULE_DIR "/tramotool-video.so";
#endif
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = "video capture is not available: " + std::string(why ? why : path.c_str());
        return nullptr;
    }
    // The module stays loaded to the end: the writer's code lives in it.
    auto entry = reinterpret_cast<VideoWriter* (*)()>(dlsym(module, DEMO_VIDEO_ENTRY));
    if (!entry) {
        error = "video capture is not available: " + path + " has no " DEMO_VIDEO_ENTRY;
        return nullptr;
    }
    return std::unique_ptr<VideoWriter>(entry());
}
#endif

}  // namespace demo::tools
