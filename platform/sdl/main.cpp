// The demo: no command line; the exit status is 0 at the end and on Escape.
#include <SDL.h>

#include "runtime/startup.h"

int main(int, char**) {
    int status = demo::runDemo();
    SDL_Quit();
    return status;
}
