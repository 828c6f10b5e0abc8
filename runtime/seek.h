// Seeking: any moment of the demo, exactly, and from there on in real time.
//
// The rule. A frame's clock reading is the player's timer that the frame was
// drawn with, counted from the song's start: PIT clocks (1193182 a second),
// 0 for frame 0 (drawn before any reading). On the virtual clock (one
// retrace of seekFrameRate per frame, as the headless back-end runs) frame I
// reads frameReading(I) = clockAt(I - 1) for I >= 1, where clockAt(n) =
// floor(n * 1193182 / seekFrameRate). A seek to time T lands on frame I, the
// first frame whose virtual reading is at or after T: the program's whole
// state (the memory plan, every global the engines, the player and the
// Timeline keep, the DAC) becomes the virtual run's just before it presents
// frame I, frame I is presented (the hash `tramotool render` gives at index
// I), and the demo goes on from there on the host's clock with the sound from
// sample floor(clockAt(I) * rate / 1193182) of the song, the sample the
// virtual run's frame I begins with.
//
// How. Seeking replays the demo on the virtual clock, drawing every frame
// (scenes read earlier frames) but presenting none and mixing the song into
// nothing, from the nearest snapshot at or before the target. A snapshot is
// the whole state at a Timeline step's start (step 0: before the two start-up
// frames); one is kept at every step start a replay passes, and at every one
// a play passes when the play itself runs on the virtual clock
// (seekPlayIsVirtual: tramotool, the tests). Snapshots share the arena pages
// that did not change since step 0 and stay within seekSnapshotBudget; the
// least recently used go first beyond it (step 0 always stays).
//
// Use. Ask with seekTo() (from the host's key handling, between frames, or
// before runDemo for a start point); the jump happens at the start of the
// next frameSync, so the frame being drawn is dropped and frame I is the next
// one shown. The frameObserver sees only shown frames: none of a replay.
// A seek past the demo's end lands on its last frame.
#pragma once
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace demo {

struct SeekTarget {
    enum Kind : uint8_t {
        Time,   // value: PIT clocks since the song's start (below 0 counts as 0)
        Scene,  // value: a Timeline step, 1..19: its first shown frame
        Frame,  // value: a frame index (0 restarts the demo)
    };
    Kind kind = Frame;
    int64_t value = 0;
};

// Parses "SECONDS" (decimals allowed), "M:SS[.s]" or "scene:N" (1..19).
// False with a one-line reason in `error` otherwise.
bool parseSeekTarget(const std::string& text, SeekTarget& target, std::string& error);

// Asks for a jump; a later ask before it happens replaces it. Before runDemo
// it sets where the demo starts (kept for that one run).
void seekTo(SeekTarget target);
inline void seekToSeconds(double seconds) {
    seekTo({SeekTarget::Time, static_cast<int64_t>(seconds * double(host::PitRate))});
}
inline void seekToScene(int step) { seekTo({SeekTarget::Scene, step}); }
inline void seekToFrame(long index) { seekTo({SeekTarget::Frame, index}); }
bool seekPending();

// Settings, before runDemo.
extern double seekFrameRate;         // the virtual clock's retrace rate, Hz (the headless back-end's)
extern bool seekPlayIsVirtual;       // the host's own play is the virtual run: its step starts give snapshots
extern uint64_t seekSnapshotBudget;  // bytes of snapshots kept, at most (default 64 MB)
extern bool seekLoop;                // at the end, start again from frame 0 instead of ending

// The frame on screen. Its index is the virtual run's after a seek and counts
// on by one per frame shown from there (frames shown from 0 without one).
long shownFrame();                  // -1 before the first
uint64_t shownClock();              // its clock reading, PIT clocks since the song's start
int shownScene();                   // the Timeline step that showed it, 0 for the start-up frames
bool seekReplaying();               // a replay runs (nothing is shown)
uint64_t frameReading(long index);  // frame `index`'s reading on the virtual clock
long frameAtTime(uint64_t clock);   // the first frame whose virtual reading is >= clock

// What runs have found out: the first frame of a step (1..19) and the last
// frame of the demo, -1 while no run or replay has got there yet.
long sceneStartFrame(int step);
long lastFrame();

// Figures for the tests and the benchmarks.
struct SeekStats {
    long seeks = 0;              // jumps done
    long replayedFrames = 0;     // frames drawn unseen by the last jump
    int fromStep = 0;            // the snapshot the last jump started from (0..19)
    double lastMs = 0;           // steady time the last jump took, milliseconds
    int snapshots = 0;           // kept now, step 0 included
    uint64_t snapshotBytes = 0;  // their memory now
};
SeekStats seekStats();

// The runtime's own hooks (runDemo, frameSync, the Timeline).
void seekDemoStart();  // after start-up: forgets old snapshots, takes step 0, starts the sound or the start jump
void seekDemoEnd();    // when runDemo returns: a seek asked for after it is the next run's start
void seekStepStart(int step);            // at every step's start
struct SeekJump {};                      // thrown by seekFrameStart to unwind to runDemo
void seekFrameStart();                   // top of frameSync: may throw SeekJump, or end a replay at its landing
int seekRestore();                       // in runDemo after a SeekJump: restores a snapshot, returns its step
void seekVirtualRetrace();               // frameSync's retrace during a replay: the song mixed on to the virtual time
uint64_t seekVirtualNow();               // a replay's clock: clockAt(frames shown so far), as the headless back-end's
void seekFrameShown(int32_t drawnWith);  // frameSync, after presenting: counts the frame drawn with that timer
bool seekAtEnd();  // endOfTimeline: true when a replay ran past the end (it lands on the last frame)

}  // namespace demo
