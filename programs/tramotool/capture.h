// tramotool render's capture: the options --video, --scale, --crf, --preset,
// --video-fps, --from-order and --to-order, the segment they choose, the
// video file, and progress on a terminal.
//
// The segment starts at the first presented frame whose order (as read after
// presenting it) is at least --from-order, and ends before the first later
// frame whose order is past --to-order. Every output of render holds exactly
// those frames; the sound of a frame is what the clock rendered while it was
// being presented, so the sound of a segment is the sound of its frames.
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
    // the segment (render then writes nothing for it).
    bool take(long index);
    bool pastSegment() const { return state == After; }
    // After take() returned true and render wrote its own files for the frame:
    // the frame and its sound to the video; on failure `error` says why.
    void write(std::string& error);
    // After the run: throws UsageError when the segment holds no frame, then
    // finishes the video and prints the summary line.
    void finish();

    // A PNG frame at the --scale size (320x200 unless --scale was given).
    RgbImage picture(const RgbImage& frame) const;
    // The sound of the segment's frames out of the whole run's.
    std::vector<int16_t> segmentSound(const std::vector<int16_t>& whole) const;

private:
    enum Segment { Before, Inside, After };

    void showProgress();
    void clearProgress();

    std::string videoPath;
    ScaleSize scale;
    bool scaleGiven = false;
    int crf = -1;
    std::string preset;
    Rational videoFps;  // 0/1: the demo's own rate
    int fromOrder = 0, toOrder = 255;

    Segment state = Before;
    Rational demoRate;
    long kept = 0;         // frames inside the segment so far
    long emitted = 0;      // video frames written for them
    long frameLimit = -1;  // --frames, for the progress estimate
    long lastIndex = 0;
    size_t soundFrom = 0, soundTo = 0, soundSeen = 0;  // int16 positions in the whole run's sound
    bool progress = false;
    bool progressShown = false;
    std::chrono::steady_clock::time_point started, lastShown;
    std::unique_ptr<VideoWriter> video;
};

}  // namespace demo::tools
