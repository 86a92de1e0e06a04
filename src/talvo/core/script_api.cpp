#include "talvo/core/script_api.h"

#include <cstring>

namespace {

// A Lua string up to its first zero byte.
std::string_view text_of(const char* text, size_t length) { return {text, strnlen(text, length)}; }

}  // namespace

std::string_view scr_to_string_view(lua_State* L, int index) {
    size_t length = 0;
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        const char* text = lua_tolstring(L, index, &length);
        return text_of(text, length);
    }
    case LUA_TNUMBER: {
        lua_pushvalue(L, index);
        const char* text = lua_tolstring(L, -1, &length);
        return text_of(text, length);
    }
    default:
        return {};
    }
}

std::string_view scr_format_value_view(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return "[nil]";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return scr_to_string_view(L, index);
    default: {
        size_t length = 0;
        lua_pushfstring(L, "[%s]", luaL_typename(L, index));
        const char* text = lua_tolstring(L, -1, &length);
        return text_of(text, length);
    }
    }
}

// The copying forms leave the stack as they found it.
std::string scr_to_string(lua_State* L, int index) {
    const int top = lua_gettop(L);
    std::string text(scr_to_string_view(L, index));
    lua_settop(L, top);
    return text;
}

std::string scr_format_value(lua_State* L, int index) {
    const int top = lua_gettop(L);
    std::string text(scr_format_value_view(L, index));
    lua_settop(L, top);
    return text;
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
