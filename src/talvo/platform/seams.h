#pragma once
// Test seams: the shipped runtime links seams_ship.cpp, whose answers are the
// real ones; the test runtime and the in-process tests link seams_test.cpp,
// which tests may steer.
#include <cstdint>

#include "talvo/platform/input_devices.h"

struct SDL_Window;

// True in the test build of the runtime.
bool seam_is_test_build();

// Whether the error window may be shown. In-process tests and fuzzers turn it
// off: a window would wait for a click.
bool seam_error_box_allowed();
void seam_disable_error_box();  // test build only

// Seconds of the frame clock the boot splash plays: `shipped` in the shipped
// runtime. The test runtime takes the environment's TALVO_TEST_SPLASH_SECONDS
// when it holds a number of 0 or more, or what a test gave below.
double seam_splash_seconds(double shipped);
// Test runtime only: the splash's length from now on; below 0, as shipped.
void seam_set_splash_seconds(double seconds);

// Whether safe writes may use unnamed temporary files where the file system
// has them. The test runtime says no while the environment's
// TALVO_TEST_NAMED_TEMPORARIES is set, or while a test turned them off, so
// that the named ones a file system without them gets are tested too. Any
// thread may ask.
bool seam_unnamed_temporaries_allowed();
void seam_set_unnamed_temporaries(bool allowed);  // test build only

// The frame clock's milliseconds (SDL's since it started; may be read on the
// audio thread) and its waits. The test runtime answers from a clock of its
// own while a test drives it.
uint32_t seam_ticks();
void seam_delay(uint32_t ms);

// Test runtime only. While on, the clock stands at `start` and moves only when
// a test advances it or the engine waits: a wait moves it at once by its
// length and the overshoot. Turning it off gives SDL's clock back.
void seam_fake_clock(bool on, uint32_t start = 0);
void seam_clock_advance(uint32_t ms);
void seam_clock_overshoot(uint32_t ms);

// The devices input reads each frame (platform/input_devices.h). The test
// runtime answers for them while a test stands in for the devices.
const uint8_t* seam_keyboard_state(int* count);
uint32_t seam_global_mouse_state(int32_t* x, int32_t* y);
uint32_t seam_window_flags(SDL_Window* window);
void seam_poll_keys(SDL_Window* window, KeyMap& keys);

// Test runtime only. While on: every key is released unless set (the any-key
// poll sees the same keys, by scancode), the pointer is at the desktop point
// and buttons last given, and every window has input and mouse focus unless a
// test took it away. Turning it off or on starts from that state again.
void seam_fake_input(bool on);
void seam_fake_key(int scancode, bool down);
void seam_fake_mouse(int32_t x, int32_t y, uint32_t buttons);
void seam_fake_focus(SDL_Window* window, bool input_focus, bool mouse_focus);
