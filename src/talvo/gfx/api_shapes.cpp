// Script functions of the shapes: rectfill, rect, circfill, circ, ovalfill,
// oval, trifill, tri, line. Coordinates are floored; the optional colour
// follows the shape's own arguments.
#include "talvo/core/script_api.h"
#include "talvo/gfx/shapes.h"

namespace {

int api_rectfill(lua_State* L) {
    int32_t v[4];
    arg_floors(L, v);
    if (arg_count(L) > 4)  // the colour alone is truncated, not floored
        draw_rectfill_color(v[0], v[1], v[2], v[3], static_cast<uint16_t>(arg_trunc_i32(L, 5)));
    else
        draw_rectfill(v[0], v[1], v[2], v[3]);
    return 0;
}

// The shapes given by four coordinates and a floored colour.
template <void (*Draw)(int32_t, int32_t, int32_t, int32_t), void (*DrawColor)(int32_t, int32_t, int32_t, int32_t, uint16_t)>
int api_box(lua_State* L) {
    if (arg_count(L) > 4) {
        int32_t v[5];
        arg_floors(L, v);
        DrawColor(v[0], v[1], v[2], v[3], static_cast<uint16_t>(v[4]));
        return 0;
    }
    int32_t v[4];
    arg_floors(L, v);
    Draw(v[0], v[1], v[2], v[3]);
    return 0;
}

// The circle's radius is taken as a number.
template <void (*Draw)(int32_t, int32_t, double), void (*DrawColor)(int32_t, int32_t, double, uint16_t)>
int api_circle(lua_State* L) {
    const double r = arg_num(L, 3);
    if (arg_count(L) > 3) {
        int32_t v[4];  // v[2] (the radius floored) unused
        arg_floors(L, v);
        DrawColor(v[0], v[1], r, static_cast<uint16_t>(v[3]));
        return 0;
    }
    int32_t v[2];
    arg_floors(L, v);
    Draw(v[0], v[1], r);
    return 0;
}

template <void (*Draw)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
          void (*DrawColor)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t)>
int api_triangle(lua_State* L) {
    if (arg_count(L) > 6) {
        int32_t v[7];
        arg_floors(L, v);
        DrawColor(v[0], v[1], v[2], v[3], v[4], v[5], static_cast<uint16_t>(v[6]));
        return 0;
    }
    int32_t v[6];
    arg_floors(L, v);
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
