#pragma once
// Sprites: the sprite sheet, its cell grid, transparency and sprite fill tables.

// Entry i of the current State's sprite fill table becomes i (sprites draw their own colours).
void spr_reset_fill_table();
