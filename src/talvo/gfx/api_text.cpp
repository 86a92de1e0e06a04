// Script functions of text: print, bprint, strwidth. Script text is UTF-8,
// drawn as UTF-16 (ill-formed bytes become U+FFFD).
#include "talvo/core/script_api.h"
#include "talvo/core/utf.h"
#include "talvo/gfx/api_args.h"
#include "talvo/gfx/text.h"
#include "talvo/tools/console.h"

namespace {

// The script's text as UTF-16, in storage kept from call to call: drawing
// text every frame copies nothing to the heap.
std::u16string_view units_of(std::string_view text) {
    static std::u16string units;
    utf8_to_utf16(text, units);
    return units;
}

// print(value) writes a console line; print(value, x[, y[, c]]) draws.
int api_print(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0) return 0;
    if (n == 1) {
        con_print(scr_format_value(L, 1));
        return 0;
    }
    const int32_t x = arg_floor_i32(L, 2), y = n >= 3 ? arg_floor_i32(L, 3) : 0;
    const uint16_t colour = n >= 4 ? arg_colour_word(L, 4) : 0;
    const std::u16string_view units = units_of(scr_format_value_view(L, 1));
    lua_pushinteger(L, n >= 4 ? fnt_print16_color(units, x, y, colour) : fnt_print16(units, x, y));
    return 1;
}

int api_bprint(lua_State* L) {
    const int n = arg_count(L);
    const int32_t x = arg_floor_i32(L, 2), y = arg_floor_i32(L, 3), width = arg_floor_i32(L, 4);
    const uint16_t colour = n >= 5 ? arg_colour_word(L, 5) : 0;
    const std::u16string_view units = units_of(scr_to_string_view(L, 1));
    lua_pushinteger(L, n >= 5 ? fnt_print_box16_color(units, x, y, width, colour)
                              : fnt_print_box16(units, x, y, width));
    return 1;
}

int api_strwidth(lua_State* L) {
    lua_pushinteger(L, fnt_measure16(units_of(scr_to_string_view(L, 1))));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"strwidth", api_strwidth},
    {"print", api_print},
    {"bprint", api_bprint},
};

}  // namespace

ApiFunctions api_functions_text() { return kFunctions; }
