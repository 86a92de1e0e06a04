// The cost of calling an engine function from Lua, next to an empty native function.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "talvo/core/script_api.h"

namespace {

int empty_function(lua_State*) { return 0; }

lua_CFunction find(ApiFunctions functions, const char* name) {
    for (const ApiFunction& f : functions)
        if (std::string_view(f.name) == name) return f.function;
    return nullptr;
}

// Runs `calls` of the global `fn` with one number argument inside a Lua loop.
void lua_calls(benchmark::State& state, lua_CFunction fn) {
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

void BM_LuaCall_EmptyNative(benchmark::State& state) { lua_calls(state, empty_function); }
void BM_LuaCall_EngineHex(benchmark::State& state) { lua_calls(state, find(api_functions_log(), "hex")); }
void BM_LuaCall_EngineRawtime(benchmark::State& state) { lua_calls(state, find(api_functions_time(), "rawtime")); }

BENCHMARK(BM_LuaCall_EmptyNative);
BENCHMARK(BM_LuaCall_EngineHex);
BENCHMARK(BM_LuaCall_EngineRawtime);

}  // namespace
