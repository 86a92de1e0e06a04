// Script functions of surfaces: newsrf, delsrf, expsrf, target, srfname,
// srfmem, srfsize, srfshot.
#include "talvo/core/script_api.h"
#include "talvo/gfx/surface.h"

namespace {

// Addresses: truncated toward zero, out of the 32-bit range asks for the first fit.
int32_t arg_address(lua_State* L, int index) { return arg_trunc_i32(L, index); }
// Sizes: truncated toward zero, their low 32 bits.
uint32_t arg_size(lua_State* L, int index) { return arg_u32_low(L, index); }

// A string in first place is surface data, even one like "64", since lua_type does not convert;
// anything else is read as width and height. Both branches then sort out the optional name and
// address alike.
int api_newsrf(lua_State* L) {
    const int n = arg_count(L);
    std::string name;
    if (lua_type(L, 1) == LUA_TSTRING) {
        const std::string text = scr_to_string(L, 1);
        // With three arguments the second is the name whatever its type. With two its type
        // decides: "7" is a name, while 7 is an address and the name is left to the _auto form. An
        // address of -1 asks for the first fit.
        if (n >= 3)
            name = srf_new_from_data(text, scr_to_string(L, 2), arg_address(L, 3));
        else if (n == 2 && lua_type(L, 2) == LUA_TSTRING)
            name = srf_new_from_data(text, scr_to_string(L, 2), -1);
        else
            name = srf_new_from_data_auto(text, n == 2 ? arg_address(L, 2) : -1);
    } else {
        // The same choice one place later: (64, 32, 100) means address 100 with an automatic name,
        // and (64, 32, "a") means name "a" at the first fit.
        const uint32_t w = arg_size(L, 1), h = arg_size(L, 2);
        if (n >= 4)
            name = srf_new_sized(w, h, scr_to_string(L, 3), arg_address(L, 4));
        else if (n == 3 && lua_type(L, 3) == LUA_TSTRING)
            name = srf_new_sized(w, h, scr_to_string(L, 3), -1);
        else
            name = srf_new_sized_auto(w, h, n == 3 ? arg_address(L, 3) : -1);
    }
    // The name goes back to the script, which has no other way to learn an automatic one from this
    // call.
    scr_push_text(L, name);
    return 1;
}

int api_delsrf(lua_State* L) {
    srf_delete(scr_to_string(L, 1));
    return 0;
}

int api_expsrf(lua_State* L) {
    scr_push_text(L, srf_export_target());
    return 1;
}

int api_target(lua_State* L) {
    // Nil counts as the screen because srfname gives nil for it, so a script can save srfname()
    // and later pass it to target() to return to where it was.
    if (lua_isnoneornil(L, 1))
        srf_target_screen();
    else
        srf_set_target(scr_to_string(L, 1));
    return 0;
}

int api_srfname(lua_State* L) {
    if (srf_is_target_screen())
        lua_pushnil(L);
    else
        scr_push_text(L, srf_get_target_name());
    return 1;
}

// An unknown name gives 0, 0 and "".
int push_mem(lua_State* L, int32_t address, uint32_t size, const std::string& chunk_name) {
    lua_pushinteger(L, address);
    // Pushed as a floating-point number, which holds every unsigned 32-bit size exactly; sizes
    // from 2^31 up would not fit a lua_Integer of 32 bits.
    lua_pushnumber(L, size);
    scr_push_text(L, chunk_name);
    return 3;
}

int api_srfmem(lua_State* L) {
    // These starting values are what the script receives if the lookup writes nothing.
    int32_t address = 0;
    uint32_t size = 0;
    std::string chunk_name;
    if (arg_count(L) == 0)
        srf_get_target_mem(&address, &size, &chunk_name);
    else
        srf_get_mem(scr_to_string(L, 1), &address, &size, &chunk_name);
    return push_mem(L, address, size, chunk_name);
}

int api_srfsize(lua_State* L) {
    uint32_t width = 0, height = 0;
    if (arg_count(L) == 0)
        srf_get_target_size(&width, &height);
    else
        srf_get_size(scr_to_string(L, 1), &width, &height);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    return 2;
}

int api_srfshot(lua_State* L) {
    // Count and type pick the form: (path, 2, true) is a scaled shot with a flag, while (path,
    // 320, 200) has a number in third place and so passes both numbers to srf_shot, with the flag
    // moved to fourth.
    const int n = arg_count(L);
    const std::string path = scr_to_string(L, 1);
    if (n <= 1)
        srf_shot_window(path);
    else if (n == 2)
        srf_shot_scaled(path, arg_num(L, 2), false);
    else if (lua_type(L, 3) != LUA_TNUMBER)
        srf_shot_scaled(path, arg_num(L, 2), arg_bool(L, 3));
    else
        srf_shot(path, arg_trunc_i32(L, 2), arg_trunc_i32(L, 3), n >= 4 && arg_bool(L, 4));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"newsrf", api_newsrf},   {"delsrf", api_delsrf},   {"expsrf", api_expsrf},   {"target", api_target},
    {"srfname", api_srfname}, {"srfmem", api_srfmem},   {"srfsize", api_srfsize}, {"srfshot", api_srfshot},
};

}  // namespace

ApiFunctions api_functions_surface() { return kFunctions; }
