#include "talvo/core/utf.h"

#include <cstdint>

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bounds of the second byte of a sequence led by `lead`, which excludes
// overlong forms, UTF-16 surrogates and code points above U+10FFFF.
struct SecondByte {
    unsigned char low, high;
};
SecondByte second_byte_range(unsigned char lead) {
    switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
    }
}

// Writes a code point's one or two units at o; returns the end.
char16_t* put_code_point(char16_t* o, uint32_t cp) {
    if (cp < 0x10000) {
        *o++ = static_cast<char16_t>(cp);
        return o;
    }
    cp -= 0x10000;
    *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return o;
}

}  // namespace

// Each maximal ill-formed part becomes one U+FFFD, as Unicode recommends: a
// sequence cut short costs one replacement, and the byte that cut it is read anew.
// No byte gives more than one unit, so the text's length bounds the output.
void utf8_to_utf16(std::string_view text, std::u16string& out) {
    out.resize(text.size());
    char16_t* o = out.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            *o++ = static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        int length = 0;
        uint32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        }
        ++i;
        if (length == 0) {
            *o++ = kReplacement;
            continue;
        }
        const SecondByte range = second_byte_range(lead);
        int taken = 1;
        for (; taken < length && i < n; ++taken, ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const bool fits = taken == 1 ? c >= range.low && c <= range.high : is_continuation(c);
            if (!fits) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (taken == length)
            o = put_code_point(o, cp);
        else
            *o++ = kReplacement;
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    utf8_to_utf16(text, out);
    return out;
}

// An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            const bool paired = cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (paired) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
