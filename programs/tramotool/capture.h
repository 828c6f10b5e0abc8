// tramotool render's capture: the options --video, --scale, --crf, --preset,
// --video-fps, --from-order and --to-order, the clip they choose, the
// video file, and progress on a terminal.
//
// The clip is the frames drawn while the music was in --from-order to
// --to-order: it starts with the first frame drawn after the music reached
// its first order (that scene's own first frame) and ends with the last one
// drawn before the music left its last order. Every output of render holds
// exactly those frames; the sound of a frame is what the clock rendered while
// it was being presented, so the sound of a clip is the sound of its
// frames. Where the clip cuts into the demo its sound fades in (and out)
// over 5 ms, so a clip does not click; the demo's own start and end are left
// as they are.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/scale.h"
#include "programs/video/video.h"

namespace demo::tools {

class Capture {
public:
    ~Capture() { clearProgress(); }
    // Takes option `word` if it is one of ours, reading its value through
    // `value`; throws UsageError on a bad value.
    bool option(const std::string& word, const std::function<const std::string&()>& value);
    bool wantsSound() const { return !videoPath.empty(); }

    // Before the run: opens the video file (throws UsageError).
    void start(double demoFps, long frameLimit, bool progress);
    // Each presented frame, index counted from 0: false when it lies outside
    // the clip (render then writes nothing for it).
    bool take(long index);
    bool pastSegment() const { return state == After; }
    // After take() returned true and render wrote its own files for the frame:
    // the frame and its sound to the video; on failure `error` says why.
    void write(std::string& error);
    // After the run: throws UsageError when the clip holds no frame, then
    // finishes the video and prints the summary line.
    void finish();

    // A PNG frame at the --scale size (320x200 unless --scale was given).
    RgbImage picture(const RgbImage& frame) const;
    // The sound of the clip's frames out of the whole run's.
    std::vector<int16_t> clipSound(const std::vector<int16_t>& whole) const;

private:
    enum Segment { Before, Inside, After };

    static constexpr int FadeMilliseconds = 5;
    size_t fadeFrames() const;  // stereo frames of a fade
    // Applies the fades to whole-run int16 positions [from, to) held in `samples`; `atEnd`: the clip ended
    // before the demo did, so it fades out too.
    void fade(int16_t* samples, size_t from, size_t to, bool atEnd) const;
    // The sound from soundSent up to `to` (whole-run int16 position) to the video, faded.
    bool sendSound(const std::vector<int16_t>& sound, size_t to, bool atEnd, std::string& error);
    void showProgress();
    void clearProgress();

    std::string videoPath;
    ScaleSize scale;
    bool scaleGiven = false;
    ScaleSize videoSize;  // the video's frame: --scale, else the container's or the preset's
    int crf = -1;
    std::string preset;
    std::string upload;  // --for-upload or --for-upload-1080p, if given
    Rational videoFps;   // 0/1: the demo's own rate
    int fromOrder = 0, toOrder = 255;

    Segment state = Before;
    Rational demoRate;
    long kept = 0;         // frames inside the clip so far
    long emitted = 0;      // video frames written for them
    long frameLimit = -1;  // --frames, for the progress estimate
    long lastIndex = 0;
    size_t soundFrom = 0, soundTo = 0, soundSeen = 0;  // int16 positions in the whole run's sound
    size_t soundSent = 0;                              // the video's sound so far, up to here
    int orderBefore = -1;                              // the order read after the frame before; -1 before the first
    bool fadeIn = false;                               // the clip starts after the demo's start
    bool progress = false;
    bool progressShown = false;
    std::chrono::steady_clock::time_point started, lastShown;
    std::unique_ptr<VideoWriter> video;
};

}  // namespace demo::tools
