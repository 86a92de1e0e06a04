// The argument readers of the native script functions against the library's
// own lua_gettop, lua_tonumber and lua_toboolean, on values of every kind
// passed from Lua: in the main state, through pcall, inside a coroutine, and
// with enough arguments to move the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "talvo/core/script_api.h"

namespace {

std::vector<std::string> g_mismatches;
int g_calls = 0;

// Compares every reader on every argument and one past the last.
int compare_readers(lua_State* L) {
    ++g_calls;
    const int n = lua_gettop(L);
    if (arg_count(L) != n) g_mismatches.push_back("count " + std::to_string(n));
    for (int i = 1; i <= n + 2; ++i) {
        const double expected = lua_tonumber(L, i), got = arg_num(L, i);
        if (std::memcmp(&expected, &got, sizeof got) != 0)
            g_mismatches.push_back("number " + std::to_string(i) + " of " + std::to_string(n));
        if ((lua_toboolean(L, i) != 0) != arg_bool(L, i))
            g_mismatches.push_back("flag " + std::to_string(i) + " of " + std::to_string(n));
    }
    // The first three at once, as the hot calls read them.
    double first[3];
    if (arg_nums(L, first) != n) g_mismatches.push_back("count with the numbers " + std::to_string(n));
    for (int i = 1; i <= 3; ++i) {
        const double expected = lua_tonumber(L, i);
        if (std::memcmp(&expected, &first[i - 1], sizeof expected) != 0)
            g_mismatches.push_back("number " + std::to_string(i) + " of " + std::to_string(n) + " read at once");
    }
    // The first ones floored at once, as the shapes read their pixels.
    const auto floors_differ = [L](const int32_t* got, int count) {
        for (int i = 0; i < count; ++i)
            if (got[i] != arg_floor_i32(L, i + 1)) return true;
        return false;
    };
    int32_t two[2], five[5], seven[7];
    arg_floors(L, two);
    arg_floors(L, five);
    arg_floors(L, seven);
    if (floors_differ(two, 2) || floors_differ(five, 5) || floors_differ(seven, 7))
        g_mismatches.push_back("floors of " + std::to_string(n) + " read at once");
    // Counted from the top, as table walks read keys and values.
    for (int i = -1; i >= -n; --i) {
        const double expected = lua_tonumber(L, i), got = arg_num(L, i);
        if (std::memcmp(&expected, &got, sizeof got) != 0 || (lua_toboolean(L, i) != 0) != arg_bool(L, i))
            g_mismatches.push_back("from the top " + std::to_string(i) + " of " + std::to_string(n));
    }
    return 0;
}

TEST(ScriptArgs, ReadersGiveWhatTheLibraryGives) {
    // This build's LuaJIT is the one the direct reads are made for.
    EXPECT_TRUE(scr_detail::direct_stack);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "f", compare_readers);
    const char* script = R"(
        local values = { 0, -0, 1.5, -2.75, 1e308, -1e308, 1/0, -1/0, 0/0, 2^53, -2^63, 4294967296.5,
                         "12", " 0x10 ", "1e3", "-7.5", "x", "", true, false, {}, f, coroutine.create(f) }
        for _, v in ipairs(values) do f(v) f(1, v) f(v, nil, v) end
        f() f(nil) f(nil, nil, 3) f(false, 1) f(1, 2, 3, nil)
        local many = {}
        for i = 1, 300 do many[i] = values[i % #values + 1] end
        f(unpack(many))
        pcall(f, 3.5, "4", true)
        local co = coroutine.create(function(...) f(...) coroutine.yield() f(...) end)
        coroutine.resume(co, 9, "9", false)
        coroutine.resume(co)
        for i = 1, 200 do f(i, i + 0.5, -i) end  -- compiled calls
        for i = 1, 200 do
            f(i, i + 0.5, -i, i / 4, -i / 4, i * 3, i % 7 - 3.5)  -- seven numbers in range
            f(-i / 4, i - 0.5, 2^31 - i / 8, -2^31 + i / 8, i * 1e7, -0.0, i / 3, 7)  -- at the range's ends
            f(i, "2", i, i, i, true, i)
            f(i, i, i, i, i, i, 0/0)
        end
    )";
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    lua_close(L);
    EXPECT_GT(g_calls, 250);
    EXPECT_TRUE(g_mismatches.empty()) << g_mismatches.size() << " mismatches, the first: " << g_mismatches.front();
}

}  // namespace
