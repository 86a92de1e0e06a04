// Script functions of text: print, bprint, strwidth. Script text is UTF-8,
// drawn as UTF-16 (ill-formed bytes become U+FFFD).
#include "talvo/core/script_api.h"
#include "talvo/core/utf.h"
#include "talvo/gfx/api_args.h"
#include "talvo/gfx/text.h"
#include "talvo/tools/console.h"

namespace {

// print(value) writes a console line; print(value, x[, y[, c]]) draws.
int api_print(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0) return 0;
    const std::string text = scr_format_value(L, 1);
    if (n == 1) {
        con_print(text);
        return 0;
    }
    const std::u16string units = utf8_to_utf16(text);
    const int32_t x = arg_floor_i32(L, 2), y = n >= 3 ? arg_floor_i32(L, 3) : 0;
    lua_pushinteger(L, n >= 4 ? fnt_print16_color(units, x, y, arg_colour_word(L, 4)) : fnt_print16(units, x, y));
    return 1;
}

int api_bprint(lua_State* L) {
    const std::u16string units = utf8_to_utf16(scr_to_string(L, 1));
    const int32_t x = arg_floor_i32(L, 2), y = arg_floor_i32(L, 3), width = arg_floor_i32(L, 4);
    lua_pushinteger(L, arg_count(L) >= 5 ? fnt_print_box16_color(units, x, y, width, arg_colour_word(L, 5))
                                         : fnt_print_box16(units, x, y, width));
    return 1;
}

int api_strwidth(lua_State* L) {
    lua_pushinteger(L, fnt_measure16(utf8_to_utf16(scr_to_string(L, 1))));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"strwidth", api_strwidth},
    {"print", api_print},
    {"bprint", api_bprint},
};

}  // namespace

ApiFunctions api_functions_text() { return kFunctions; }
