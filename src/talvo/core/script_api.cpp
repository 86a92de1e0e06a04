#include "talvo/core/script_api.h"

#include <cstring>

std::string scr_to_string(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        return lua_tostring(L, index);
    case LUA_TNUMBER: {
        // Converted on a copy, so the argument itself stays a number.
        lua_pushvalue(L, index);
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    default:
        return {};
    }
}

std::string scr_format_value(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return "[nil]";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return scr_to_string(L, index);
    default:
        return std::string("[") + luaL_typename(L, index) + "]";
    }
}

void scr_push_text(lua_State* L, std::string_view text) {
    lua_pushlstring(L, text.data(), strnlen(text.data(), text.size()));
}

void scr_push_text_or_nil(lua_State* L, std::string_view text) {
    if (text.empty())
        lua_pushnil(L);
    else
        scr_push_text(L, text);
}

bool scr_keep_function(lua_State* L, int index, const char* name) {
    const bool function = lua_isfunction(L, index);
    lua_pushstring(L, name);
    if (function)
        lua_pushvalue(L, index);
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return function;
}

void scr_push_text_list(lua_State* L, const std::vector<std::string>& texts) {
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        scr_push_text(L, texts[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}
