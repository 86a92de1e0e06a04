#pragma once
// Measures calls of a native function from a Lua loop, so that engine
// functions can be set beside an empty native function.
#include <benchmark/benchmark.h>

#include <string_view>

#include <lua.hpp>

#include "talvo/core/script_api.h"

inline int bench_empty_function(lua_State*) { return 0; }

inline lua_CFunction bench_find(ApiFunctions functions, const char* name) {
    for (const ApiFunction& f : functions)
        if (std::string_view(f.name) == name) return f.function;
    return nullptr;
}

// Runs 100,000 calls of `fn` with the loop counter as its one argument per iteration.
inline void bench_lua_calls(benchmark::State& state, lua_CFunction fn) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "fn", fn);
    luaL_loadstring(L, "local fn = fn return function(n) for i = 1, n do fn(i) end end");
    lua_call(L, 0, 1);
    const int loop = lua_gettop(L);
    constexpr int kCalls = 100000;
    for (auto _ : state) {
        lua_pushvalue(L, loop);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 0);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    lua_close(L);
}
