// The web page's program. index.html runs it at load: it builds the start-up
// data, then waits for the viewer's start (a click or a key, which lets the
// page play sound), and after the end waits the same way to play again. In
// test mode (index.html?test) it runs the whole demo at once on the virtual
// clock and reports every shown frame's hash as `tramotool render --hashes`
// writes it; &stop=N halts once index N is shown and leaves that frame on the
// canvas, 1:1; &t=SECONDS starts there, as `tramotool render --start` does.
// index.html#t=SECONDS and #scene=N start the real-time run there.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "hosts/headless/headless.h"
#include "hosts/web/web_host.h"
#include "platform/host_common.h"
#include "runtime/clock.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

EM_JS(int, demo_web_test_mode, (), { return demoWeb.testMode ? 1 : 0; });
EM_JS(double, demo_web_stop_index, (), { return demoWeb.stopIndex; });
EM_JS(double, demo_web_clock_ms, (), { return performance.now(); });
EM_JS(void, demo_web_ended, (int status, const char* report, double engineMs),
      { demoWeb.end(status, UTF8ToString(report), engineMs); });
// The frame just presented (on screen from the next retrace): its index on
// the virtual clock, its clock reading in seconds, its Timeline step, and
// whether a seek is still to happen.
EM_JS(void, demo_web_shown, (double index, double seconds, int scene, int pending),
      { demoWeb.shownFrame(index, seconds, scene, pending); });

namespace {

constexpr double PitRate = 1193182;
constexpr uint64_t PageSnapshotBudget = 32u << 20;  // bytes of seek snapshots the page keeps
long presented = -1;  // the next shown frame's index in the report, from the first shown on
long stopIndex = -1;
std::string report;  // "index=I hash=HHHHHHHH" lines, then the end line

void observeTestFrame() {
    using namespace demo;
    if (presented < 0) presented = shownFrame();
    long index = presented++;
    char line[40];
    std::snprintf(line, sizeof line, "index=%ld hash=%08x\n", index,
                  host::frameHash(headless::video(), headless::dac()));
    report += line;
    if (index == stopIndex) {
        web::showIndexed(headless::video(), headless::dac());
        shutDown();
    }
}

void observeFrame() {
    using namespace demo;
    demo_web_shown(static_cast<double>(shownFrame()), static_cast<double>(shownClock()) / PitRate, shownScene(),
                   seekPending() ? 1 : 0);
}

}  // namespace

// The page's seek requests (page.js): a time in seconds, a Timeline step
// 1..19, or a frame index (0 restarts). They take effect at the next frame;
// asked before main, they set where the run starts.
extern "C" {
EMSCRIPTEN_KEEPALIVE void demo_page_seek_seconds(double seconds) { demo::seekToSeconds(seconds < 0 ? 0 : seconds); }
EMSCRIPTEN_KEEPALIVE void demo_page_seek_scene(int step) { demo::seekToScene(step); }
EMSCRIPTEN_KEEPALIVE void demo_page_seek_frame(double index) { demo::seekToFrame(static_cast<long>(index)); }
}

int main() {
    using namespace demo;
    bool test = demo_web_test_mode();
    seekSnapshotBudget = PageSnapshotBudget;
    if (test) {
        // The virtual run, as tramotool render runs it: its step starts give snapshots.
        web::startTestMode();
        seekPlayIsVirtual = true;
        stopIndex = static_cast<long>(demo_web_stop_index());
        frameObserver = observeTestFrame;
        double started = demo_web_clock_ms();
        int status = runDemo();
        double engineMs = demo_web_clock_ms() - started;
        frameObserver = nullptr;
        report += "end frames=" + std::to_string(presented) + " status=" + std::to_string(status) + "\n";
        demo_web_ended(status, report.c_str(), engineMs);
        return status;
    }
    // The page plays the demo again and again: each run builds its start-up
    // data at once and then waits in the switch to graphics mode for the
    // viewer's start (or "play again").
    frameObserver = observeFrame;
    for (;;) {
        double started = demo_web_clock_ms();
        int status = runDemo();
        demo_web_ended(status, "", demo_web_clock_ms() - started);
        web::prepareNextRun();
    }
}
