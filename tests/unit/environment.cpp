// Every in-process test runs without error windows: one would wait for a click.
#include "talvo/platform/seams.h"

namespace {
const bool error_box_disabled = (seam_disable_error_box(), true);
}
