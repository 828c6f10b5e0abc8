// tramotool render: the whole demo on the virtual clock, with frames, sound
// and a per-frame log written as asked.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "assets/embedded.h"
#include "content/picture.h"
#include "hosts/headless/headless.h"
#include "media/image.h"
#include "media/user_content.h"
#include "media/wav.h"
#include "platform/host_common.h"
#include "platform/os.h"
#include "programs/tramotool/capture.h"
#include "programs/tramotool/command.h"
#include "runtime/clock.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

namespace demo::tools {

namespace {

// State of one run, kept on render's stack and shared with observeFrame through the job pointer.
// The observer gathers into it, and render writes the gathered text out once the demo has ended.
struct RenderJob {
    // -1 sets no limit. 0 is a case of its own: the observer shuts down before it counts or
    // records a frame.
    long frames = -1;  // stop after this many presented frames
    std::string pngDir, wavPath, logPath, hashesPath;
    long every = 1;
    // The index the next frame will get, counted from the start of the whole demo. It equals the
    // number of frames shown only when first is 0; otherwise that number is presented - first.
    long presented = 0;
    long pngsWritten = 0;
    long first = -1;  // index of the first frame shown (--start: where it landed)
    std::string log;
    std::string hashes;  // "index=I hash=HHHHHHHH" lines
    // The first error met while frames are written. Once it is set the run is ended, and render
    // throws it after the hooks are taken down.
    std::string failure;
    bool progress = false;
    Capture capture;  // --video, --scale, the clip and progress
};

// The frame observer takes no arguments, so it finds its run here. The pointer is set just before
// the run and cleared after it, because the job is a local of render.
RenderJob* job = nullptr;

// Interrupted (Ctrl-C, a hang-up, kill) while writing --png frames: one line
// says how many were written and where they are left. The line is made after
// each frame; the handler only writes it, then hands the signal on (to the
// video's, which removes its partial file, or to the default).
char interruptedLine[4200];
// A fixed array, like the line above, because a signal handler must not allocate memory. A zero
// first byte means there is no file to remove.
char pngBeingWritten[4200];  // its partial file, removed when interrupted
using os::InterruptSignals;
constexpr size_t InterruptCount = std::size(InterruptSignals);
// The handlers that stood before ours, in the same order as InterruptSignals, so that one index
// serves both arrays.
void (*handedOn[InterruptCount])(int) = {};

// The earlier handler has to be back in place before the signal is raised again, or this function
// would be entered a second time. An ignored signal is given the default action instead, so that
// the interrupt still ends the program after the line has said so.
void sayWhatWasLeft(int signal) {
    if (pngBeingWritten[0]) os::removeNow(pngBeingWritten);
    if (interruptedLine[0]) os::writeStderrNow(interruptedLine);
    for (size_t i = 0; i < InterruptCount; ++i)
        if (InterruptSignals[i] == signal) std::signal(signal, handedOn[i] == SIG_IGN ? SIG_DFL : handedOn[i]);
    std::raise(signal);
}

// Calls come in pairs, on and then off: off puts back what on saved in handedOn. The buffers are
// emptied first in both cases, so a signal that arrives during the switch finds no stale file name
// or message.
void sayOnInterrupt(bool on) {
    interruptedLine[0] = pngBeingWritten[0] = 0;
    for (size_t i = 0; i < InterruptCount; ++i) {
        if (on) handedOn[i] = std::signal(InterruptSignals[i], sayWhatWasLeft);
        else std::signal(InterruptSignals[i], handedOn[i]);
    }
}

// The user's module and picture, loaded (or refused) before anything is
// written, in place of the embedded ones for one run.
struct UserContent {
    // These own the bytes that SongModule and PictureSource point to, so they must stay unchanged
    // and alive until the run is over.
    std::vector<uint8_t> module, picture;
    UserContent(const std::string& modulePath, const std::string& picturePath, PictureFit fit) {
        std::string error;
        std::vector<std::string> warnings;
        if (!modulePath.empty()) {
            if (!loadModuleFile(modulePath, module, error, warnings)) throw UsageError(error);
            printWarnings("render", modulePath, warnings);
            std::fprintf(stderr, "tramotool render: %s: %s\n", modulePath.c_str(),
                         songPlan(module.data(), static_cast<uint32_t>(module.size())).c_str());
            // Only the address is handed over, not a copy, and the size must change along with it.
            // The embedded module stays in use when no path was given.
            SongModule = module.data();
            SongModuleSize = static_cast<uint32_t>(module.size());
        }
        if (!picturePath.empty()) {
            std::string summary;
            if (!loadPictureFile(picturePath, fit, picture, summary, error)) throw UsageError(error);
            std::fprintf(stderr, "tramotool render: %s: %s\n", picturePath.c_str(), summary.c_str());
            PictureSource = picture.data();
        }
    }
    // The body runs before the member vectors are freed, so the globals point at the embedded data
    // again before the user's bytes go away. This also covers the case where render throws after
    // the object is built.
    ~UserContent() {
        SongModule = EmbeddedModule;
        SongModuleSize = EmbeddedModuleSize;
        PictureSource = PictureData;
    }
};

// Called for each presented frame. The index is settled first, then the clip decides whether the
// frame counts for output, then come PNG, log line, hash and video, and last the test for the end
// of the run.
void observeFrame() {
    RenderJob& j = *job;
    if (j.frames == 0) shutDown();  // --frames 0: nothing is written
    // With --start the first frame seen is not frame 0, so numbering begins at its place in the
    // whole demo. If that is 500, the next frames are 501 and 502, and presented - first still
    // counts from zero.
    if (j.first < 0) j.first = j.presented = shownFrame();
    long index = j.presented++;
    // A frame outside the clip writes nothing, yet it has been counted above and so uses up part
    // of --frames. Once the clip is past, no later frame can matter and the run ends early.
    if (!j.capture.take(index)) {  // outside --from-order/--to-order
        if (j.capture.pastSegment() || (j.frames >= 0 && j.presented - j.first >= j.frames)) shutDown();
        return;
    }
    // The step is measured on the index in the whole demo, not from the first frame shown: with
    // --every 10 and a start at frame 503, the first PNG is frame 510.
    if (!j.pngDir.empty() && index % j.every == 0) {
        char name[32];
        // Six digits is the least width, not a limit, so frame 1234567 gets seven. The leading
        // slash lets the name be appended straight to the folder.
        std::snprintf(name, sizeof name, "/frame-%06ld.png", index);
        RgbImage frame = j.capture.picture(fromIndexed(headless::video(), 320, 200, headless::dac()));
        // Set before the write begins and cleared right after it, so the signal handler removes a
        // partial file only while one is being written.
        std::snprintf(pngBeingWritten, sizeof pngBeingWritten, "%s%s.partial", j.pngDir.c_str(), name);
        if (!writePng(j.pngDir + name, frame) && j.failure.empty())
            j.failure = "cannot write " + j.pngDir + name + ": " + std::strerror(errno);
        pngBeingWritten[0] = 0;
        ++j.pngsWritten;
        // Formatted here, in normal code, because snprintf is not among the functions a signal
        // handler may call. An interrupt before the first PNG therefore prints nothing.
        std::snprintf(interruptedLine, sizeof interruptedLine,
                      "\ntramotool render: interrupted; %ld PNG frames written so far are left in %s\n", j.pngsWritten,
                      j.pngDir.c_str());
    }
    if (!j.logPath.empty()) {
        char line[128];
        std::snprintf(line, sizeof line, "frame=%u ticks=%d step=%d order=%u row=%u scene=%d index=%ld\n", frameCounter,
                      timerTicks, timeStep, musicOrder, musicRow, timelineStep, index);
        j.log += line;
    }
    if (!j.hashesPath.empty()) {
        char line[40];
        // The hash takes in the palette as well as the pixels, so a fade that changes only colours
        // is covered too.
        std::snprintf(line, sizeof line, "index=%ld hash=%08x\n", index,
                      host::frameHash(headless::video(), headless::dac()));
        j.hashes += line;
    }
    // Skipped once a PNG has failed, so the first failure is the one reported.
    if (j.failure.empty()) j.capture.write(j.failure);  // the video frame and its sound; a failure says why
    // presented has already been raised for this frame. With --frames 3 and a first index of 500,
    // frame 502 leaves it at 503, and 503 - 500 = 3 ends the run.
    if (!j.failure.empty() || (j.frames >= 0 && j.presented - j.first >= j.frames)) shutDown();
}

// The order matters: options are parsed, the user's files loaded and the output paths checked
// before the demo starts. After the run the hooks are taken down before any error is thrown, and
// log, hashes and WAV are written last.
int render(const Args& args) {
    RenderJob j;
    headless::Settings settings;
    std::string modulePath, picturePath;
    PictureFit fit = PictureFit::Crop;
    SeekTarget start;
    bool hasStart = false;
    Reader r(args);
    while (r.next()) {
        const std::string& a = r.word();
        // Handed to the capture's option parser below, which can then fetch a value only for an
        // option it knows.
        auto value = [&]() -> const std::string& { return r.value(); };
        if (a == "--fps") {
            const std::string& v = value();
            settings.fps = parseNumber(v, "--fps");
            // Written as a negated range so that a NaN is refused too: its comparisons are false,
            // which makes the whole test true.
            if (!(settings.fps >= 1 && settings.fps <= 1000))
                throw UsageError("--fps must be from 1 to 1000, not '" + v + "'");
        } else if (a == "--frames") j.frames = parseInteger(value(), "--frames", 0, 100000000);
        else if (a == "--png") j.pngDir = value();
        else if (a == "--every") j.every = parseInteger(value(), "--every", 1, 100000000);
        else if (a == "--wav") j.wavPath = value();
        else if (a == "--log") j.logPath = value();
        else if (a == "--hashes") j.hashesPath = value();
        else if (a == "--escape-at") settings.escapeAtFrame = parseInteger(value(), "--escape-at", 0, 100000000);
        else if (a == "--module") modulePath = value();
        else if (a == "--picture") picturePath = value();
        else if (a == "--picture-fit") {
            const std::string& v = value();
            if (!parsePictureFit(v, fit)) throw UsageError("--picture-fit must be crop or pad, not '" + v + "'");
        } else if (a == "--start") {
            std::string error;
            if (!parseSeekTarget(value(), start, error)) throw UsageError("--start: " + error);
            hasStart = true;
        } else if (!j.capture.option(a, value)) throw UsageError("unknown option '" + a + "'");
    }
    if (j.frames == 0 && j.capture.wantsSound()) throw UsageError("--video needs at least one frame");
    // Must stay a named local of this function: its destructor puts the embedded song and picture
    // back when render returns or throws.
    UserContent user(modulePath, picturePath, fit);  // before any output is touched
    if (!j.pngDir.empty()) {
        if (!os::exists(j.pngDir) && !os::makeFolder(j.pngDir))
            throw UsageError("cannot create " + j.pngDir + ": " + std::strerror(errno));
        // The path may exist as a plain file. No system call has failed at this point, so the
        // reason is given as ENOTDIR directly and not taken from errno.
        if (!os::isFolder(j.pngDir)) throw UsageError("cannot write into " + j.pngDir + ": " + std::strerror(ENOTDIR));
        checkWritable(j.pngDir + "/frame-000000.png");
    }
    for (const std::string* path : {&j.wavPath, &j.logPath, &j.hashesPath})
        if (!path->empty()) checkWritable(*path);
    // Sound is made only if a WAV or the video will use it.
    settings.renderAudio = !j.wavPath.empty() || j.capture.wantsSound();
    j.progress = os::stderrIsTerminal();
    headless::configure(settings);
    j.capture.start(settings.fps, j.frames, j.progress);
    // The job must be in place before the observer is, since observeFrame uses the pointer without
    // testing it.
    job = &j;
    frameObserver = observeFrame;
    seekFrameRate = settings.fps;  // seeks replay on this run's own clock
    seekPlayIsVirtual = true;
    // Comes after the two seek settings above, which say how the seek is to replay.
    if (hasStart) seekTo(start);
    // Installed after the capture has started, so that handedOn holds the handlers in force by
    // then and an interrupt is passed on to them.
    if (!j.pngDir.empty()) sayOnInterrupt(true);
    int status = runDemo();
    if (!j.pngDir.empty()) sayOnInterrupt(false);
    frameObserver = nullptr;
    job = nullptr;
    if (!j.failure.empty()) throw RunError(j.failure);  // a frame or the video that could not be written
    if (status != 0) return status;
    if (j.frames != 0) j.capture.finish();  // --frames 0 asks for no frames
    if (!j.logPath.empty()) {
        // The figure is the index after the last frame, not the count of lines: a run that starts
        // at frame 500 and shows three ends with frames=503.
        j.log += "end frames=" + std::to_string(j.presented) + "\n";
        writeOrFail(j.logPath, std::vector<uint8_t>(j.log.begin(), j.log.end()));
    }
    if (!j.hashesPath.empty()) {
        j.hashes += "end frames=" + std::to_string(j.presented) + " status=" + std::to_string(status) + "\n";
        writeOrFail(j.hashesPath, std::vector<uint8_t>(j.hashes.begin(), j.hashes.end()));
    }
    if (!j.wavPath.empty()) {
        std::vector<int16_t> sound = j.capture.clipSound(headless::audioOut());
        // presented stays 0 only when no frame was counted, as with --frames 0; the WAV is then
        // written without samples.
        if (j.presented == 0) sound.clear();  // the sound of no frames
        std::vector<uint8_t> wav = encodeWav(sound, headless::audioRateUsed());
        writeOrFail(j.wavPath, wav);
    }
    return 0;
}

// A raw string, so its line breaks and column spacing are part of the text as it stands.
constexpr const char* RenderHelp = R"(Runs the whole demo on the virtual clock, as fast as it goes, and writes
what is asked. With no option it only runs.

Options:
  --fps HZ              frames presented per second of demo time (default 70.086)
  --frames N            stop after N presented frames
  --png DIR             each presented frame as DIR/frame-NNNNNN.png (320x200)
  --every K             with --png: only every K-th frame
  --wav FILE            the sound of the run (or of the clip) as a WAV file
  --log FILE            one line per presented frame:
                        frame=F ticks=T step=S order=O row=R scene=N index=I
                        (scene= is the Timeline step that presented the frame,
                        1 to 19, or 0 at start-up)
  --hashes FILE         one line per presented frame: index=I hash=HHHHHHHH
  --escape-at N         press Escape from the N-th presented frame (from 0) on
  --video FILE          a video with sound: .mp4 (H.264 and AAC, 1600x1200),
                        .webm (VP9 and Opus, 1600x1200) or .mkv (lossless FFV1
                        and FLAC, the demo's own 320x200 tagged to show at 4:3).
                        Up to 1920x1200 .mp4 and .webm are encoded 2 s at a
                        time on several encoders at once: a key frame every 2 s
  --scale auto|1|WxH    the size of --video and --png frames: auto 1600x1200,
                        1 the demo's own 320x200, or any WxH (4:3 inside, bars)
  --crf N               with --video: the encoder's quality, lower is better:
                        .mp4 0 to 51 (default a constant quantiser of 20),
                        .webm 0 to 63 (default 32)
  --preset NAME         with --video: the encoder's speed: .mp4 ultrafast
                        (default) to placebo; .webm 0 (slowest) to 8 (default,
                        the fastest; 6 to 8 are libvpx's real-time speeds)
  --video-fps HZ|N/D    with --video: the stream's frame rate (default the
                        demo's 70.086); each stream frame is the demo frame
                        shown at its time. --video-fps 60 is the choice for
                        playback on common 60 Hz screens
  --for-upload          with --video FILE.mp4: the upload master, 2880x2160
                        (4:3 inside a 4K frame), --video-fps 60, H.264 High
                        profile level 5.2 at --crf 18 --preset medium, AAC at
                        320 kb/s (options given beside it win)
  --for-upload-1080p    the same at 1440x1080, H.264 High profile level 4.2
  --from-order O        start the outputs at the first frame drawn in order O
                        (its scene's own first frame)
  --to-order O          end them with the last frame drawn in order O; where a
                        clip cuts into the demo its sound fades in and out
                        over 5 ms (never at the demo's own start and end)
  --start TIME|M:SS|scene:N
                        begin at that moment (seconds, minutes:seconds, or the
                        first frame of a scene, 1 to 19): the outputs hold the
                        frames from there, numbered as in the whole run, and
                        their sound
  --module FILE         the song: an XM or a packed module in place of the demo's
  --picture FILE        the picture scenes' picture: a PNG, JPEG or PGM of any
                        size, made grey and fitted to the picture's area
  --picture-fit crop|pad
                        crop (default): fill the area with the middle of the
                        image; pad: all of the image, white around it
)";

Register renderCommand(
    {"render",
     "[--fps HZ] [--frames N] [--png DIR] [--every K] [--wav FILE] [--log FILE] [--hashes FILE] [--escape-at N] "
     "[--video FILE] [--scale auto|1|WxH] [--crf N] [--preset NAME] [--video-fps HZ] [--for-upload[-1080p]] "
     "[--from-order O] [--to-order O] [--start TIME|M:SS|scene:N] [--module FILE] [--picture FILE] "
     "[--picture-fit crop|pad]",
     RenderHelp, render});

}  // namespace
}  // namespace demo::tools
