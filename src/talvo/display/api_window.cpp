// Script functions of windows: newwin, delwin, window, flip, winspec.
#include <cmath>
#include <string_view>

#include "talvo/core/log.h"
#include "talvo/core/script_api.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/window.h"

namespace {

// Gives Lua scripts their window calls: a function reads its arguments from the Lua stack, hands
// them to the win_ functions and returns how many results it pushed. winspec is a single entry for
// many window properties; api_winspec picks winspec_get or winspec_set by the argument count, and
// these compare the key with the names they know. The code here keeps no window of its own, so
// winspec passes no window on and depends on which one is current. A close function set through
// winspec runs later, from the event code, under a global name both sides build alike.
int api_newwin(lua_State* L) {
    const int n = arg_count(L);
    const std::string name = scr_to_string(L, 1);
    const int64_t w = arg_trunc_i64(L, 2), h = arg_trunc_i64(L, 3);
    // The fraction is dropped before the conversion, so 2.9 gives scale 2 and 0.5 gives 0; the
    // default of 2 applies only when the argument is left out.
    const double scale = n >= 4 ? conv_sat_i32(std::trunc(arg_num(L, 4))) : 2;
    const std::string window_mode = n >= 5 ? scr_to_string(L, 5) : "resize";
    const std::string screen_mode = n >= 6 ? scr_to_string(L, 6) : "intscale";
    bool made;
    // The type of the seventh argument decides what it means. A string, even one like "1", selects
    // the shader form and moves the integer option to the eighth place; otherwise the seventh is
    // that option itself. Left out, it is -1 in both forms.
    if (n >= 7 && lua_type(L, 7) == LUA_TSTRING)
        made = win_create_shader(name, w, h, scale, window_mode, screen_mode, scr_to_string(L, 7),
                                 n >= 8 ? arg_trunc_i32(L, 8) : -1, false);
    else
        made = win_create(name, w, h, scale, window_mode, screen_mode, n >= 7 ? arg_trunc_i32(L, 7) : -1, false);
    lua_pushboolean(L, made);
    return 1;
}

int api_delwin(lua_State* L) {
    win_delete(scr_to_string(L, 1));
    return 0;
}

int api_window(lua_State* L) {
    win_select(scr_to_string(L, 1));
    return 0;
}

int api_flip(lua_State* L) {
    if (arg_count(L) == 0)
        win_present_current();
    else
        win_present_named(scr_to_string(L, 1));
    return 0;
}

// Getting: pushes the key's values; -1 for a key that cannot be read.
int winspec_get(lua_State* L, std::string_view key) {
    // Values that have none without a window read as 0.
    if (key == "wmode") {
        scr_push_text(L, win_get_mode());
        return 1;
    }
    if (key == "smode") {
        double sx = 0, sy = 0;
        // This call must come before the two pushes below, as it fills sx and sy.
        scr_push_text(L, win_get_screen_mode(&sx, &sy));
        lua_pushnumber(L, sx);
        lua_pushnumber(L, sy);
        return 3;
    }
    if (key == "screen") {
        int32_t w = 0, h = 0;
        win_get_screen_size(&w, &h);
        lua_pushinteger(L, w);
        lua_pushinteger(L, h);
        return 2;
    }
    if (key == "title") {
        scr_push_text(L, win_get_title());
        return 1;
    }
    if (key == "overlay") {
        // An empty string counts as true in Lua, so a missing overlay is turned into nil, which a
        // script can test directly.
        const std::string name = win_get_overlay_name();
        if (name.empty())
            lua_pushnil(L);
        else
            scr_push_text(L, name);
        return 1;
    }
    if (key == "name") {
        scr_push_text(L, win_get_name());
        return 1;
    }
    if (key == "top") {
        lua_pushboolean(L, win_is_on_top());
        return 1;
    }
    if (key == "trsp") {
        lua_pushinteger(L, win_get_colour_key());
        return 1;
    }
    if (key == "display" || key == "lay") {
        int32_t v[4] = {0, 0, 0, 0};
        if (key == "display")
            win_get_display_bounds(&v[0], &v[1], &v[2], &v[3]);
        else
            win_get_layout(&v[0], &v[1], &v[2], &v[3]);
        for (int32_t value : v) lua_pushinteger(L, value);
        return 4;
    }
    if (key == "focus") {
        lua_pushboolean(L, win_has_focus());
        return 1;
    }
    return -1;
}

// Setting: false for a key that cannot be set.
bool winspec_set(lua_State* L, std::string_view key) {
    const int n = arg_count(L);
    if (key == "wmode") {
        win_set_mode(scr_to_string(L, 2));
    } else if (key == "smode") {
        // The count includes the key, so 2 means a mode name without scales, and both scales are
        // then 3.
        const bool name_only = n == 2;
        win_set_screen_mode(scr_to_string(L, 2), name_only ? 3 : arg_num(L, 3), name_only ? 3 : arg_num(L, 4));
    } else if (key == "screen") {
        win_resize_screen(arg_trunc_i64(L, 2), arg_trunc_i64(L, 3));
    } else if (key == "title") {
        win_set_title(scr_to_string(L, 2));
    } else if (key == "overlay") {
        win_set_overlay(scr_to_string(L, 2), conv_trunc_byte(arg_num(L, 3)));
    } else if (key == "top") {
        win_set_on_top(arg_bool(L, 2));
    } else if (key == "trsp") {
        win_set_colour_key(arg_trunc_i32(L, 2), arg_bool(L, 3));
    } else if (key == "lay") {
        win_set_layout(arg_trunc_i32(L, 2), arg_trunc_i32(L, 3), arg_trunc_i32(L, 4), arg_trunc_i32(L, 5));
    } else if (key == "focus") {
        win_raise(arg_bool(L, 2));
    } else if (key == "on_close") {
        // The function is kept in a Lua global named after the window, and cb_window_close later
        // finds it by building the same name from the closed window's name.
        const bool function = scr_keep_function(L, 2, win_close_global(win_get_name()).c_str());
        // A null action makes win_on_close_event delete the window without calling the script or
        // stopping it.
        win_set_close_callback(function ? cb_window_close : nullptr);
    } else {
        return false;
    }
    return true;
}

int api_winspec(lua_State* L) {
    const std::string key = scr_to_string(L, 1);
    if (key.empty()) {
        log_error("Please use a valid specification for winspec() call.");
        return 0;
    }
    // The key alone means a read: winspec("title") returns the title, while winspec("title", "x")
    // sets it. Some keys work one way only: "name" and "display" can only be read, "on_close" only
    // set.
    if (arg_count(L) == 1) {
        const int results = winspec_get(L, key);
        // The values are already on the stack, so their count goes straight back to Lua, for
        // example 3 for "smode".
        if (results >= 0) return results;
        log_error("'" + key + "' is not a valid specification to get.");
        return 0;
    }
    if (!winspec_set(L, key)) log_error("'" + key + "' is not a valid specification to set.");
    return 0;
}

// The table has static storage, so what api_functions_window returns can refer to it after the
// call. A new script function needs an entry here.
constexpr ApiFunction kFunctions[] = {
    {"newwin", api_newwin}, {"delwin", api_delwin}, {"window", api_window},
    {"flip", api_flip},     {"winspec", api_winspec},
};

}  // namespace

ApiFunctions api_functions_window() { return kFunctions; }
