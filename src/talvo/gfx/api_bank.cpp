// Script functions of banks: newbnk, delbnk, expbnk, bank, bnksize, bset, bget.
// Sizes, coordinates and values keep the low 32 bits of the number truncated
// to 64 bits; byte indices and addresses are truncated to 32 bits.
#include "talvo/core/script_api.h"
#include "talvo/gfx/bank.h"

namespace {

// An absent byte index means the whole cell.
uint32_t arg_byte_index(lua_State* L, int index) {
    return static_cast<uint32_t>(arg_count(L) >= index ? arg_trunc_i32(L, index) : -1);
}

int api_newbnk(lua_State* L) {
    const int n = arg_count(L);
    const std::string name = scr_to_string(L, 1);
    bool made;
    if (n <= 2 || (n == 3 && lua_type(L, 2) == LUA_TSTRING))
        made = bnk_load(name, scr_to_string(L, 2), n == 3 ? arg_trunc_i32(L, 3) : -1);
    else
        made = bnk_create(name, arg_u32_low(L, 2), arg_u32_low(L, 3), n >= 4 ? arg_u32_low(L, 4) : 1,
                          n >= 5 ? arg_trunc_i32(L, 5) : -1);
    lua_pushboolean(L, made);
    return 1;
}

int api_delbnk(lua_State* L) {
    if (arg_count(L) == 0)
        bnk_delete_current();
    else
        bnk_delete(scr_to_string(L, 1));
    return 0;
}

int api_expbnk(lua_State* L) {
    scr_push_text(L, arg_count(L) == 0 ? bnk_export_current() : bnk_export_named(scr_to_string(L, 1)));
    return 1;
}

int api_bank(lua_State* L) {
    if (arg_count(L) == 0) {
        scr_push_text(L, bnk_get_current_name());
        return 1;
    }
    bnk_select(scr_to_string(L, 1));
    return 0;
}

int api_bnksize(lua_State* L) {
    uint32_t width = 0, height = 0, depth = 0;
    bnk_get_size(&width, &height, &depth);
    for (const uint32_t v : {width, height, depth}) lua_pushinteger(L, static_cast<int32_t>(v));
    return 3;
}

int api_bset(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING)
        bnk_set_named_cell(scr_to_string(L, 1), arg_u32_low(L, 2), arg_u32_low(L, 3), arg_u32_low(L, 4),
                           arg_byte_index(L, 5));
    else
        bnk_set_current_cell(arg_u32_low(L, 1), arg_u32_low(L, 2), arg_u32_low(L, 3), arg_byte_index(L, 4));
    return 0;
}

// Cells read back as signed 32-bit integers: 2^31 and above come back negative.
int api_bget(lua_State* L) {
    const uint32_t value = lua_type(L, 1) == LUA_TSTRING
                               ? bnk_get_named_cell(scr_to_string(L, 1), arg_u32_low(L, 2), arg_u32_low(L, 3),
                                                    arg_byte_index(L, 4))
                               : bnk_get_current_cell(arg_u32_low(L, 1), arg_u32_low(L, 2), arg_byte_index(L, 3));
    lua_pushinteger(L, static_cast<int32_t>(value));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"newbnk", api_newbnk},   {"delbnk", api_delbnk}, {"expbnk", api_expbnk}, {"bank", api_bank},
    {"bnksize", api_bnksize}, {"bset", api_bset},     {"bget", api_bget},
};

}  // namespace

ApiFunctions api_functions_bank() { return kFunctions; }
