#pragma once
// Conventions of the native script functions: arguments are never type-checked;
// numbers read as 0 when they are not numbers, texts as "" when they are neither
// strings nor numbers, flags by truthiness, optional arguments by the count.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "talvo/core/convert.h"

// A string argument, or a number's own text; any other value gives "".
// Ends at the first zero byte, like every text crossing the script boundary.
std::string scr_to_string(lua_State* L, int index);
// The text of any value for the log functions and print().
std::string scr_format_value(lua_State* L, int index);
// The same two texts without a copy, for calls made every frame: valid while
// the value stays on the stack. A number's text (and the text of a table or
// other object) is made on a new value pushed onto the stack, where it stays
// until the function returns, so these are read after the other arguments.
std::string_view scr_to_string_view(lua_State* L, int index);
std::string_view scr_format_value_view(lua_State* L, int index);

inline int arg_count(lua_State* L) { return lua_gettop(L); }
inline double arg_num(lua_State* L, int index) { return lua_tonumber(L, index); }
inline bool arg_bool(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
// Pixels, colours and sizes: floored.
inline int32_t arg_floor_i32(lua_State* L, int index) { return conv_floor_i32(lua_tonumber(L, index)); }
// Addresses, lengths and counts: truncated toward zero.
inline int32_t arg_trunc_i32(lua_State* L, int index) { return conv_trunc_i32(lua_tonumber(L, index)); }
inline int64_t arg_trunc_i64(lua_State* L, int index) { return conv_trunc_i64(lua_tonumber(L, index)); }
inline uint32_t arg_u32_low(lua_State* L, int index) { return conv_trunc_u32_low(lua_tonumber(L, index)); }
// An optional number: `missing` when the call passes fewer arguments.
inline double arg_num_or(lua_State* L, int index, double missing) {
    return arg_count(L) >= index ? arg_num(L, index) : missing;
}

// Pushes a text handed back to a script: it ends at its first zero byte.
void scr_push_text(lua_State* L, std::string_view text);
// The same, or nil for the empty text.
void scr_push_text_or_nil(lua_State* L, std::string_view text);
// A new table holding the texts at keys 1 to n.
void scr_push_text_list(lua_State* L, const std::vector<std::string>& texts);

// Keeps the value at `index` in the reserved global `name` when it is a
// function, else clears it; written raw, so a script's metatable on the
// globals is not consulted. True when a function was kept.
bool scr_keep_function(lua_State* L, int index, const char* name);

// Furnishing a fresh state: the native defined before the prelude runs (whose
// clearing of the globals removes it again), and the snippet run after the
// engine functions are registered (seeds the prelude's generator, builds _S and _O).
int api_is_table(lua_State* L);
extern const char* const scr_post_registration_text;
// The names of the engine functions this build registers, each once, in
// registration order (the "_o_" ones end up in _O without their prefix).
std::vector<std::string_view> scr_registered_names();

// One registered script function.
struct ApiFunction {
    const char* name;
    lua_CFunction function;
};
using ApiFunctions = std::span<const ApiFunction>;

// Each module lists its script functions beside its bindings; the registration
// (core/register.cpp) gathers them and registers them in the engine's fixed order.
ApiFunctions api_functions_log();
ApiFunctions api_functions_system();
ApiFunctions api_functions_time();
ApiFunctions api_functions_rng();
ApiFunctions api_functions_chunk();
ApiFunctions api_functions_palette();
ApiFunctions api_functions_surface();
ApiFunctions api_functions_draw();
ApiFunctions api_functions_shapes();
ApiFunctions api_functions_sprite();
ApiFunctions api_functions_font();
ApiFunctions api_functions_text();
ApiFunctions api_functions_bank();
ApiFunctions api_functions_window();
ApiFunctions api_functions_shader();
ApiFunctions api_functions_gif();
ApiFunctions api_functions_input();
ApiFunctions api_functions_folders();
ApiFunctions api_functions_file();
ApiFunctions api_functions_audio();
ApiFunctions api_functions_online();
ApiFunctions api_functions_tools();
