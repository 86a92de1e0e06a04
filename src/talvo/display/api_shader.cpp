// Script functions of the shader stage: shader, the uniform setters shdrf,
// shdrf2 ... shdri4, and shdrsrf.
#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "talvo/core/script_api.h"
#include "talvo/display/shader.h"

namespace {

int api_shader(lua_State* L) {
    if (arg_count(L) == 0)
        shd_disable();
    else
        shd_set_shader(scr_to_string(L, 1));
    return 0;
}

// A Lua array read element by element (nil and non-numbers read as 0).
template <typename T, typename Convert>
std::vector<T> read_lua_array(lua_State* L, int index, Convert convert) {
    const size_t n = lua_objlen(L, index);
    std::vector<T> values(n);
    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i + 1));
        values[i] = convert(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return values;
}

std::vector<float> shd_read_lua_floats(lua_State* L, int index) { return read_lua_array<float>(L, index, conv_to_f32); }

std::vector<int32_t> shd_read_lua_ints(lua_State* L, int index) {
    return read_lua_array<int32_t>(L, index, conv_trunc_i32);
}

// Whole values of N components in an array of n numbers; the rest is not sent.
int32_t array_count(size_t n, int components) {
    return static_cast<int32_t>(std::min<size_t>(n / static_cast<size_t>(components), std::numeric_limits<int32_t>::max()));
}

// shdrf ... shdrf4 (float components) and shdri ... shdri4 (int components):
// a table sets an array, numbers set one value.
template <typename T, int N>
int api_uniform(lua_State* L) {
    if (lua_istable(L, 2)) {
        if constexpr (std::is_same_v<T, float>) {
            const std::vector<float> values = shd_read_lua_floats(L, 2);
            shd_set_float_array(scr_to_string(L, 1), values.data(), array_count(values.size(), N), N);
        } else {
            const std::vector<int32_t> values = shd_read_lua_ints(L, 2);
            shd_set_int_array(scr_to_string(L, 1), values.data(), array_count(values.size(), N), N);
        }
        return 0;
    }
    T values[N];
    for (int i = 0; i < N; ++i) {
        if constexpr (std::is_same_v<T, float>)
            values[i] = conv_to_f32(arg_num(L, 2 + i));
        else
            values[i] = arg_floor_i32(L, 2 + i);
    }
    if constexpr (std::is_same_v<T, float>)
        shd_set_float(scr_to_string(L, 1), values, N);
    else
        shd_set_int(scr_to_string(L, 1), values, N);
    return 0;
}

int api_shdrsrf(lua_State* L) {
    shd_bind_surface(scr_to_string(L, 1), scr_to_string(L, 2));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"shader", api_shader},
    {"shdrf", api_uniform<float, 1>},
    {"shdrf2", api_uniform<float, 2>},
    {"shdrf3", api_uniform<float, 3>},
    {"shdrf4", api_uniform<float, 4>},
    {"shdri", api_uniform<int32_t, 1>},
    {"shdri2", api_uniform<int32_t, 2>},
    {"shdri3", api_uniform<int32_t, 3>},
    {"shdri4", api_uniform<int32_t, 4>},
    {"shdrsrf", api_shdrsrf},
};

}  // namespace

ApiFunctions api_functions_shader() { return kFunctions; }
