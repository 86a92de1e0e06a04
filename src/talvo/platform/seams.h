#pragma once
// Test seams: the shipped runtime links seams_ship.cpp, whose answers are the
// real ones; the test runtime links seams_test.cpp, which tests may steer.

// True in the test build of the runtime.
bool seam_is_test_build();
