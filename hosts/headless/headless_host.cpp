// platform.h on the headless back-end alone: tramotool and the tests.
#include "hosts/headless/headless.h"
#include "platform/platform.h"

namespace demo::host {

void* allocate(uint32_t bytes) { return headless::allocate(bytes); }
uint8_t* arenaBase() { return headless::arenaBase(); }
void setMode(int mode) { headless::setMode(mode); }
uint8_t* videoMemory() { return headless::videoMemory(); }
void waitRetrace() { headless::waitRetrace(); }
void dacWriteIndex(uint8_t index) { headless::dacWriteIndex(index); }
void dacWriteData(uint8_t value) { headless::dacWriteData(value); }
void dacSave(uint8_t* state) { headless::dacSave(state); }
void dacRestore(const uint8_t* state) { headless::dacRestore(state); }
uint8_t keyboardData() { return headless::keyboardData(); }
const char* environmentBlock() { return headless::environmentBlock(); }
void terminate(int status) { headless::terminate(status); }
void audioOpen(AudioSource source) { headless::audioOpen(source); }
void audioClose() { headless::audioClose(); }
uint32_t audioRate() { return headless::audioRate(); }
uint64_t audioClock() { return headless::audioClock(); }
void audioHold() { headless::audioHold(); }
void audioResume(uint64_t clock) { headless::audioResume(clock); }

}  // namespace demo::host
