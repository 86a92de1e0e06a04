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
