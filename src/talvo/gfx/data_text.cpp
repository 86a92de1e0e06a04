#include "talvo/gfx/data_text.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digit's value, or base or more for any other character.
int digit(char c, int base) {
    int v = 99;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : 99;
}

}  // namespace

bool data_read_i32(std::string_view field, int base, int32_t& value) {
    size_t i = 0;
    const size_t n = field.size();
    while (i < n && is_space(field[i])) ++i;
    bool negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    // "0x" is a prefix only when a digit follows; otherwise the 0 is the number.
    if (base == 16 && i + 2 < n && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
        digit(field[i + 2], 16) < 16)
        i += 2;
    if (i >= n || digit(field[i], base) >= base) return false;
    int64_t magnitude = 0;
    for (; i < n && digit(field[i], base) < base; ++i) {
        magnitude = magnitude * base + digit(field[i], base);
        if (magnitude > int64_t{INT32_MAX} + 1) return false;
    }
    const int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value < INT32_MIN || signed_value > INT32_MAX) return false;
    value = static_cast<int32_t>(signed_value);
    return true;
}
