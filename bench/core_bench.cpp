// The cost of calling an engine function from Lua, next to an empty native function.
#include "lua_calls.h"

namespace {

void BM_LuaCall_EmptyNative(benchmark::State& state) { bench_lua_calls(state, bench_empty_function); }
void BM_LuaCall_EngineHex(benchmark::State& state) { bench_lua_calls(state, bench_find(api_functions_log(), "hex")); }
void BM_LuaCall_EngineRawtime(benchmark::State& state) {
    bench_lua_calls(state, bench_find(api_functions_time(), "rawtime"));
}

BENCHMARK(BM_LuaCall_EmptyNative);
BENCHMARK(BM_LuaCall_EngineHex);
BENCHMARK(BM_LuaCall_EngineRawtime);

}  // namespace
