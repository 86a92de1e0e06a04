// Least form of the sprite module until sprites are built: the fill-table
// reset that graphics start-up and reset need, and the sheet, its pixels and
// plain cell drawing (draw palette, transparency and blend table; no flips,
// no sprite fill) for the boot splash.
#include "talvo/core/convert.h"
#include "talvo/core/state.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/sprite.h"
#include "talvo/gfx/surface.h"

void spr_reset_fill_table() {
    for (uint32_t i = 0; i < 256; ++i) g_state->sprite_fill[i] = i;
}

void spr_set_sheet(const std::string& name) {
    State& s = *g_state;
    Surface* sheet = srf_find(name);
    s.spritesheet = sheet;
    if (!sheet) return;
    s.cell_w = sheet->grid_w;
    s.cell_h = sheet->grid_h;
    s.sheet_columns = s.cell_w ? sheet->width / s.cell_w : 0;
    s.sheet_rows = s.cell_h ? sheet->height / s.cell_h : 0;
    s.sheet_cells = s.sheet_columns * s.sheet_rows;
}

uint8_t spr_get_sheet_pixel(int32_t x, int32_t y) {
    const Surface* sheet = g_state->spritesheet;
    if (!sheet || x < 0 || y < 0 || static_cast<uint32_t>(x) >= sheet->width || static_cast<uint32_t>(y) >= sheet->height)
        return 0;
    return sheet->bytes()[static_cast<size_t>(y) * sheet->width + static_cast<size_t>(x)];
}

void spr_draw(int32_t cell, int32_t x, int32_t y, int32_t w, int32_t h, bool, bool) {
    State& s = *g_state;
    if (!s.spritesheet || s.sheet_columns == 0 || cell < 0) return;
    const uint8_t colour1 = s.colour1, colour2 = s.colour2;
    const int64_t sx = int64_t{cell} % s.sheet_columns * s.cell_w, sy = int64_t{cell} / s.sheet_columns * s.cell_h;
    for (int64_t j = 0; j < int64_t{h} * s.cell_h; ++j)
        for (int64_t i = 0; i < int64_t{w} * s.cell_w; ++i) {
            const uint8_t p = spr_get_sheet_pixel(static_cast<int32_t>(sx + i), static_cast<int32_t>(sy + j));
            if (!s.transparency[p])
                draw_pset_color(wrap_add_i32(x, static_cast<int32_t>(i)), wrap_add_i32(y, static_cast<int32_t>(j)), p);
        }
    draw_set_colors(colour1, colour2);
}
