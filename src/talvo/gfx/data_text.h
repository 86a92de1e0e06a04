#pragma once
// Numbers inside the data strings of surfaces, fonts and banks.
#include <cstdint>
#include <string_view>

// A number at the start of a field as the C library's strtol reads it: leading
// blanks, an optional sign, for base 16 an optional "0x" prefix, then digits up
// to the first other character. False without a digit or outside 32 bits signed.
bool data_read_i32(std::string_view field, int base, int32_t& value);
