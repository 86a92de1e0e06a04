// The audio device and its mixer arrive with the audio subsystem; until then
// starting and stopping only announce themselves.
#include "talvo/audio/audio.h"

#include "talvo/core/log.h"

namespace {
bool started = false;
}

void aud_init(double, double) {
    started = true;
    log_info("Audio system initialized.");
}

void aud_stop_all() {}

void aud_shutdown() {
    if (!started) return;
    started = false;
    log_info("Audio system shut down.");
}
