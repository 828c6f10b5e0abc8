// The web page's program. index.html runs it at load: it builds the start-up
// data, then waits for the viewer's start (a click or a key, which lets the
// page play sound), and after the end waits the same way to play again. In
// test mode (index.html?test) it runs the whole demo at once on the virtual
// clock and reports every shown frame's hash as `tramotool render --hashes`
// writes it; &stop=N halts once index N is shown and leaves that frame on the
// canvas, 1:1.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "hosts/headless/headless.h"
#include "hosts/web/web_host.h"
#include "platform/host_common.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

EM_JS(int, demo_web_test_mode, (), { return demoWeb.testMode ? 1 : 0; });
EM_JS(double, demo_web_stop_index, (), { return demoWeb.stopIndex; });
EM_JS(double, demo_web_clock_ms, (), { return performance.now(); });
EM_JS(void, demo_web_ended, (int status, const char* report, double engineMs),
      { demoWeb.end(status, UTF8ToString(report), engineMs); });

namespace {

long presented = 0;
long stopIndex = -1;
std::string report;  // "index=I hash=HHHHHHHH" lines, then the end line

void observeFrame() {
    using namespace demo;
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

}  // namespace

int main() {
    using namespace demo;
    bool test = demo_web_test_mode();
    if (test) {
        web::startTestMode();
        stopIndex = static_cast<long>(demo_web_stop_index());
        frameObserver = observeFrame;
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
    for (;;) {
        double started = demo_web_clock_ms();
        int status = runDemo();
        demo_web_ended(status, "", demo_web_clock_ms() - started);
        web::prepareNextRun();
    }
}
