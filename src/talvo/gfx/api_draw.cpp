// Script functions of the drawing state and single pixels: camera, tcamera,
// clip, color, fillp, cls, pset, pget.
#include "talvo/core/script_api.h"
#include "talvo/gfx/api_args.h"
#include "talvo/gfx/draw.h"

namespace {

// Camera positions are floored, so -0.5 becomes -1, whereas tcamera truncates and turns it into 0.
int api_camera(lua_State* L) {
    if (arg_count(L) == 0)
        draw_reset_camera();
    else
        draw_set_camera(arg_floor_i32(L, 1), arg_floor_i32(L, 2));
    return 0;
}

int api_tcamera(lua_State* L) {
    draw_move_camera(arg_trunc_i32(L, 1), arg_trunc_i32(L, 2));
    return 0;
}

// The corner is floored while the third and fourth arguments are truncated. The fifth is read as a
// flag only when given and otherwise counts as false.
int api_clip(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0)
        draw_reset_clip();
    else
        draw_set_clip(arg_floor_i32(L, 1), arg_floor_i32(L, 2), arg_trunc_i32(L, 3), arg_trunc_i32(L, 4),
                      n >= 5 && arg_bool(L, 5));
    return 0;
}

// Two arguments give one colour byte each; a single one is a word carrying both, so 0x0201 means
// colour1 = 1 and colour2 = 2.
int api_color(lua_State* L) {
    const int n = arg_count(L);
    if (n >= 2)
        draw_set_colors(arg_colour_byte(L, 1), arg_colour_byte(L, 2));
    else
        draw_set_color(n == 0 ? 0 : arg_colour_word(L, 1));
    return 0;
}

int api_fillp(lua_State* L) {
    const int n = arg_count(L);
    // Only the low 16 bits of the pattern are kept; no arguments mean pattern 0 with the flag off.
    draw_set_fillp(n == 0 ? 0 : static_cast<uint16_t>(arg_u32_low(L, 1)), n >= 2 && arg_bool(L, 2));
    return 0;
}

int api_cls(lua_State* L) {
    draw_clear(arg_colour_byte(L, 1));
    return 0;
}

int api_pset(lua_State* L) {
    // The third argument is a whole colour word, so it can carry both colours.
    if (arg_count(L) >= 3)
        draw_pset_color(arg_floor_i32(L, 1), arg_floor_i32(L, 2), arg_colour_word(L, 3));
    else
        draw_pset(arg_floor_i32(L, 1), arg_floor_i32(L, 2));
    return 0;
}

int api_pget(lua_State* L) {
    lua_pushinteger(L, draw_pget(arg_floor_i32(L, 1), arg_floor_i32(L, 2)));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"camera", api_camera}, {"tcamera", api_tcamera}, {"clip", api_clip}, {"color", api_color},
    {"fillp", api_fillp},   {"cls", api_cls},         {"pset", api_pset}, {"pget", api_pget},
};

}  // namespace

ApiFunctions api_functions_draw() { return kFunctions; }
