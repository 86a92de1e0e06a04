// Least form of the font system until fonts are built: no font exists, so
// start-up, deletion and shut-down have nothing to do.
#include "talvo/gfx/font.h"

void fnt_init() {}
void fnt_delete_all(bool) {}
void fnt_shutdown() {}
