#pragma once
// Sprites: rectangles of the sprite sheet copied into the current target
// through the current State's sprite fill table, transparency table, draw
// palette and blend table; the sheet, its cell grid, and raw sheet pixels.
//
// The sprite pixel rule, for sheet colour p drawn at target pixel (x, y):
//   e = sprite_fill[p];
//   c = bit ((y & 3) * 4 + (x & 3)) of e >> 16 set ? (e >> 8) & 0xFF : e & 0xFF;
//   transparency[c] nonzero: the pixel is skipped;
//   else t = BlendTable[t * 256 + draw_palette[c]].
// No operation reads outside the sheet or writes outside the clip rectangle.
#include <cstdint>
#include <string>

// The named surface becomes the sheet, with its grid as the cell size.
void spr_set_sheet(const std::string& name);
// "" without a sheet.
std::string spr_get_sheet_name();
// The cell size of the State and of its sheet; 0 in either is refused.
void spr_set_grid(uint32_t w, uint32_t h);
void spr_set_transparent(uint8_t colour, uint8_t flag);
// Entry i of the sprite fill table becomes i (sprites draw their own colours).
void spr_reset_fill_table();
// Entry colour := pattern << 16 | colours (low byte: pattern bit clear, high byte: set).
void spr_set_fill_entry(uint8_t colour, uint16_t pattern, uint16_t colours);

// Drawing (drawing coordinates: the camera is subtracted here).
void spr_draw_cell(uint32_t n, int32_t x, int32_t y);
// A block of w x h cells (fractions allowed) from cell n, cut at the sheet's edges.
void spr_draw(uint32_t n, int32_t x, int32_t y, double w, double h, bool flip_x, bool flip_y);
void spr_draw_part(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y);
// Scaled to dw x dh; a negative dw draws leftward from x, a negative dh upward from y.
void spr_draw_part_scaled(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t dw, int32_t dh);
// Turned clockwise by angle (in turns) about the pivot (source pixels), scaled.
void spr_draw_rotated(uint32_t n, int32_t x, int32_t y, double angle, double w, double h, double scale_x,
                      double scale_y, double pivot_x, double pivot_y);
void spr_draw_rotated_centred(uint32_t n, int32_t x, int32_t y, double angle, double w, double h, double scale_x,
                              double scale_y);
void spr_draw_part_rotated(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y, double angle,
                           double scale_x, double scale_y, double pivot_x, double pivot_y);
void spr_draw_part_rotated_centred(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y,
                                   double angle, double scale_x, double scale_y);

// Raw sheet bytes: no camera, clip or table; outside the sheet (or without
// one) nothing is written and 0 is read.
void spr_set_sheet_pixel(uint32_t x, uint32_t y, uint8_t colour);
uint8_t spr_get_sheet_pixel(uint32_t x, uint32_t y);

// Tests only: false makes every sprite pixel take the literal rule (and
// turned sprites the scalar arithmetic), so the fast paths can be compared
// with it.
void spr_set_fast_paths(bool enabled);
