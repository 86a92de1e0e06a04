// Script functions of the frame clock: fpslimit, t/time, dt/delta, sleep,
// freeze, fps, aft, rawtime, ltime, gtime.
#include "talvo/core/clock.h"
#include "talvo/core/script_api.h"

namespace {

int api_t(lua_State* L) {
    lua_pushnumber(L, time_now());
    return 1;
}

int api_dt(lua_State* L) {
    lua_pushnumber(L, time_delta());
    return 1;
}

int api_sleep(lua_State* L) {
    time_sleep(arg_num(L, 1));
    return 0;
}

int api_freeze(lua_State* L) {
    time_freeze(arg_num(L, 1));
    return 0;
}

int api_fps(lua_State* L) {
    lua_pushnumber(L, time_fps());
    return 1;
}

int api_aft(lua_State* L) {
    lua_pushnumber(L, time_work_average());
    return 1;
}

int api_rawtime(lua_State* L) {
    // Keeps the low 32 bits as a signed number, so an epoch of 2147483648 comes out as
    // -2147483648.
    lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(time_epoch())));
    return 1;
}

// Shared by ltime and gtime. The push order is the order of the script's results, and the returned
// count must match the length of the list.
int push_parts(lua_State* L, const TimeParts& p) {
    for (int v : {p.second, p.minute, p.hour, p.day, p.month, p.year, p.weekday}) lua_pushinteger(L, v);
    return 7;
}

// The moment to split into parts: the argument, truncated to 64 bits so that it may exceed the
// range of rawtime, or the current epoch when none is given.
int64_t time_argument(lua_State* L) { return arg_count(L) > 0 ? arg_trunc_i64(L, 1) : time_epoch(); }

int api_ltime(lua_State* L) { return push_parts(L, time_local_at(time_argument(L))); }

int api_gtime(lua_State* L) { return push_parts(L, time_utc_at(time_argument(L))); }

int api_fpslimit(lua_State* L) {
    // A missing, zero or negative limit ends up as 0. The sign is tested before the cast, since -5
    // would otherwise turn into 4294967291.
    const int32_t n = arg_count(L) > 0 ? conv_trunc_i32_or0(arg_num(L, 1)) : 0;
    time_set_fps_limit(n > 0 ? static_cast<uint32_t>(n) : 0);
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"fpslimit", api_fpslimit}, {"t", api_t},       {"dt", api_dt},       {"time", api_t},
    {"delta", api_dt},          {"sleep", api_sleep}, {"freeze", api_freeze}, {"fps", api_fps},
    {"aft", api_aft},           {"rawtime", api_rawtime}, {"ltime", api_ltime}, {"gtime", api_gtime},
};

}  // namespace

ApiFunctions api_functions_time() { return kFunctions; }
