#include "talvo/platform/seams.h"

bool seam_is_test_build() { return false; }
bool seam_error_box_allowed() { return true; }

double seam_splash_seconds(double shipped) { return shipped; }
