// tramotool's side of video capture: the container check, which needs no
// FFmpeg, and the loading of the encoder module on the first capture.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "programs/video/video.h"

namespace demo::tools {

std::string videoContainer(const std::string& path) {
    for (const char* extension : VideoExtensions) {
        size_t n = std::strlen(extension);
        if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0) return extension + 1;
    }
    return "";
}

std::unique_ptr<VideoWriter> loadVideoWriter(std::string& error) {
    // The running program's own folder is searched first (a build tree, an
    // unpacked archive), then the folder the installed package puts the
    // module in (fixed when tramotool is built). No variable or working
    // folder may put another one in their place.
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        error = std::string("video capture: cannot find this program's folder: ") + std::strerror(errno);
        return nullptr;
    }
    std::string path(self, size_t(n));
    path = path.substr(0, path.rfind('/') + 1) + "tramotool-video.so";
    void* module = nullptr;
#ifdef DEMO_VIDEO_MODULE_DIR
    if (access(path.c_str(), F_OK) != 0) path = DEMO_VIDEO_MODULE_DIR "/tramotool-video.so";
#endif
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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

}  // namespace demo::tools
