// Script functions of the native random generator, reached as _O.srand,
// _O.rnd and _O.irnd.
#include "talvo/core/rng.h"
#include "talvo/core/script_api.h"

namespace {

int api_o_srand(lua_State* L) {
    // An explicit seed keeps its bit pattern, so negative seeds are accepted as well.
    if (arg_count(L) > 0)
        rng_seed(static_cast<uint32_t>(arg_trunc_i32(L, 1)));
    else
        rng_seed_from_clock();
    return 0;
}

int api_o_rnd(lua_State* L) {
    if (arg_count(L) == 0) {
        // The 32 random bits are handed out as a signed number: 0xFFFFFFFF arrives in the script
        // as -1.
        lua_pushinteger(L, static_cast<int32_t>(rng_next()));
    } else if (lua_istable(L, 1)) {
        const size_t length = lua_objlen(L, 1);
        // An empty table has no element to pick and gives nil; a longer length than 32 bits would
        // be cut by the cast below.
        if (length == 0 || length > UINT32_MAX) {
            lua_pushnil(L);
        } else {
            // The +1 moves the drawn index to Lua's one-based array positions.
            lua_rawgeti(L, 1, static_cast<int>(rng_index(static_cast<uint32_t>(length)) + 1));
        }
    } else {
        lua_pushnumber(L, rng_scale(arg_num(L, 1)));
    }
    return 1;
}

int api_o_irnd(lua_State* L) {
    lua_pushinteger(L, rng_int(arg_num(L, 1)));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"_o_srand", api_o_srand},
    {"_o_rnd", api_o_rnd},
    {"_o_irnd", api_o_irnd},
};

}  // namespace

ApiFunctions api_functions_rng() { return kFunctions; }
