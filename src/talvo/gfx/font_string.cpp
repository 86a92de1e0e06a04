// Font data strings: "<space>|<code>=<WW><HH><YY><offset>|...|<bitmap>", every
// number in hexadecimal, the bitmap two digits per byte.
#include <algorithm>

#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/data_text.h"
#include "talvo/gfx/font.h"

namespace {

struct ParsedFont {
    uint8_t space_advance = 0;
    uint8_t max_w = 0, max_bottom = 0;
    GlyphMap glyphs;
    std::string_view bitmap;  // whole digit pairs only
};

bool read_hex(std::string_view field, int32_t& value) { return data_read_i32(field, 16, value); }

// One record "<code>=<WW><HH><YY><offset>". A record without "=", or too short
// for its three two-digit fields, is as malformed as a field without a digit.
bool parse_record(std::string_view record, ParsedFont& font) {
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view fields = record.substr(equals + 1);
    if (fields.size() < 6) return false;
    int32_t code, w, h, yoff, offset;
    if (!read_hex(record.substr(0, equals), code) || !read_hex(fields.substr(0, 2), w) ||
        !read_hex(fields.substr(2, 2), h) || !read_hex(fields.substr(4, 2), yoff) ||
        !read_hex(fields.substr(6), offset))
        return false;
    Glyph glyph;
    glyph.w = static_cast<uint8_t>(w);
    glyph.h = static_cast<uint8_t>(h);
    glyph.yoff = static_cast<int8_t>(yoff);
    glyph.advance = static_cast<int8_t>(glyph.w + 1);
    glyph.offset = static_cast<uint32_t>(offset);
    // Nothing may read past the font's bytes: bits beyond the bitmap are refused.
    const uint64_t bitmap_bytes = font.bitmap.size() / 2;
    if (glyph.byte_count() != 0 && uint64_t{glyph.offset} + glyph.byte_count() > bitmap_bytes) return false;
    font.glyphs.insert(static_cast<uint16_t>(code), glyph);
    // Duplicates count too, bottoms in 8 bits.
    font.max_w = std::max(font.max_w, glyph.w);
    font.max_bottom = std::max(font.max_bottom, static_cast<uint8_t>(glyph.h + glyph.yoff));
    return true;
}

bool parse(std::string_view data, ParsedFont& font) {
    const size_t first = data.find('|');
    if (first == std::string_view::npos) return false;
    int32_t space;
    if (!read_hex(data.substr(0, first), space)) return false;
    font.space_advance = static_cast<uint8_t>(space + 1);
    const size_t last = data.rfind('|');
    const std::string_view digits = data.substr(last + 1);
    font.bitmap = digits.substr(0, digits.size() / 2 * 2);
    for (size_t position = first + 1; position <= last;) {
        const size_t end = data.find('|', position);
        if (!parse_record(data.substr(position, end - position), font)) return false;
        position = end + 1;
    }
    return true;
}

std::string hex(uint32_t value) { return log_format_hex(value, false, false); }
std::string hex2(uint8_t value) { return log_format_hex(value, true, false); }

}  // namespace

std::string fnt_load_string(const std::string& data, const std::string& name, int32_t address) {
    // The old font goes even when the new string turns out wrong.
    fnt_replace(name);
    ParsedFont parsed;
    if (!parse(data, parsed)) {
        log_error("data format is wrong.");
        return {};
    }
    std::unique_ptr<Font> font = fnt_new_record(name, parsed.bitmap.size() / 2, address);
    if (!font) return {};
    chk_write_hex(static_cast<uint32_t>(font->address), std::string(parsed.bitmap), false);
    font->space_advance = parsed.space_advance;
    font->max_advance = parsed.max_w + 1;
    font->max_bottom = parsed.max_bottom;
    font->line_height = parsed.max_bottom + 2;
    font->glyphs = std::move(parsed.glyphs);
    const size_t count = font->glyphs.size();
    fnt_register(std::move(font));
    log_info("The " + std::to_string(count) + " glyphs font '" + name + "' was created.");
    return name;
}

std::string fnt_load_string_unnamed(const std::string& data, int32_t address) {
    return fnt_load_string(data, fnt_make_free_name(), address);
}

std::string fnt_export_current() {
    if (fnt_no_font()) return {};
    const Font& font = *g_state->font;
    std::string text = hex(static_cast<uint8_t>(font.space_advance + 255)) + "|";
    uint64_t end = 0;
    for (const GlyphMap::Entry& e : font.glyphs.entries()) {
        const Glyph& g = e.glyph;
        text += hex(e.code) + "=" + hex2(g.w) + hex2(g.h) + hex2(static_cast<uint8_t>(g.yoff)) + hex(g.offset) + "|";
        end = std::max(end, uint64_t{g.offset} + g.byte_count());
    }
    // An empty glyph's offset may lie anywhere: the bytes read stay the font's own.
    end = std::min<uint64_t>(end, font.size);
    ChunkScope scope(font.chunk_name);
    if (scope.found()) text += chk_read_hex(static_cast<uint32_t>(font.address), static_cast<uint32_t>(end), false);
    return text;
}
