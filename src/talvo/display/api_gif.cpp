// Script functions of GIF recording: newgif, gifframe, endgif, giflen, gifstream.
#include "talvo/core/script_api.h"
#include "talvo/display/gif.h"

namespace {

int api_newgif(lua_State* L) {
    // Defaults follow the argument count, not the values: newgif(w, h) passes 240 and 0.03, while
    // an explicit nil in third place counts as passed and reads as 0.
    const int n = arg_count(L);
    const bool started = gif_start(arg_trunc_i32(L, 1), arg_trunc_i32(L, 2), n >= 3 ? arg_trunc_i64(L, 3) : 240,
                                   n >= 4 ? arg_num(L, 4) : 0.03);
    lua_pushboolean(L, started);
    return 1;
}

int api_gifframe(lua_State* L) {
    gif_capture(arg_trunc_i32(L, 1), arg_trunc_i32(L, 2));
    return 0;
}

int api_endgif(lua_State* L) {
    gif_write(scr_to_string(L, 1), arg_count(L) >= 2 ? arg_u32_low(L, 2) : 1);
    return 0;
}

int api_giflen(lua_State* L) {
    lua_pushinteger(L, gif_get_length());
    return 1;
}

int api_gifstream(lua_State* L) {
    const int n = arg_count(L);
    const uint32_t i = arg_u32_low(L, 1);
    const int32_t x = arg_trunc_i32(L, 2), y = arg_trunc_i32(L, 3);
    // The count alone picks the form: up to 3 arguments, 4 or 5, or more. Arguments left out
    // within a form read as 0, so a call with 4 takes the scaled form with 0 as its last value.
    if (n <= 3)
        gif_draw_frame(i, x, y);
    else if (n <= 5)
        gif_draw_frame_scaled(i, x, y, arg_trunc_i32(L, 4), arg_trunc_i32(L, 5));
    else
        gif_draw_frame_part(i, x, y, arg_trunc_i32(L, 4), arg_trunc_i32(L, 5), arg_trunc_i32(L, 6), arg_trunc_i32(L, 7),
                            arg_trunc_i32(L, 8), arg_trunc_i32(L, 9));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"newgif", api_newgif}, {"gifframe", api_gifframe},   {"endgif", api_endgif},
    {"giflen", api_giflen}, {"gifstream", api_gifstream},
};

}  // namespace

// The returned span points into kFunctions, whose static storage keeps it valid for the whole run.
ApiFunctions api_functions_gif() { return kFunctions; }
