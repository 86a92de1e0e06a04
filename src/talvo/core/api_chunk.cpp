// Script functions of the memory chunks: newchk, delchk, modchk, chunk,
// chkinfo, wipe, write, read, transfer, memcpy, memset, memsbs, peek, peek2,
// peek4, poke, poke2, poke4. Addresses, lengths and sizes keep the low 32 bits
// of the truncated number, so a negative address lies beyond every chunk.
#include <vector>

#include "talvo/core/chunk.h"
#include "talvo/core/script_api.h"

namespace {

uint8_t arg_byte(lua_State* L, int index) { return conv_trunc_byte(arg_num(L, index)); }

int api_newchk(lua_State* L) {
    lua_pushboolean(L, chk_create(arg_u32_low(L, 1), scr_to_string(L, 2)));
    return 1;
}

int api_delchk(lua_State* L) {
    chk_delete(scr_to_string(L, 1));
    return 0;
}

int api_modchk(lua_State* L) {
    lua_pushboolean(L, chk_resize(arg_u32_low(L, 1)));
    return 1;
}

int api_chunk(lua_State* L) {
    chk_select(scr_to_string(L, 1));
    return 0;
}

int api_chkinfo(lua_State* L) {
    uint32_t size = 0, used_end = 0, free_bytes = 0;
    const std::string name = chk_info(&size, &used_end, &free_bytes);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushnumber(L, size);
    lua_pushnumber(L, used_end);
    lua_pushnumber(L, free_bytes);
    return 4;
}

int api_wipe(lua_State* L) {
    chk_wipe(arg_count(L) > 0 ? arg_byte(L, 1) : 0);
    return 0;
}

int api_write(lua_State* L) {
    chk_write_hex(arg_u32_low(L, 1), scr_to_string(L, 2), arg_count(L) > 2 && arg_bool(L, 3));
    return 0;
}

int api_read(lua_State* L) {
    scr_push_text(L, chk_read_hex(arg_u32_low(L, 1), arg_u32_low(L, 2), arg_count(L) > 2 && arg_bool(L, 3)));
    return 1;
}

int api_transfer(lua_State* L) {
    chk_transfer(arg_u32_low(L, 1), scr_to_string(L, 2), arg_u32_low(L, 3), arg_u32_low(L, 4));
    return 0;
}

int api_memcpy(lua_State* L) {
    chk_copy(arg_u32_low(L, 1), arg_u32_low(L, 2), arg_u32_low(L, 3));
    return 0;
}

int api_memset(lua_State* L) {
    chk_fill(arg_u32_low(L, 1), arg_u32_low(L, 2), arg_byte(L, 3));
    return 0;
}

// With a table, every key-value pair in traversal order is a from byte and a
// to byte; otherwise the third and fourth arguments are.
int api_memsbs(lua_State* L) {
    const uint32_t address = arg_u32_low(L, 1);
    const uint32_t length = arg_u32_low(L, 2);
    if (!lua_istable(L, 3)) {
        chk_replace_byte(address, length, arg_byte(L, 3), arg_byte(L, 4));
        return 0;
    }
    std::vector<uint8_t> from, to;
    lua_pushnil(L);
    while (lua_next(L, 3) != 0) {
        from.push_back(arg_byte(L, -2));
        to.push_back(arg_byte(L, -1));
        lua_pop(L, 1);
    }
    chk_substitute(address, length, from.data(), to.data(), static_cast<uint32_t>(from.size()));
    return 0;
}

int api_peek(lua_State* L) {
    lua_pushnumber(L, chk_peek8(arg_u32_low(L, 1)));
    return 1;
}

int api_peek2(lua_State* L) {
    lua_pushnumber(L, chk_peek16(arg_u32_low(L, 1)));
    return 1;
}

int api_peek4(lua_State* L) {
    lua_pushnumber(L, static_cast<int32_t>(chk_peek32(arg_u32_low(L, 1))));
    return 1;
}

int api_poke(lua_State* L) {
    chk_poke8(arg_u32_low(L, 1), arg_byte(L, 2));
    return 0;
}

int api_poke2(lua_State* L) {
    chk_poke16(arg_u32_low(L, 1), conv_trunc_u16_low(arg_num(L, 2)));
    return 0;
}

int api_poke4(lua_State* L) {
    chk_poke32(arg_u32_low(L, 1), arg_u32_low(L, 2));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"newchk", api_newchk},   {"delchk", api_delchk}, {"modchk", api_modchk}, {"chunk", api_chunk},
    {"chkinfo", api_chkinfo}, {"wipe", api_wipe},     {"write", api_write},   {"read", api_read},
    {"transfer", api_transfer}, {"memcpy", api_memcpy}, {"memset", api_memset}, {"memsbs", api_memsbs},
    {"peek", api_peek},       {"peek2", api_peek2},   {"peek4", api_peek4},   {"poke", api_poke},
    {"poke2", api_poke2},     {"poke4", api_poke4},
};

}  // namespace

ApiFunctions api_functions_chunk() { return kFunctions; }
