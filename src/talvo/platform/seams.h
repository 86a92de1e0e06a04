#pragma once
// Test seams: the shipped runtime links seams_ship.cpp, whose answers are the
// real ones; the test runtime and the in-process tests link seams_test.cpp,
// which tests may steer.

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
