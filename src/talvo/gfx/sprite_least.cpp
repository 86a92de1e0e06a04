// Least form of the sprite module until sprites are built: only the fill-table
// reset that graphics start-up and reset need.
#include "talvo/core/state.h"
#include "talvo/gfx/sprite.h"

void spr_reset_fill_table() {
    for (uint32_t i = 0; i < 256; ++i) g_state->sprite_fill[i] = i;
}
