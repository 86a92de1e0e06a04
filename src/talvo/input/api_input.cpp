// Script functions of input: quit, quitting, controls, defbtn, inpnum, btn,
// btnp, btnr, btnv, btnclr, allinputs, getinp, txtinp, mouse, ctrlr, rumble.
#include <string>
#include <vector>

#include "talvo/core/log.h"
#include "talvo/core/script_api.h"
#include "talvo/input/callbacks.h"
#include "talvo/input/codes.h"
#include "talvo/input/controllers.h"
#include "talvo/input/input.h"
#include "talvo/input/mouse.h"
#include "talvo/input/players.h"

namespace {

// Player and controller numbers and pointer positions: truncated toward zero,
// saturated at the 32-bit range, NaN as 0.
int32_t arg_number(lua_State* L, int index) { return conv_sat_i32(arg_num(L, index)); }

float arg_f32(lua_State* L, int index) { return conv_to_f32(arg_num(L, index)); }

// The 1 returned is Lua's count of results on the stack, so a caller can return this call's value
// directly.
int push_bool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

int push_text(lua_State* L, const std::string& text) {
    scr_push_text(L, text);
    return 1;
}

// The key of mouse() or ctrlr(); an empty key is an error, and "" comes back.
std::string spec_key(lua_State* L, const char* function) {
    std::string key = scr_to_string(L, 1);
    if (key.empty()) log_error(std::string("Please use a valid specification for ") + function + "() call.");
    return key;
}

// A misused key of mouse() or ctrlr(); the call returns nothing.
int bad_key(const std::string& key, bool to_set) {
    log_error("'" + key + "' is not a valid specification to " + (to_set ? "set." : "get."));
    return 0;
}

// Only files the request; scripts can ask about it through quitting().
int api_quit(lua_State*) {
    inp_request_quit();
    return 0;
}

int api_quitting(lua_State* L) { return push_bool(L, inp_is_quitting()); }

int api_controls(lua_State* L) {
    // The type itself is tested, so the string "1" is taken as a definition while the number 1
    // asks for a description. A definition without a second argument goes to number 0.
    if (lua_type(L, 1) == LUA_TSTRING) {
        inp_define_controls(scr_to_string(L, 1), arg_count(L) >= 2 ? arg_number(L, 2) : 0);
        return 0;
    }
    return push_text(L, inp_describe_controls(arg_number(L, 1)));
}

int api_defbtn(lua_State* L) {
    const std::string name = scr_to_string(L, 1);
    // The third argument decides: with it the button is defined, with fewer the present definition
    // comes back as text.
    if (arg_count(L) >= 3) {
        inp_define_button(name, arg_number(L, 2), scr_to_string(L, 3));
        return 0;
    }
    return push_text(L, inp_describe_button(name, arg_number(L, 2)));
}

int api_inpnum(lua_State* L) {
    lua_pushinteger(L, inp_id_to_number(scr_to_string(L, 1)));
    return 1;
}

// btn, btnp and btnr take the same name and number and differ only in the state they ask for:
// held, pressed or released.
int api_btn(lua_State* L) { return push_bool(L, inp_is_held(scr_to_string(L, 1), arg_number(L, 2))); }
int api_btnp(lua_State* L) { return push_bool(L, inp_is_pressed(scr_to_string(L, 1), arg_number(L, 2))); }
int api_btnr(lua_State* L) { return push_bool(L, inp_is_released(scr_to_string(L, 1), arg_number(L, 2))); }

int api_btnv(lua_State* L) {
    lua_pushnumber(L, inp_get_value(scr_to_string(L, 1), arg_number(L, 2)));
    return 1;
}

int api_btnclr(lua_State* L) {
    // Without arguments every button is cleared; with any, only the one named by the first two.
    if (arg_count(L) == 0)
        inp_clear_all_buttons();
    else
        inp_clear_button(scr_to_string(L, 1), arg_number(L, 2));
    return 0;
}

int api_allinputs(lua_State* L) {
    // One argument or none reads the setting, a second one sets it and returns nothing.
    if (arg_count(L) <= 1) return push_bool(L, inp_get_allinputs(arg_number(L, 1)));
    inp_set_allinputs(arg_number(L, 1), arg_bool(L, 2));
    return 0;
}

// Keeps the function in its reserved global and installs the native callback,
// or clears both.
template <typename Callback>
void set_script_callback(lua_State* L, const char* global, Callback callback, void (*install)(Callback)) {
    // When scr_keep_function keeps no function, null is installed, so the native callback never
    // stays behind without a script function to call.
    install(scr_keep_function(L, 1, global) ? callback : nullptr);
}

int api_getinp(lua_State* L) {
    // Naming the callback type makes the native function and the installer agree on it, and gives
    // the null case its type.
    set_script_callback<AnyInputCallback>(L, kAnyInputGlobal, cb_any_input, inp_set_any_input_callback);
    return 0;
}

int api_txtinp(lua_State* L) {
    set_script_callback<TextCallback>(L, kTextInputGlobal, cb_text_input, inp_set_text_callback);
    return 0;
}

int api_mouse(lua_State* L) {
    const std::string key = spec_key(L, "mouse");
    // spec_key has already logged the error, so the call just ends without a result.
    if (key.empty()) return 0;
    if (arg_count(L) == 1) {
        if (key == "lock") return push_bool(L, inp_get_mouse_lock());
        if (key == "show") return push_bool(L, inp_is_cursor_shown());
        if (key == "global") return push_bool(L, inp_get_mouse_tracking());
        // Unlike the other keys taken alone, this one acts: it sets the player window to 0 and
        // returns nothing.
        if (key == "window") {
            inp_set_player_window(0);
            return 0;
        }
        // A key that can only be set, such as "setpos" without coordinates, ends here as not valid
        // to get.
        return bad_key(key, false);
    }
    // From here on a value was given, so the key is set and nothing is returned.
    if (key == "lock")
        inp_set_mouse_lock(arg_bool(L, 2));
    else if (key == "show")
        inp_show_cursor(arg_bool(L, 2));
    else if (key == "global")
        inp_set_mouse_tracking(arg_bool(L, 2));
    else if (key == "window")
        inp_set_player_window(arg_number(L, 2));
    else if (key == "setpos")
        inp_warp_mouse(arg_number(L, 2), arg_number(L, 3));
    else
        return bad_key(key, true);
    return 0;
}

int api_ctrlr(lua_State* L) {
    const std::string key = spec_key(L, "ctrlr");
    if (key.empty()) return 0;
    // Unlike in mouse(), a second argument doesn't always mean setting: "which", "name", "type"
    // and "hasrumble" use it as the number to look up.
    if (arg_count(L) == 1) {
        if (key == "count") {
            lua_pushinteger(L, inp_controller_count());
            return 1;
        }
        if (key == "list") {
            const std::vector<int32_t> numbers = inp_list_controllers();
            lua_createtable(L, static_cast<int>(numbers.size()), 0);
            for (size_t i = 0; i < numbers.size(); ++i) {
                lua_pushinteger(L, numbers[i]);
                // lua_rawseti pops the number on top, leaving the table, which sits just below it
                // at -2, for the next round. Lua arrays start at 1, hence i + 1.
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
            return 1;
        }
        // Known but incomplete, so it gets its own hint in place of the general bad_key message.
        if (key == "which") {
            log_error("'which' specification needs a player id, its assigned controller will be returned.");
            return 0;
        }
        return bad_key(key, false);
    }
    if (key == "which") {
        lua_pushinteger(L, inp_get_player_controller(arg_number(L, 2)));
        return 1;
    }
    if (key == "name") return push_text(L, inp_controller_name(arg_number(L, 2)));
    if (key == "type") return push_text(L, inp_controller_type(arg_number(L, 2)));
    if (key == "hasrumble") return push_bool(L, inp_controller_has_rumble(arg_number(L, 2)));
    if (key == "assign") {
        inp_assign_controller(arg_number(L, 2), arg_number(L, 3));
    } else if (key == "sensibility") {
        // With one value the default threshold is set; with more, the arguments are a button name,
        // a number and the threshold, so {"sensibility", name, 1, 0.5} touches that button alone.
        if (arg_count(L) == 2)
            inp_set_default_threshold(arg_num(L, 2));
        else
            inp_set_button_threshold(scr_to_string(L, 2), arg_number(L, 3), arg_num(L, 4));
    } else {
        // "count" and "list" also end here when given an extra argument, as they can only be read.
        return bad_key(key, true);
    }
    return 0;
}

int api_rumble(lua_State* L) {
    // The first argument is a whole number, the other three are narrowed to 32-bit floats.
    inp_rumble(arg_number(L, 1), arg_f32(L, 2), arg_f32(L, 3), arg_f32(L, 4));
    return 0;
}

// Ties each script name to its handler. A new handler can't be reached from scripts through this
// table until it has an entry here.
constexpr ApiFunction kFunctions[] = {
    {"quit", api_quit},   {"quitting", api_quitting}, {"controls", api_controls},   {"defbtn", api_defbtn},
    {"inpnum", api_inpnum}, {"btn", api_btn},         {"btnp", api_btnp},           {"btnr", api_btnr},
    {"btnv", api_btnv},   {"btnclr", api_btnclr},     {"allinputs", api_allinputs}, {"getinp", api_getinp},
    {"txtinp", api_txtinp}, {"mouse", api_mouse},     {"ctrlr", api_ctrlr},         {"rumble", api_rumble},
};

}  // namespace

// The table has static storage, so it stays valid after the call however long the caller uses it.
ApiFunctions api_functions_input() { return kFunctions; }
