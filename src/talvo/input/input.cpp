// Input's start-up, event pump, reset and shut-down, and the quit flag. The
// least pump: quit requests, and window events for the windows.
#include "talvo/input/input.h"

#include <SDL.h>

#include "talvo/core/log.h"
#include "talvo/display/window.h"

namespace {
bool started = false;
bool quitting = false;
}  // namespace

void inp_init() {
    started = true;
    log_info("Input system initialized.");
}

void inp_pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            inp_request_quit();
        else if (event.type == SDL_WINDOWEVENT)
            win_handle_window_event(event.window);
    }
}

// No mouse records nor players yet: nothing refers to a window.
void inp_forget_window(Window*) {}

void inp_reset() { quitting = false; }

void inp_shutdown() {
    if (!started) return;
    started = false;
    log_info("Input system shut down.");
}

void inp_request_quit() {
    quitting = true;
    log_info("Quitting required.");
}

bool inp_is_quitting() { return quitting; }
