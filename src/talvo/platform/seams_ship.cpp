#include "talvo/platform/seams.h"

bool seam_is_test_build() { return false; }

double seam_splash_seconds(double shipped) { return shipped; }
