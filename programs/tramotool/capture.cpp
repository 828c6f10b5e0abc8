#include "programs/tramotool/capture.h"

#include <cmath>
#include <cstdio>

#include "hosts/headless/headless.h"
#include "programs/tramotool/command.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

namespace demo::tools {

namespace {

// A rate in frames per second as a fraction with the smallest denominator up
// to 1000 that gives it exactly (70.086 -> 35043/500), else over 1000.
Rational rationalOf(double fps) {
    for (int den = 1; den <= 1000; ++den) {
        double num = std::nearbyint(fps * den);
        if (std::fabs(num / den - fps) <= 1e-12 * fps) return {int(num), den};
    }
    return {int(std::nearbyint(fps * 1000)), 1000};
}

// HZ or N/D (30000/1001), from 1 to 1000 frames per second.
Rational parseRate(const std::string& word) {
    size_t slash = word.find('/');
    Rational r;
    if (slash == std::string::npos) {
        double hz = parseNumber(word, "--video-fps");
        if (!(hz >= 1 && hz <= 1000)) throw UsageError("--video-fps must be from 1 to 1000, not '" + word + "'");
        r = rationalOf(hz);
    } else {
        r.num = int(parseInteger(word.substr(0, slash), "--video-fps numerator", 1, 1000000));
        r.den = int(parseInteger(word.substr(slash + 1), "--video-fps denominator", 1, 1000000));
        if (r.num < r.den || int64_t(r.num) > int64_t(r.den) * 1000)
            throw UsageError("--video-fps must be from 1 to 1000, not '" + word + "'");
    }
    return r;
}

std::string clockText(double seconds) {
    char text[32];
    long tenths = std::lround(seconds * 10);
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

}  // namespace

bool Capture::option(const std::string& word, const std::function<const std::string&()>& value) {
    if (word == "--video") {
        videoPath = value();
        if (videoContainer(videoPath).empty())
            throw UsageError("--video " + videoPath + ": the name must end in .mp4, .mkv or .webm");
    } else if (word == "--scale") {
        std::string error;
        if (!parseScale(value(), scale, error)) throw UsageError(error);
        scaleGiven = true;
    } else if (word == "--crf") {
        crf = int(parseInteger(value(), "--crf", 0, 1000000));  // the container says its own range
    } else if (word == "--for-upload" || word == "--for-upload-1080p") {
        if (!upload.empty() && upload != word)
            throw UsageError("--for-upload and --for-upload-1080p: give one of them");
        upload = word;
    } else if (word == "--preset") {
        preset = value();
        if (preset.empty()) throw UsageError("--preset needs a name");
    } else if (word == "--video-fps") {
        videoFps = parseRate(value());
    } else if (word == "--from-order") {
        fromOrder = int(parseInteger(value(), "--from-order", 0, 255));
    } else if (word == "--to-order") {
        toOrder = int(parseInteger(value(), "--to-order", 0, 255));
    } else {
        return false;
    }
    return true;
}

// The upload masters: H.264 High profile at a level every player takes for
// the size, constant quality 18 at x264's "medium" preset (its "slow" takes
// about six times as long at 2880x2160), 60 frames a second (the frame shown
// at each tick, as --video-fps picks it), AAC at 320 kb/s. Options given
// beside them win.
struct UploadPreset {
    const char* option;
    ScaleSize scale;
    const char* level;
};
constexpr UploadPreset UploadPresets[] = {
    {"--for-upload", {2880, 2160}, "5.2"},
    {"--for-upload-1080p", {1440, 1080}, "4.2"},
};
constexpr int UploadCrf = 18, UploadAudioBitRate = 320000;
constexpr const char* UploadX264Preset = "medium";

void Capture::start(double demoFps, long frames, bool showProgress) {
    if (fromOrder > toOrder) throw UsageError("--from-order must not be after --to-order");
    const UploadPreset* master = nullptr;
    for (const UploadPreset& p : UploadPresets)
        if (upload == p.option) master = &p;
    videoSize = scaleGiven ? scale : ScaleSize{1600, 1200};
    if (master) {
        if (videoPath.empty() || videoContainer(videoPath) != "mp4")
            throw UsageError(std::string(master->option) + " makes an .mp4: give --video FILE.mp4");
        if (!scaleGiven) videoSize = master->scale;
        if (crf < 0) crf = UploadCrf;
        if (preset.empty()) preset = UploadX264Preset;
        if (!videoFps.num) videoFps = {60, 1};
    } else if (!scaleGiven && videoContainer(videoPath) == "mkv") {
        videoSize = {320, 200};  // the lossless archive: the demo's own pixels
    }
    if (videoPath.empty() && (crf >= 0 || !preset.empty() || videoFps.num))
        throw UsageError("--crf, --preset and --video-fps need --video");
    demoRate = rationalOf(demoFps);
    if (!videoFps.num) videoFps = demoRate;
    frameLimit = frames;
    progress = showProgress;
    started = lastShown = std::chrono::steady_clock::now();
    if (videoPath.empty()) return;
    VideoSettings settings;
    settings.path = videoPath;
    settings.width = videoSize.width;
    settings.height = videoSize.height;
    settings.fps = videoFps;
    settings.crf = crf;
    settings.preset = preset;
    if (master) {
        settings.level = master->level;
        settings.audioBitRate = UploadAudioBitRate;
    }
    settings.audioRate = headless::audioRateUsed();
    std::string error;
    video = loadVideoWriter(error);
    if (!video || !video->open(settings, error)) throw UsageError(error);
}

bool Capture::take(long index) {
    lastIndex = index;
    const size_t sound = headless::audioOut().size();
    // The order the music was at when this frame was drawn: the one read
    // after presenting the frame before (the run's first frame: its own).
    const int drawn = orderBefore < 0 ? int(musicOrder) : orderBefore;
    orderBefore = int(musicOrder);
    if (state == Before && drawn >= fromOrder && drawn <= toOrder) {
        state = Inside;
        soundFrom = soundSent = soundSeen;
        fadeIn = index > 0;
    } else if (state == Inside && drawn > toOrder) {
        state = After;
    }
    if (progress && (index & 15) == 0) showProgress();
    if (state != Inside) {
        soundSeen = sound;
        return false;
    }
    ++kept;
    soundTo = sound;
    return true;
}

void Capture::write(std::string& error) {
    const std::vector<int16_t>& sound = headless::audioOut();
    if (video) {
        // Stream frames shown up to the end of this demo frame: ceil(kept * stream rate / demo rate).
        int64_t num = int64_t(kept) * videoFps.num * demoRate.den, den = int64_t(videoFps.den) * demoRate.num;
        long upTo = long((num + den - 1) / den);
        if (!video->frame(headless::video(), headless::dac(), int(upTo - emitted), error)) return;
        emitted = upTo;
        // The last fade's length of sound is held back until the clip's end is known.
        const size_t hold = 2 * fadeFrames();
        if (sound.size() > soundSent + hold && !sendSound(sound, sound.size() - hold, false, error)) return;
    }
    soundSeen = sound.size();
}

size_t Capture::fadeFrames() const { return size_t(headless::audioRateUsed()) * FadeMilliseconds / 1000; }

void Capture::fade(int16_t* samples, size_t from, size_t to, bool atEnd) const {
    // Linear gains of k / n over the first n stereo frames of the clip
    // (0 at its first), and the same backwards over its last n.
    const int64_t n = int64_t(fadeFrames());
    for (size_t at = from & ~size_t(1); at < to; at += 2) {
        int64_t in = int64_t(at - soundFrom) / 2, out = int64_t(soundTo - at) / 2 - 1;
        int64_t k = n;
        if (fadeIn && in < n) k = in;
        if (atEnd && out < k) k = out;
        if (k >= n) continue;
        for (size_t c = 0; c < 2; ++c) samples[at - from + c] = int16_t(samples[at - from + c] * k / n);
    }
}

bool Capture::sendSound(const std::vector<int16_t>& sound, size_t to, bool atEnd, std::string& error) {
    std::vector<int16_t> part(sound.begin() + soundSent, sound.begin() + to);
    fade(part.data(), soundSent, to, atEnd);
    if (!video->sound(part.data(), part.size() / 2, error)) return false;
    soundSent = to;
    return true;
}

void Capture::showProgress() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown < std::chrono::milliseconds(250)) return;
    lastShown = now;
    progressShown = true;
    double seconds = std::chrono::duration<double>(now - started).count();
    double speed = seconds > 0 ? (lastIndex + 1) / seconds : 0;
    // How far along: by the song's position against where the run ends, or by --frames.
    double done = (musicOrder + musicRow / 64.0) / (std::min(toOrder, LastSceneOrder) + 1);
    if (frameLimit > 0) done = std::max(done, double(lastIndex + 1) / frameLimit);
    done = std::clamp(done, 0.0, 1.0);
    std::string left = done > 0.01 ? clockText(seconds * (1 - done) / done) + " left" : "";
    std::fprintf(stderr, "\r\033[Kframe %ld  order %u  %.0f frames/s  %s", lastIndex + 1, unsigned(musicOrder), speed,
                 left.c_str());
    std::fflush(stderr);
}

void Capture::clearProgress() {
    if (progressShown) std::fprintf(stderr, "\r\033[K");
    progressShown = false;
}

void Capture::finish() {
    clearProgress();
    if (kept == 0)
        throw UsageError(toOrder == 255 ? "no frame has an order of " + std::to_string(fromOrder) + " or more"
                                        : "no frame has an order from " + std::to_string(fromOrder) + " to " +
                                              std::to_string(toOrder));
    if (!video) return;
    std::string error;
    if (!sendSound(headless::audioOut(), soundTo, state == After, error) || !video->finish(error))
        throw RunError(error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double length = double(emitted) * videoFps.den / videoFps.num;
    char line[320];
    std::snprintf(
        line, sizeof line, "wrote %s: %ld frames, %s at %.3f fps, %dx%d, %.1f MB, in %.1f s (%.1fx real time)\n",
        videoPath.c_str(), emitted, clockText(length).c_str(), double(videoFps.num) / videoFps.den, videoSize.width,
        videoSize.height, double(video->bytesWritten()) / 1e6, seconds, seconds > 0 ? length / seconds : 0.0);
    std::fputs(line, stderr);
}

RgbImage Capture::picture(const RgbImage& frame) const {
    return scaleGiven ? scaleImage(frame, scale.width, scale.height) : frame;
}

std::vector<int16_t> Capture::clipSound(const std::vector<int16_t>& whole) const {
    size_t to = std::min(soundTo, whole.size()), from = std::min(soundFrom, to);
    std::vector<int16_t> part(whole.begin() + from, whole.begin() + to);
    fade(part.data(), from, to, state == After);
    return part;
}

}  // namespace demo::tools
