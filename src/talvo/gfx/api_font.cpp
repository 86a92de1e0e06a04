// Script functions of fonts: newfnt, delfnt, font, expfnt, fntspec.
#include "talvo/core/log.h"
#include "talvo/core/script_api.h"
#include "talvo/core/utf.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/png.h"

namespace {

// Gives scripts their font calls: each api_ function reads its arguments from the Lua stack,
// passes the work to the fnt_ functions and returns the number of results it pushed. No font state
// is held here; expfnt and fntspec take no font name and act on whatever the font module holds as
// current. Creating a font picks the loader from the first argument's text: a PNG path, then a
// face path, and otherwise the text itself as font data.
bool is_face_path(const std::string& t) {
    // A bare ".ttf" is no path, and the comparison is case-sensitive: "A.TTF" fails it too and
    // goes on to fnt_load_string.
    if (t.size() < 5) return false;
    const std::string_view extension = std::string_view(t).substr(t.size() - 4);
    return extension == ".ttf" || extension == ".otf";
}

// Addresses are truncated; out of range they ask for the first fit.
int32_t arg_address(lua_State* L, int index, int needed) { return arg_count(L) >= needed ? arg_trunc_i32(L, index) : -1; }

int api_newfnt(lua_State* L) {
    const std::string t = scr_to_string(L, 1);
    std::string name;
    if (png_is_path(t)) {
        const std::u16string characters = utf8_to_utf16(scr_to_string(L, 2));
        // lua_type tells a real number from a numeric string: 2 goes to fnt_load_png with name and
        // address in fourth and fifth place, while "2" goes to fnt_load_png_spaced with the
        // address fourth.
        if (lua_type(L, 3) == LUA_TNUMBER)
            name = fnt_load_png(t, characters, arg_trunc_i32(L, 3), scr_to_string(L, 4), arg_address(L, 5, 5));
        else
            name = fnt_load_png_spaced(t, characters, scr_to_string(L, 3), arg_address(L, 4, 4));
    } else if (is_face_path(t)) {
        name = fnt_load_ttf(t, arg_trunc_i32(L, 2), scr_to_string(L, 3), arg_address(L, 4, 4));
    } else {
        name = fnt_load_string(t, scr_to_string(L, 2), arg_address(L, 3, 3));
    }
    scr_push_text(L, name);
    return 1;
}

int api_delfnt(lua_State* L) {
    fnt_delete(scr_to_string(L, 1));
    return 0;
}

int api_font(lua_State* L) {
    if (arg_count(L) == 0)
        fnt_use_default();
    else
        fnt_select(scr_to_string(L, 1));
    return 0;
}

int api_expfnt(lua_State* L) {
    scr_push_text(L, fnt_export_current());
    return 1;
}

int read_property(lua_State* L, const std::string& key) {
    if (key == "name") {
        scr_push_text(L, fnt_get_name());
    } else if (key == "charcount") {
        lua_pushinteger(L, fnt_get_char_count());
    } else if (key == "dy") {
        lua_pushinteger(L, fnt_get_dy());
    } else if (key == "h") {
        lua_pushinteger(L, fnt_get_line_height());
    } else if (key == "space") {
        lua_pushinteger(L, fnt_get_space());
    } else if (key == "fallback") {
        const std::string name = fnt_get_fallback_name();
        // Without a fallback the script gets no result at all, not an empty string.
        if (name.empty()) return 0;
        scr_push_text(L, name);
    } else {
        return 0;
    }
    return 1;
}

int api_fntspec(lua_State* L) {
    const std::string key = scr_to_string(L, 1);
    if (key.empty()) {
        log_error("Please use a valid specification for fntspec() call.");
        return 0;
    }
    // A lone key reads. With a value the call writes and returns nothing; "name" and "charcount"
    // match no branch below, so trying to set them does nothing.
    if (arg_count(L) == 1) return read_property(L, key);
    if (key == "dy")
        fnt_set_dy(arg_floor_i32(L, 2));
    else if (key == "h")
        fnt_set_line_height(arg_floor_i32(L, 2));
    else if (key == "space")
        fnt_set_space(arg_floor_i32(L, 2));
    else if (key == "fallback")
        fnt_set_fallback(scr_to_string(L, 2));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"newfnt", api_newfnt}, {"delfnt", api_delfnt},   {"font", api_font},
    {"expfnt", api_expfnt}, {"fntspec", api_fntspec},
};

}  // namespace

ApiFunctions api_functions_font() { return kFunctions; }
