#include "talvo/core/script_api.h"

#include <cmath>
#include <cstring>

namespace {

// A Lua string up to its first zero byte.
std::string_view text_of(const char* text, size_t length) { return {text, strnlen(text, length)}; }

// The direct readers are used only when they agree with the library on a
// state of their own: the two stack pointers follow the stack as values are
// pushed, and every kind of value reads as lua_tonumber and lua_toboolean
// read it. Any other build of LuaJIT fails here and keeps the library calls.
bool stack_reads_as_the_library(lua_State* L) {
    using namespace scr_detail;
    const auto depth = [L] {
        const auto base = reinterpret_cast<uintptr_t>(stack_pointer(L, kStackBaseOffset));
        const auto top = reinterpret_cast<uintptr_t>(stack_pointer(L, kStackTopOffset));
        return top >= base && (top - base) % 8 == 0 ? static_cast<int>((top - base) / 8) : -1;
    };
    if (depth() != 0) return false;
    lua_pushnumber(L, 1.5);
    if (depth() != 1) return false;
    lua_pushnumber(L, -0.0);
    lua_pushnumber(L, -1e300);
    lua_pushnumber(L, HUGE_VAL);
    lua_pushnumber(L, -HUGE_VAL);
    lua_pushnumber(L, std::nan(""));
    lua_pushstring(L, "12.5");
    lua_pushstring(L, "x");
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    lua_pushnil(L);
    lua_newtable(L);
    lua_pushlightuserdata(L, L);
    lua_pushcfunction(L, api_is_table);
    const int n = lua_gettop(L);
    if (depth() != n || direct_count(L) != n) return false;
    const uint64_t* base = stack_pointer(L, kStackBaseOffset);
    for (int i = 1; i <= n + 1; ++i) {  // one past the top: a missing argument
        const bool number = i <= n && lua_type(L, i) == LUA_TNUMBER;
        if (i <= n && number != (slot_type(base[i - 1]) <= kLastNumberType)) return false;
        double got;
        if (direct_num(L, i, &got) != (number || i > n)) return false;
        const double expected = lua_tonumber(L, i);
        if ((number || i > n) && std::memcmp(&expected, &got, sizeof got) != 0) return false;
        if ((lua_toboolean(L, i) != 0) != direct_bool(L, i)) return false;
    }
    return true;
}

bool check_direct_stack() {
    lua_State* L = luaL_newstate();
    if (!L) return false;
    const bool agrees = stack_reads_as_the_library(L);
    lua_close(L);
    return agrees;
}

}  // namespace

// Until the check has run, the readers take the library's calls.
const bool scr_detail::direct_stack = check_direct_stack();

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
