// Script functions of the palette, the colour remaps and the blend table:
// rgb, hsv, palette, pal, blend.
#include <vector>

#include "talvo/core/script_api.h"
#include "talvo/gfx/api_args.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/palette.h"

namespace {

// Colours go to scripts as the signed 32-bit value (white is -1).
void push_colour(lua_State* L, uint32_t colour) { lua_pushinteger(L, static_cast<int32_t>(colour)); }

int api_rgb(lua_State* L) {
    push_colour(L, pal_pack_rgb(arg_colour_byte(L, 1), arg_colour_byte(L, 2), arg_colour_byte(L, 3)));
    return 1;
}

int api_hsv(lua_State* L) {
    push_colour(L, pal_pack_hsv(arg_colour_byte(L, 1), arg_colour_byte(L, 2), arg_colour_byte(L, 3)));
    return 1;
}

// The first argument picks the form: none returns the palette as a table, a string sets a named
// palette, a table sets colours. Anything else, a number included, returns nothing.
int api_palette(lua_State* L) {
    if (arg_count(L) == 0) {
        const std::vector<uint32_t> colours = pal_get_colors();
        lua_createtable(L, static_cast<int>(colours.size()), 0);
        for (size_t i = 0; i < colours.size(); ++i) {
            // Masked to 24 bits, so white reads here as 16777215, while rgb and hsv hand out
            // signed values.
            lua_pushinteger(L, static_cast<lua_Integer>(colours[i] & 0xFFFFFF));
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        return 1;
    }
    if (lua_type(L, 1) == LUA_TSTRING) {
        lua_pushinteger(L, pal_set_named(scr_to_string(L, 1)));
        return 1;
    }
    if (!lua_istable(L, 1)) return 0;
    const auto count = static_cast<uint16_t>(lua_objlen(L, 1));
    // Only the first 256 colours can matter.
    std::vector<uint32_t> colours(count < 256 ? count : 256);
    for (size_t i = 0; i < colours.size(); ++i) {
        lua_rawgeti(L, 1, static_cast<int>(i + 1));
        colours[i] = arg_u32_low(L, -1);
        // Popping each entry keeps the stack level, so index -1 is the new entry on every round.
        lua_pop(L, 1);
    }
    // The count passed is the table's, not the array's: for 300 entries it is 300 while the array
    // holds 256, so pal_set_colors must not read beyond the 256th.
    lua_pushinteger(L, pal_set_colors(colours.data(), count));
    return 1;
}

int api_pal(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0) {
        pal_reset_remaps();
        return 0;
    }
    if (lua_istable(L, 1)) {
        // Later keys that reduce to the same colour win.
        int slot[256];
        // Holds one pair per source colour, in the order first met. slot[from] is the pair's
        // index, or -1 while the source is unseen; a repeated source overwrites its target in
        // place, so there are at most 256 pairs.
        std::vector<std::pair<uint8_t, uint8_t>> pairs;
        std::fill(std::begin(slot), std::end(slot), -1);
        lua_pushnil(L);
        // lua_next gives no fixed order, so which of two keys for the same colour comes later is
        // not something a script can count on.
        while (lua_next(L, 1)) {
            const uint8_t from = arg_colour_byte(L, -2), to = arg_colour_byte(L, -1);
            if (slot[from] < 0) {
                slot[from] = static_cast<int>(pairs.size());
                pairs.emplace_back(from, to);
            } else {
                pairs[static_cast<size_t>(slot[from])].second = to;
            }
            // Takes off the value only: lua_next needs the key left on top to find the following
            // entry.
            lua_pop(L, 1);
        }
        pal_remap_table(pairs, n >= 2 && arg_bool(L, 2));
        return 0;
    }
    pal_remap(arg_colour_byte(L, 1), arg_colour_byte(L, 2), n >= 3 && arg_bool(L, 3));
    return 0;
}

int api_blend(lua_State* L) {
    if (arg_count(L) == 0)
        draw_reset_blend();
    else
        draw_set_blend(arg_colour_byte(L, 1), arg_colour_byte(L, 2), arg_colour_byte(L, 3));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"pal", api_pal}, {"blend", api_blend}, {"palette", api_palette}, {"rgb", api_rgb}, {"hsv", api_hsv},
};

}  // namespace

ApiFunctions api_functions_palette() { return kFunctions; }
