#pragma once
// Argument readers shared by the graphics script functions.
#include <cmath>
#include <cstdint>

#include "talvo/core/convert.h"
#include "talvo/core/script_api.h"

// A colour byte: floored, a 16-bit integer (values outside -32768 ... 32767
// read as 0), cut to its low byte.
inline uint8_t arg_colour_byte(lua_State* L, int index) { return conv_trunc_byte(std::floor(arg_num(L, index))); }

// A colour word: floored, its low 16 bits (colour1 low byte, colour2 high byte).
inline uint16_t arg_colour_word(lua_State* L, int index) { return static_cast<uint16_t>(arg_floor_i32(L, index)); }
