// Graphics start-up, reset and shut-down.
#include "talvo/gfx/gfx.h"

#include "talvo/gfx/bank.h"
#include "talvo/gfx/surface.h"

void gfx_init() {}
void gfx_reset() {}
void gfx_shutdown() {}
Surface* srf_pixel() { return nullptr; }
void bnk_delete_all() {}
