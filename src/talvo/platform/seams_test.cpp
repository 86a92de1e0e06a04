#include "talvo/platform/seams.h"

#include <cstdlib>

namespace {
bool error_box_allowed = true;
double splash_seconds = -1;
}  // namespace

bool seam_is_test_build() { return true; }
bool seam_error_box_allowed() { return error_box_allowed; }
void seam_disable_error_box() { error_box_allowed = false; }

double seam_splash_seconds(double shipped) {
    if (splash_seconds >= 0) return splash_seconds;
    if (const char* text = std::getenv("TALVO_TEST_SPLASH_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == '\0' && seconds >= 0) return seconds;
    }
    return shipped;
}

void seam_set_splash_seconds(double seconds) { splash_seconds = seconds; }
