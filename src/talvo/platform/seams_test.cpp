/*
 * Answers the seams from state that tests set, and falls back to SDL's clock and the plat_
 * functions while nothing is faked. The fake clock and the fake input are switched separately, and
 * each switch also resets what it governs, so a test turns one on first and then gives it time,
 * keys or focus. The clock's time and switch are atomic for readers on other threads.
 */
#include "talvo/platform/seams.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <map>

namespace {

bool error_box_allowed = true;
double splash_seconds = -1;
// Read once, while globals are initialized; the variable's presence alone counts, whatever its
// value.
std::atomic<bool> unnamed_temporaries{std::getenv("TALVO_TEST_NAMED_TEMPORARIES") == nullptr};

// The devices a test stands in for.
struct FakeInput {
    bool on = false;
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    std::map<SDL_Window*, uint32_t> focus;  // windows that lost some focus
} fake;

// The clock a test drives; the audio thread may read it.
struct FakeClock {
    std::atomic<bool> on{false};
    std::atomic<uint32_t> now{0};
    uint32_t overshoot = 0;
} fake_clock;

constexpr uint32_t kFocus = SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;

}  // namespace

bool seam_is_test_build() { return true; }
bool seam_error_box_allowed() { return error_box_allowed; }
void seam_disable_error_box() { error_box_allowed = false; }

bool seam_unnamed_temporaries_allowed() { return unnamed_temporaries.load(); }
void seam_set_unnamed_temporaries(bool allowed) { unnamed_temporaries = allowed; }

double seam_splash_seconds(double shipped) {
    if (splash_seconds >= 0) return splash_seconds;
    if (const char* text = std::getenv("TALVO_TEST_SPLASH_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        // The whole text must be a number: "1.5" is taken, while "2s" and "-1" leave the shipped
        // length.
        if (end != text && *end == '\0' && seconds >= 0) return seconds;
    }
    return shipped;
}

void seam_set_splash_seconds(double seconds) { splash_seconds = seconds; }

uint32_t seam_ticks() { return fake_clock.on ? fake_clock.now.load() : SDL_GetTicks(); }

void seam_delay(uint32_t ms) {
    if (fake_clock.on)
        fake_clock.now += ms + fake_clock.overshoot;
    else
        SDL_Delay(ms);
}

void seam_fake_clock(bool on, uint32_t start) {
    // The time is set before the switch, so a thread that sees the clock go on cannot read the
    // time from before.
    fake_clock.now = start;
    fake_clock.overshoot = 0;
    fake_clock.on = on;
}

void seam_clock_advance(uint32_t ms) { fake_clock.now += ms; }
void seam_clock_overshoot(uint32_t ms) { fake_clock.overshoot = ms; }

const uint8_t* seam_keyboard_state(int* count) {
    if (!fake.on) return plat_keyboard_state(count);
    *count = SDL_NUM_SCANCODES;
    return fake.keys;
}

uint32_t seam_global_mouse_state(int32_t* x, int32_t* y) {
    if (!fake.on) return plat_global_mouse_state(x, y);
    *x = fake.x;
    *y = fake.y;
    return fake.buttons;
}

uint32_t seam_window_flags(SDL_Window* window) {
    const uint32_t flags = plat_window_flags(window);
    if (!fake.on) return flags;
    const auto at = fake.focus.find(window);
    // Only the two focus bits are replaced; the window's other flags stay real. A window without
    // an entry has both.
    return (flags & ~kFocus) | (at == fake.focus.end() ? kFocus : at->second);
}

void seam_poll_keys(SDL_Window* window, KeyMap& keys) {
    if (!fake.on) return plat_poll_keys(window, keys);
    keys.reset();
    for (size_t key = 0; key < keys.size() && key < SDL_NUM_SCANCODES; ++key)
        if (fake.keys[key]) keys.set(key);
}

void seam_fake_input(bool on) {
    // Releases the keys, clears the pointer and forgets lost focus, so state never leaks from one
    // test into the next.
    fake = FakeInput{};
    fake.on = on;
}

void seam_fake_key(int scancode, bool down) {
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) fake.keys[scancode] = down;
}

void seam_fake_mouse(int32_t x, int32_t y, uint32_t buttons) {
    fake.x = x;
    fake.y = y;
    fake.buttons = buttons;
}

void seam_fake_focus(SDL_Window* window, bool input_focus, bool mouse_focus) {
    uint32_t flags = 0;
    if (input_focus) flags |= SDL_WINDOW_INPUT_FOCUS;
    if (mouse_focus) flags |= SDL_WINDOW_MOUSE_FOCUS;
    fake.focus[window] = flags;
}
