// Script functions of sprites: spritesheet, sprgrid, palt, sfillp, spr, aspr,
// asspr, sspr, sset, sget.
#include "talvo/core/script_api.h"
#include "talvo/gfx/api_args.h"
#include "talvo/gfx/sprite.h"

namespace {

// Cell numbers and sheet pixels: floored to 64 bits, their low 32 bits.
uint32_t floor_u32_low(double x) { return static_cast<uint32_t>(static_cast<uint64_t>(conv_floor_i64(x))); }
// Negative values wrap instead of stopping at 0: -0.5 floors to -1 and becomes 4294967295, so a
// position left of or above the sheet arrives as a very large coordinate.
uint32_t arg_floor_u32_low(lua_State* L, int index) { return floor_u32_low(arg_num(L, index)); }

// With an argument this selects the sheet and returns nothing; without one it returns the current
// sheet's name, or nil.
int api_spritesheet(lua_State* L) {
    if (arg_count(L) > 0) {
        spr_set_sheet(scr_to_string(L, 1));
        return 0;
    }
    scr_push_text_or_nil(L, spr_get_sheet_name());
    return 1;
}

int api_sprgrid(lua_State* L) {
    if (arg_count(L) == 0)
        spr_set_grid(8, 8);
    else
        spr_set_grid(arg_u32_low(L, 1), arg_u32_low(L, 2));
    return 0;
}

int api_palt(lua_State* L) {
    const int n = arg_count(L);
    // The flag is 1 only if a second argument is present and true: palt() passes colour 0 with
    // flag 0, palt(3) passes 3 with flag 0, and palt(3, true) passes 3 with flag 1.
    spr_set_transparent(n == 0 ? 0 : arg_colour_byte(L, 1), n >= 2 && arg_bool(L, 2) ? 1 : 0);
    return 0;
}

int api_sfillp(lua_State* L) {
    if (arg_count(L) == 0)
        spr_reset_fill_table();
    else
        spr_set_fill_entry(arg_colour_byte(L, 1), static_cast<uint16_t>(arg_u32_low(L, 2)), arg_colour_word(L, 3));
    return 0;
}

// spr with a size or flips: kept out of the plain call's way.
[[gnu::noinline]] void spr_sized(lua_State* L, int n, uint32_t cell, int32_t x, int32_t y) {
    // Neither flip is looked at until there are six arguments, so a call with just a size draws
    // unflipped.
    spr_draw(cell, x, y, arg_num(L, 4), arg_num(L, 5), n >= 6 && arg_bool(L, 6), n >= 6 && arg_bool(L, 7));
}

int api_spr(lua_State* L) {
    double a[3];
    // The three numbers the plain call needs are read in one go, along with the argument count;
    // the further arguments are read in spr_sized only when there are more than three.
    const int n = arg_nums(L, a);
    const uint32_t cell = floor_u32_low(a[0]);
    const int32_t x = conv_floor_i32(a[1]), y = conv_floor_i32(a[2]);
    if (n <= 3)
        spr_draw_cell(cell, x, y);
    else
        spr_sized(L, n, cell, x, y);
    return 0;
}

int api_sspr(lua_State* L) {
    double a[8];
    const bool scaled = arg_nums(L, a) >= 7;
    int32_t v[8];
    // All eight are converted whatever the count, so arg_nums has to fill the entries of missing
    // arguments too. v[6] and v[7] are used only in the scaled form, which starts at seven
    // arguments.
    for (int i = 0; i < 8; ++i) v[i] = conv_floor_i32(a[i]);
    if (scaled)
        spr_draw_part_scaled(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    else
        spr_draw_part(v[0], v[1], v[2], v[3], v[4], v[5]);
    return 0;
}

int api_aspr(lua_State* L) {
    const uint32_t cell = arg_floor_u32_low(L, 1);
    const int32_t x = arg_floor_i32(L, 2), y = arg_floor_i32(L, 3);
    const double angle = arg_num(L, 4);
    const double w = arg_num_or(L, 5, 1), h = arg_num_or(L, 6, 1);
    const double scale_x = arg_num_or(L, 7, 1), scale_y = arg_num_or(L, 8, 1);
    // The ninth argument decides: from there on the ninth and tenth are passed along, and with
    // fewer the _centred form is called. Omitted sizes and scales have already become 1.
    if (arg_count(L) >= 9)
        spr_draw_rotated(cell, x, y, angle, w, h, scale_x, scale_y, arg_num(L, 9), arg_num(L, 10));
    else
        spr_draw_rotated_centred(cell, x, y, angle, w, h, scale_x, scale_y);
    return 0;
}

// Same scheme as api_aspr, but six floored integers come first, so the angle is seventh, the
// scales eighth and ninth, and the tenth argument switches away from the _centred form.
int api_asspr(lua_State* L) {
    int32_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = arg_floor_i32(L, i + 1);
    const double angle = arg_num(L, 7);
    const double scale_x = arg_num_or(L, 8, 1), scale_y = arg_num_or(L, 9, 1);
    if (arg_count(L) >= 10)
        spr_draw_part_rotated(v[0], v[1], v[2], v[3], v[4], v[5], angle, scale_x, scale_y, arg_num(L, 10),
                              arg_num(L, 11));
    else
        spr_draw_part_rotated_centred(v[0], v[1], v[2], v[3], v[4], v[5], angle, scale_x, scale_y);
    return 0;
}

int api_sset(lua_State* L) {
    spr_set_sheet_pixel(arg_floor_u32_low(L, 1), arg_floor_u32_low(L, 2), arg_colour_byte(L, 3));
    return 0;
}

int api_sget(lua_State* L) {
    lua_pushinteger(L, spr_get_sheet_pixel(arg_floor_u32_low(L, 1), arg_floor_u32_low(L, 2)));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"spritesheet", api_spritesheet}, {"sprgrid", api_sprgrid}, {"palt", api_palt}, {"sfillp", api_sfillp},
    {"spr", api_spr},                 {"aspr", api_aspr},       {"asspr", api_asspr}, {"sspr", api_sspr},
    {"sset", api_sset},               {"sget", api_sget},
};

}  // namespace

ApiFunctions api_functions_sprite() { return kFunctions; }
