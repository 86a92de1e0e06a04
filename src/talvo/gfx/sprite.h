#pragma once
// Sprites: the sprite sheet, its cell grid, transparency and sprite fill tables.
#include <cstdint>
#include <string>

// Entry i of the current State's sprite fill table becomes i (sprites draw their own colours).
void spr_reset_fill_table();

// The current State's sprite sheet becomes that registered surface, with its
// grid as cell size.
void spr_set_sheet(const std::string& name);
// Draws w x h cells of the sheet from `cell` on, top-left corner at (x, y).
void spr_draw(int32_t cell, int32_t x, int32_t y, int32_t w, int32_t h, bool flip_x, bool flip_y);
// The sheet's pixel; 0 outside the sheet or without one.
uint8_t spr_get_sheet_pixel(int32_t x, int32_t y);
