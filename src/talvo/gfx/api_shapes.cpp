// Script functions of the shapes: rectfill, rect, circfill, circ, ovalfill,
// oval, trifill, tri, line. Coordinates are floored; the optional colour
// follows the shape's own arguments.
#include "talvo/core/script_api.h"
#include "talvo/gfx/api_args.h"
#include "talvo/gfx/shapes.h"

namespace {

int api_rectfill(lua_State* L) {
    const int32_t x0 = arg_floor_i32(L, 1), y0 = arg_floor_i32(L, 2), x1 = arg_floor_i32(L, 3), y1 = arg_floor_i32(L, 4);
    if (arg_count(L) > 4)  // the colour alone is truncated, not floored
        draw_rectfill_color(x0, y0, x1, y1, static_cast<uint16_t>(arg_trunc_i32(L, 5)));
    else
        draw_rectfill(x0, y0, x1, y1);
    return 0;
}

// The shapes given by four coordinates and a floored colour.
template <void (*Draw)(int32_t, int32_t, int32_t, int32_t), void (*DrawColor)(int32_t, int32_t, int32_t, int32_t, uint16_t)>
int api_box(lua_State* L) {
    const int32_t x0 = arg_floor_i32(L, 1), y0 = arg_floor_i32(L, 2), x1 = arg_floor_i32(L, 3), y1 = arg_floor_i32(L, 4);
    if (arg_count(L) > 4)
        DrawColor(x0, y0, x1, y1, arg_colour_word(L, 5));
    else
        Draw(x0, y0, x1, y1);
    return 0;
}

// The circle's radius is taken as a number.
template <void (*Draw)(int32_t, int32_t, double), void (*DrawColor)(int32_t, int32_t, double, uint16_t)>
int api_circle(lua_State* L) {
    const int32_t x = arg_floor_i32(L, 1), y = arg_floor_i32(L, 2);
    const double r = arg_num(L, 3);
    if (arg_count(L) > 3)
        DrawColor(x, y, r, arg_colour_word(L, 4));
    else
        Draw(x, y, r);
    return 0;
}

template <void (*Draw)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
          void (*DrawColor)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t)>
int api_triangle(lua_State* L) {
    int32_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = arg_floor_i32(L, i + 1);
    if (arg_count(L) > 6)
        DrawColor(v[0], v[1], v[2], v[3], v[4], v[5], arg_colour_word(L, 7));
    else
        Draw(v[0], v[1], v[2], v[3], v[4], v[5]);
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"rectfill", api_rectfill},
    {"rect", api_box<draw_rect, draw_rect_color>},
    {"circfill", api_circle<draw_circfill, draw_circfill_color>},
    {"circ", api_circle<draw_circ, draw_circ_color>},
    {"ovalfill", api_box<draw_ovalfill, draw_ovalfill_color>},
    {"oval", api_box<draw_oval, draw_oval_color>},
    {"trifill", api_triangle<draw_trifill, draw_trifill_color>},
    {"tri", api_triangle<draw_tri, draw_tri_color>},
    {"line", api_box<draw_line, draw_line_color>},
};

}  // namespace

ApiFunctions api_functions_shapes() { return kFunctions; }
