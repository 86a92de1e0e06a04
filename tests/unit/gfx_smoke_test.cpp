/*
 * Checks the fixture's starting state: target "pixel", startup line already logged.
 */
#include "gfx_support.h"

TEST_F(GfxTest, StartsWithPixelTarget) {
    EXPECT_EQ(srf_get_target_name(), "pixel");
    EXPECT_TRUE(logged("  . GFX system initialized."));
}
