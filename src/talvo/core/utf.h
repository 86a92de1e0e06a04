#pragma once
// The process-wide UTF-8 to UTF-16 converter of text drawing: code points above
// U+FFFF become surrogate pairs; malformed input becomes U+FFFD, never an error.
#include <string>
#include <string_view>

std::u16string utf8_to_utf16(std::string_view text);
// The same into `out`, whose storage is reused.
void utf8_to_utf16(std::string_view text, std::u16string& out);
std::string utf16_to_utf8(std::u16string_view text);
