// The entry point of tramotool-video.so, the encoder with FFmpeg's libraries
// behind it, which tramotool loads only when it captures a video.
#include "programs/video/video.h"

extern "C" __attribute__((visibility("default"))) demo::tools::VideoWriter* demoNewVideoWriter() {
    return demo::tools::newVideoWriter().release();
}
