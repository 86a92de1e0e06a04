#include "talvo/platform/seams.h"

namespace {
bool error_box_allowed = true;
}

bool seam_is_test_build() { return true; }
bool seam_error_box_allowed() { return error_box_allowed; }
void seam_disable_error_box() { error_box_allowed = false; }
