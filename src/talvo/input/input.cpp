// Input's start-up, event pump, reset and shut-down, and the quit flag.
#include "talvo/input/input.h"

#include <SDL.h>

#include "talvo/core/log.h"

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
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) inp_request_quit();
}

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
