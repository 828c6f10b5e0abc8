// Video capture: the demo's frames and sound encoded straight into a video
// file through FFmpeg's libraries. The container follows the file name:
//   .mp4   H.264 (libx264, yuv420p, BT.709 limited range) and AAC, +faststart
//   .mkv   FFV1 in RGB (bgr0) and FLAC: lossless, pixel for pixel
//   .webm  VP9 (libvpx, yuv420p, real-time speed 8 by default) and Opus
// A frame of the demo's own 320x200 is tagged with 5:6 pixels (taller than wide), so that it
// is shown at 4:3.
// The lossy picture (.mp4, .webm) up to 1920x1200 is cut into segments of
// 2 s, each starting on a key frame, encoded several at once on encoders of
// their own.
// The file is written under a temporary name and renamed into place only
// when complete, so a failure never leaves a partial file. The same frames
// and sound give the same bytes on every run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace demo::tools {

struct Rational {
    int num = 0, den = 1;
};

struct VideoSettings {
    std::string path;
    int width = 1600, height = 1200;  // the output frame; the 320x200 picture is shown in it at 4:3
    Rational fps{35043, 500};         // frames per second of the stream
    int crf = -1;                     // constant quality (lower is better); -1: the container's default
    std::string preset;               // encoder speed; empty: the container's default
    std::string level;                // H.264: High profile at this level ("5.2"); empty: x264's choice
    int audioBitRate = 0;             // bits per second of lossy sound; 0: the container's default
    uint32_t audioRate = 48000;       // stereo frames per second of the sound
};

// The file name extensions of the containers we write, matched without case.
constexpr const char* VideoExtensions[] = {".mp4", ".mkv", ".webm"};

// The container's name for a file name (".mp4" -> "mp4"), or empty when the
// extension is not one of ours.
std::string videoContainer(const std::string& path);

// The colour of one 8-bit RGB pixel as BT.709 limited-range Y, Cb, Cr:
// 16.16 fixed-point coefficients, rounded to nearest.
void rgbToYuv(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v);

// A frame as the encoder takes it: planes, each with its own stride.
//   yuv420p: Y (width x height), then Cb and Cr (half width x half height,
//            each the rounded mean of the 2x2 pixels' own Cb and Cr)
//   bgr0:    one plane of width x height pixels, 4 bytes each: B, G, R, 0
enum class PlaneFormat { yuv420p, bgr0 };
struct Planes {
    uint8_t* data[3];
    int stride[3];
};

// Draws one 320x200 indexed frame through its 6-bit DAC palette into planes
// of a width x height frame, scaled as scaleImage does. Where the frame is a
// whole multiple of 320x200 the palette is converted once and each pixel
// written as its block directly; elsewhere (or with `general`) the frame goes
// through scaleImage first. The two give the same bytes.
void drawPlanes(const uint8_t* pixels, const uint8_t* dac6, int width, int height, PlaneFormat format,
                const Planes& out, bool general = false);

// The encoder. Made by newVideoWriter in the program that links FFmpeg's
// libraries, or by loadVideoWriter from the module that holds them.
class VideoWriter {
public:
    virtual ~VideoWriter() = default;  // an unfinished file is removed

    // Checks the settings, finds the encoders and opens the temporary file.
    // False with a one-line reason otherwise.
    virtual bool open(const VideoSettings& settings, std::string& error) = 0;
    // One 320x200 indexed frame through its 6-bit DAC palette, shown `count`
    // times in a row (0: not shown, when the stream's rate is lower). Frames
    // and sound are encoded on a thread of the writer's; a failure there is
    // reported by the next call.
    virtual bool frame(const uint8_t* pixels, const uint8_t* dac6, int count, std::string& error) = 0;
    // Interleaved stereo 16-bit sound, `frames` stereo frames.
    virtual bool sound(const int16_t* stereo, size_t frames, std::string& error) = 0;
    // Flushes the encoders, writes the trailer and renames the file into place.
    virtual bool finish(std::string& error) = 0;

    virtual uint64_t bytesWritten() const = 0;  // the finished file's size
};

// The FFmpeg encoder itself (programs/video/video.cpp).
std::unique_ptr<VideoWriter> newVideoWriter();

// The same encoder from tramotool-video.so beside the running program, so
// that FFmpeg's libraries (about 150 shared objects, some 30 ms to load) are
// loaded only for a capture and not by every tramotool command. nullptr and
// a one-line reason when the module is missing or does not load.
std::unique_ptr<VideoWriter> loadVideoWriter(std::string& error);

// The module's entry point, looked up by loadVideoWriter.
extern "C" VideoWriter* demoNewVideoWriter();
#define DEMO_VIDEO_ENTRY "demoNewVideoWriter"

}  // namespace demo::tools
