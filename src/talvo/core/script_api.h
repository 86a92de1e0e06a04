#pragma once
// Conventions of the native script functions: arguments are never type-checked;
// numbers read as 0 when they are not numbers, texts as "" when they are neither
// strings nor numbers, flags by truthiness, optional arguments by the count.
#include <cstdint>
#include <cstring>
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

// The readers below give exactly what lua_gettop, lua_tonumber and
// lua_toboolean give. Where LuaJIT keeps its stack as this build knows it
// (checked once at start, on a state of its own), a number or flag argument
// is read straight from the call's stack slot, a few instructions instead of
// two calls into the library per argument; every other value still goes
// through the library.
namespace scr_detail {
// LuaJIT 2.1 with 64-bit references: the first argument's slot and the slot
// above the last are pointers at these offsets of lua_State; a slot is 8 bytes.
constexpr size_t kStackBaseOffset = 0x20, kStackTopOffset = 0x28;
extern const bool direct_stack;
inline const uint64_t* stack_pointer(lua_State* L, size_t offset) {
    const uint64_t* slot;
    std::memcpy(&slot, reinterpret_cast<const char*>(L) + offset, sizeof slot);
    return slot;
}
// The type of a slot is in its top 17 bits; numbers are the values whose
// type, as an unsigned 32-bit word, is at most 0xFFFFFFF2 (every other
// value is a NaN of a reserved form); nil and false are the two largest.
inline uint32_t slot_type(uint64_t slot) { return static_cast<uint32_t>(static_cast<int64_t>(slot) >> 47); }
constexpr uint32_t kLastNumberType = 0xFFFFFFF2u, kFalseType = 0xFFFFFFFEu;

// The direct reads (index >= 1), valid only where direct_stack is set.
inline int direct_count(lua_State* L) {
    return static_cast<int>(stack_pointer(L, kStackTopOffset) - stack_pointer(L, kStackBaseOffset));
}
// The number in a slot between the stack's bounds (0 past the top); false for
// a value that is not a number (the library converts it).
inline bool slot_num(const uint64_t* slot, const uint64_t* top, double* value) {
    if (slot >= top) {
        *value = 0;
        return true;
    }
    if (slot_type(*slot) > kLastNumberType) return false;
    std::memcpy(value, slot, sizeof *value);
    return true;
}
inline bool direct_num(lua_State* L, int index, double* value) {
    return slot_num(stack_pointer(L, kStackBaseOffset) + (index - 1), stack_pointer(L, kStackTopOffset), value);
}
inline bool direct_bool(lua_State* L, int index) {
    const uint64_t* slot = stack_pointer(L, kStackBaseOffset) + (index - 1);
    return slot < stack_pointer(L, kStackTopOffset) && slot_type(*slot) < kFalseType;
}
}  // namespace scr_detail

inline int arg_count(lua_State* L) { return scr_detail::direct_stack ? scr_detail::direct_count(L) : lua_gettop(L); }
// Indices from the top (negative) go through the library.
inline double arg_num(lua_State* L, int index) {
    double value;
    if (scr_detail::direct_stack && index > 0 && scr_detail::direct_num(L, index, &value)) return value;
    return lua_tonumber(L, index);
}
inline bool arg_bool(lua_State* L, int index) {
    return scr_detail::direct_stack && index > 0 ? scr_detail::direct_bool(L, index) : lua_toboolean(L, index) != 0;
}
// The numbers at indices 1 to N at once, as arg_num gives them, and the
// argument count: the stack's bounds are read once for the lot.
template <int N>
inline int arg_nums(lua_State* L, double (&values)[N]) {
    if (!scr_detail::direct_stack) {
        for (int i = 0; i < N; ++i) values[i] = lua_tonumber(L, i + 1);
        return lua_gettop(L);
    }
    const uint64_t* const base = scr_detail::stack_pointer(L, scr_detail::kStackBaseOffset);
    const uint64_t* const top = scr_detail::stack_pointer(L, scr_detail::kStackTopOffset);
    for (int i = 0; i < N; ++i)
        if (!scr_detail::slot_num(base + i, top, &values[i])) values[i] = lua_tonumber(L, i + 1);
    return static_cast<int>(top - base);
}
// Pixels, colours and sizes: floored.
inline int32_t arg_floor_i32(lua_State* L, int index) { return conv_floor_i32(arg_num(L, index)); }
namespace scr_detail {
[[gnu::noinline]] inline void floors_one_by_one(lua_State* L, int32_t* values, int n) {
    for (int i = 0; i < n; ++i) values[i] = arg_floor_i32(L, i + 1);
}
}  // namespace scr_detail
// The arguments 1 to N floored, as arg_floor_i32 gives them, for the calls
// that take nothing but pixels and colours. Where all N are passed they are
// converted straight from their slots, two at a time: a value that is not a
// number reads there as NaN, whose INT32_MIN sends the lot (as it does a
// number out of range) through the one-by-one reads.
template <int N>
inline void arg_floors(lua_State* L, int32_t (&values)[N]) {
    if (scr_detail::direct_stack) {
        const uint64_t* const base = scr_detail::stack_pointer(L, scr_detail::kStackBaseOffset);
        const uint64_t* const top = scr_detail::stack_pointer(L, scr_detail::kStackTopOffset);
        if (top - base >= N && conv_floor_i32_n<N>(reinterpret_cast<const double*>(base), values)) return;
    }
    scr_detail::floors_one_by_one(L, values, N);
}
// Addresses, lengths and counts: truncated toward zero.
inline int32_t arg_trunc_i32(lua_State* L, int index) { return conv_trunc_i32(arg_num(L, index)); }
inline int64_t arg_trunc_i64(lua_State* L, int index) { return conv_trunc_i64(arg_num(L, index)); }
inline uint32_t arg_u32_low(lua_State* L, int index) { return conv_trunc_u32_low(arg_num(L, index)); }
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
