/*
 * Hands input to script functions by pushing arguments on the Lua stack; each lambda returns how
 * many values it pushed, one or two.
 */
#include "talvo/input/callbacks.h"

#include "talvo/core/script.h"

void cb_any_input(const std::string& id, int32_t which) {
    scr_callback(kAnyInputGlobal, [&](lua_State* L) {
        lua_pushlstring(L, id.data(), id.size());
        if (which < 0) return 1;
        lua_pushinteger(L, which);
        return 2;
    });
}

void cb_text_input(const char* text) {
    scr_callback(kTextInputGlobal, [text](lua_State* L) {
        lua_pushstring(L, text);
        return 1;
    });
}
