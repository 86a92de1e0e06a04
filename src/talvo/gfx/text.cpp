// Text layout and glyph drawing. Positions are worked out in 64 bits, so that
// no script coordinate, camera or baseline shift can overflow on the way.
#include "talvo/gfx/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/pixel.h"

namespace {

constexpr uint16_t kSpace = 32;
constexpr uint16_t kLineFeed = 10;

uint16_t code_of(char byte) { return static_cast<unsigned char>(byte); }
uint16_t code_of(char16_t unit) { return unit; }

// The walk along the fallback chain after the first font missed.
const Glyph* find_in_fallbacks(const Font* font, uint16_t code, int32_t* y_adjust, const Font** owner) {
    int32_t adjust = 0;
    // Every fallback is a registered font, so a walk longer than the registry
    // has come round to a font it visited: the code is missing.
    for (size_t steps_left = fnt_count();;) {
        adjust = wrap_sub_i32(adjust, font->baseline_shift);
        font = font->fallback;
        if (!font || steps_left-- == 0) break;
        adjust = wrap_add_i32(adjust, font->baseline_shift);
        if (const Glyph* glyph = font->glyphs.find(code)) {
            if (y_adjust) *y_adjust = wrap_add_i32(*y_adjust, adjust);
            if (owner) *owner = font;
            return glyph;
        }
    }
    if (y_adjust) *y_adjust = wrap_add_i32(*y_adjust, adjust);
    return nullptr;
}

const Glyph* find(const Font* font, uint16_t code, int32_t* y_adjust, const Font** owner) {
    if (code == kSpace) return nullptr;
    if (const Glyph* glyph = font->glyphs.find(code)) {
        if (owner) *owner = font;
        return glyph;
    }
    return find_in_fallbacks(font, code, y_adjust, owner);
}

// The pen step of a code: its glyph's advance, else the space advance of the
// current font (never a fallback's).
int32_t advance_of(const Font& font, uint16_t code) {
    const Glyph* glyph = find(&font, code, nullptr, nullptr);
    return glyph ? glyph->advance : font.space_advance;
}

template <typename Unit>
int64_t measure(const Font& font, std::basic_string_view<Unit> text) {
    int64_t width = 0;
    for (const Unit unit : text) width += advance_of(font, code_of(unit));
    return width;
}

// True when the target's bytes overlap the n bytes at p (a font's bits in
// the chunk memory a surface shares).
bool writes_into(const State& s, const uint8_t* p, size_t n) {
    const uint8_t* t = s.target->bytes();
    const size_t size = size_t{s.target->width} * s.target->height;
    return p < t + size && t < p + n;
}

// Up to 56 bits of a glyph's bit stream from bit `index` on, the first in the
// lowest bit; never reads at or past `end`, the end of the font's bytes.
uint64_t load_bits(const uint8_t* bits, const uint8_t* end, uint64_t index, unsigned count) {
    static_assert(std::endian::native == std::endian::little, "bytes are read as the low end of a word");
    const uint8_t* p = bits + (index >> 3);
    uint64_t word = 0;
    if (end - p >= 8)
        std::memcpy(&word, p, 8);
    else
        for (ptrdiff_t i = 0; i < end - p; ++i) word |= uint64_t{p[i]} << (8 * i);
    return (word >> (index & 7)) & ((uint64_t{1} << count) - 1);
}

// Per byte of ink bits: the 8-byte mask with 0xFF where a bit is set.
constexpr std::array<uint64_t, 256> byte_masks() {
    std::array<uint64_t, 256> masks{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if ((b >> k) & 1) masks[b] |= uint64_t{0xFF} << (8 * k);
    return masks;
}
constexpr std::array<uint64_t, 256> kByteMasks = byte_masks();

// The ink of one glyph row (bit c for column c) through the pixel path.
inline void ink_row(const PixelWriter& writer, int32_t y, int64_t x0, uint64_t ink) {
    if (writer.solid()) {
        uint8_t* const p = writer.row(y) + x0;
        const uint8_t value = writer.value();
        for (; ink; ink &= ink - 1) p[std::countr_zero(ink)] = value;
        return;
    }
    for (; ink; ink &= ink - 1) writer.pixel(static_cast<int32_t>(x0 + std::countr_zero(ink)), y);
}

// The glyph's rows and columns inside the clip through the pixel path: one
// clip test per glyph, none per pixel. A glyph of up to 64 bits is read in
// one word, a larger one 56 bits at a time.
void blit(const PixelWriter& writer, const State& s, const Glyph& g, const Font& owner, int64_t x, int64_t y) {
    if (g.w == 0 || g.h == 0) return;
    const uint8_t* bits = owner.bytes() + g.offset;
    const uint8_t* end = owner.bytes() + owner.size;
    const int64_t x0 = x + g.xoff, y0 = y + g.yoff;
    const int64_t c0 = std::max<int64_t>(0, s.clip_x0 - x0), c1 = std::min<int64_t>(g.w - 1, s.clip_x1 - x0);
    const int64_t r0 = std::max<int64_t>(0, s.clip_y0 - y0), r1 = std::min<int64_t>(g.h - 1, s.clip_y1 - y0);
    if (c0 > c1 || r0 > r1) return;
    const unsigned w = g.w;
    if (w * g.h <= 64 && !writes_into(s, bits, g.byte_count())) {
        uint64_t word = 0;
        if (end - bits >= 8)
            std::memcpy(&word, bits, 8);
        else
            for (ptrdiff_t i = 0; i < end - bits; ++i) word |= uint64_t{bits[i]} << (8 * i);
        // Columns c0 ... c1 of a row (w <= 64 here, and w = 64 only for one row).
        const uint64_t columns = (~uint64_t{0} >> (63 - (c1 - c0))) << c0;
        if (writer.solid() && w <= 8 && x0 >= s.clip_x0 && x0 + 8 <= int64_t{s.clip_x1} + 1) {
            // Narrow glyphs wholly inside the clip's columns: each row is one
            // 8-byte merge of the ink bytes, the other bytes written back as read.
            const uint64_t value = 0x0101010101010101ull * writer.value();
            uint8_t* p = writer.row(static_cast<int32_t>(y0 + r0)) + x0;
            const ptrdiff_t stride = writer.stride();
            for (int64_t r = r0; r <= r1; ++r, p += stride) {
                const uint64_t mask = kByteMasks[(word >> (r * w)) & columns];
                uint64_t row;
                std::memcpy(&row, p, 8);
                row = (row & ~mask) | (value & mask);
                std::memcpy(p, &row, 8);
            }
            return;
        }
        for (int64_t r = r0; r <= r1; ++r)
            ink_row(writer, static_cast<int32_t>(y0 + r), x0, (word >> (r * w)) & columns);
        return;
    }
    // Each row's bits are read just before the row is drawn, which matters
    // when the target holds the font's own bytes.
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; c += 56) {
            const auto count = static_cast<unsigned>(std::min<int64_t>(56, c1 - c + 1));
            const uint64_t ink = load_bits(bits, end, static_cast<uint64_t>(r * g.w + c), count);
            ink_row(writer, static_cast<int32_t>(y0 + r), x0 + c, ink);
        }
}

// Draws a code at the pen on a line; returns the pen step.
int32_t draw_unit(const PixelWriter& writer, const State& s, const Font& font, uint16_t code, int64_t pen,
                  int64_t line_y, bool visible) {
    int32_t adjust = 0;
    const Font* owner = &font;
    const Glyph* glyph = find(&font, code, &adjust, &owner);
    if (!glyph) return font.space_advance;
    if (visible) blit(writer, s, *glyph, *owner, pen, line_y + adjust);
    return glyph->advance;
}

const Font* font_or_report() {
    const Font* font = g_state->font;
    if (!font) log_error("Attempt to draw text but no font is set.");
    return font;
}

template <typename Unit>
int32_t print_line(std::basic_string_view<Unit> text, int32_t x, int32_t y) {
    const Font* font = font_or_report();
    if (!font || text.empty()) return x;
    const State& s = *g_state;
    int64_t pen = int64_t{x} - s.camera_x;
    const int64_t line_y = int64_t{y} - s.camera_y + font->baseline_shift;
    // Four comparisons reject a whole line; the last on unsigned 32-bit
    // values, so a sum that wraps below zero never rejects.
    const uint32_t reach = static_cast<uint32_t>(pen) + static_cast<uint32_t>(text.size()) *
                                                             static_cast<uint32_t>(font->max_advance);
    if (line_y + font->min_yoff > s.clip_y1 || line_y + font->max_bottom < s.clip_y0 || s.clip_x1 < pen ||
        reach < static_cast<uint32_t>(s.clip_x0))
        return static_cast<int32_t>(x + measure(*font, text));
    const PixelWriter writer(s);
    for (const Unit unit : text) {
        pen += draw_unit(writer, s, *font, code_of(unit), pen, line_y, true);
        if (pen > s.clip_x1) break;
    }
    return static_cast<int32_t>(pen + s.camera_x);
}

int32_t print_char(uint16_t code, int32_t x, int32_t y) {
    const Font* font = font_or_report();
    if (!font) return x;
    const State& s = *g_state;
    const int64_t pen = int64_t{x} - s.camera_x;
    const int64_t line_y = int64_t{y} - s.camera_y + font->baseline_shift;
    const int32_t step = draw_unit(PixelWriter(s), s, *font, code, pen, line_y, true);
    return static_cast<int32_t>(pen + step + s.camera_x);
}

template <typename Unit>
int32_t print_box(std::basic_string_view<Unit> text, int32_t x, int32_t y, int32_t width) {
    const Font* font = font_or_report();
    if (!font || text.empty()) return y;
    const Font& F = *font;
    const State& s = *g_state;
    const int64_t left = int64_t{x} - s.camera_x, right = left + width;
    int64_t L = int64_t{y} - s.camera_y + F.baseline_shift;
    const auto result = [&] { return static_cast<int32_t>(L - F.baseline_shift + s.camera_y); };
    if (L + F.min_yoff > s.clip_y1 || s.clip_x1 < left || right < s.clip_x0) return y;
    const int64_t line_height = F.line_height;
    if (width <= 0) {
        // No unit is ever placed: lines only step down until one would begin
        // at or below the clip's last row, which a step of 0 or less never reaches.
        if (line_height <= 0) return y;
        const int64_t gap = s.clip_y1 - (L + F.min_yoff);
        if (gap > 0) L += (gap + line_height - 1) / line_height * line_height;
        return result();
    }

    const PixelWriter writer(s);
    const size_t n = text.size();
    size_t i = 0;   // next unit to read
    size_t ws = 0;  // first unit of the pending word
    int64_t ww = 0; // advances of the pending units read so far
    // Every line places at least one unit, so the loop ends within n + 1 lines.
    while (L + F.min_yoff < s.clip_y1) {
        int64_t pen = left;
        const bool visible = L + F.max_bottom >= s.clip_y0;
        const auto draw_pending = [&](size_t end) {
            for (; ws < end; ++ws) pen += draw_unit(writer, s, F, code_of(text[ws]), pen, L, visible);
            ww = 0;
        };
        for (;;) {
            if (i == n || width <= ww) {
                draw_pending(i);
                break;
            }
            const uint16_t c = code_of(text[i]);
            ww += advance_of(F, c);
            ++i;
            if (c == kSpace || c == kLineFeed) {
                draw_pending(i - 1);
                pen = c == kSpace ? pen + F.space_advance : right;
                ws = i;
            }
            if (i == n) {
                draw_pending(i);
                break;
            }
            if (pen + ww >= right) {
                // A word that began the line is broken after the unit that
                // crossed the edge; any other moves whole to the next line.
                if (pen == left) draw_pending(i);
                break;
            }
        }
        L += line_height;
        if (ws == n) break;
    }
    return result();
}

}  // namespace

const Glyph* fnt_find_glyph8(const Font* font, uint8_t byte, int32_t* y_adjust, const Font** owner) {
    return find(font, byte, y_adjust, owner);
}

const Glyph* fnt_find_glyph16(const Font* font, uint16_t code, int32_t* y_adjust, const Font** owner) {
    return find(font, code, y_adjust, owner);
}

int32_t fnt_measure8(std::string_view text) {
    const Font* font = g_state->font;
    return font ? static_cast<int32_t>(measure(*font, text)) : 0;
}

int32_t fnt_measure16(std::u16string_view text) {
    const Font* font = g_state->font;
    return font ? static_cast<int32_t>(measure(*font, text)) : 0;
}

void fnt_blit_glyph(Glyph glyph, const Font& owner, int32_t x, int32_t y) {
    const State& s = *g_state;
    blit(PixelWriter(s), s, glyph, owner, x, y);
}

int32_t fnt_print8(std::string_view text, int32_t x, int32_t y) { return print_line(text, x, y); }

int32_t fnt_print8_color(std::string_view text, int32_t x, int32_t y, uint16_t colour) {
    draw_set_color(colour);
    return print_line(text, x, y);
}

int32_t fnt_print16(std::u16string_view text, int32_t x, int32_t y) { return print_line(text, x, y); }

int32_t fnt_print16_color(std::u16string_view text, int32_t x, int32_t y, uint16_t colour) {
    draw_set_color(colour);
    return print_line(text, x, y);
}

int32_t fnt_print_char8(uint8_t code, int32_t x, int32_t y) { return print_char(code, x, y); }

int32_t fnt_print_char8_color(uint8_t code, int32_t x, int32_t y, uint16_t colour) {
    draw_set_color(colour);
    return print_char(code, x, y);
}

int32_t fnt_print_char16(uint16_t code, int32_t x, int32_t y) { return print_char(code, x, y); }

int32_t fnt_print_char16_color(uint16_t code, int32_t x, int32_t y, uint16_t colour) {
    draw_set_color(colour);
    return print_char(code, x, y);
}

int32_t fnt_print_box8(std::string_view text, int32_t x, int32_t y, int32_t width) {
    return print_box(text, x, y, width);
}

int32_t fnt_print_box8_color(std::string_view text, int32_t x, int32_t y, int32_t width, uint16_t colour) {
    draw_set_color(colour);
    return print_box(text, x, y, width);
}

int32_t fnt_print_box16(std::u16string_view text, int32_t x, int32_t y, int32_t width) {
    return print_box(text, x, y, width);
}

int32_t fnt_print_box16_color(std::u16string_view text, int32_t x, int32_t y, int32_t width, uint16_t colour) {
    draw_set_color(colour);
    return print_box(text, x, y, width);
}
