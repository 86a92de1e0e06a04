// Fonts from files: TrueType/OpenType faces rendered by FreeType at a pixel
// size, and PNG glyph strips. Each loader makes exactly one request per font:
// it measures every glyph first, then fills the request.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

#include "talvo/core/log.h"
#include "talvo/core/utf.h"
#include "talvo/files/file.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/png.h"

namespace {

// The change test of both loaders: true when the registered font is kept.
// Otherwise any font of that name is gone. A font made from another file or
// from a data string is never kept, whatever the watch says about this file.
bool keep_previous(const std::string& path, const std::string& tag, const std::string& name) {
    const bool changed = file_changed(path, tag);
    const Font* old = fnt_find(name);
    if (old && !changed && old->source == tag + ":" + path) {
        log_info("Using previously loaded '" + name + "' font, no change detected on '" + path + "' file.");
        return true;
    }
    fnt_replace(name);
    return false;
}

void set_bit(uint8_t* out, uint64_t i) { out[i >> 3] |= static_cast<uint8_t>(1u << (i & 7)); }

int8_t saturate8(int64_t v) { return static_cast<int8_t>(std::clamp<int64_t>(v, INT8_MIN, INT8_MAX)); }

// ---- TrueType / OpenType ----

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FaceHandle = std::unique_ptr<FT_FaceRec_, FaceCloser>;

// FreeType's monochrome rasterizer can stall for good on a bitmap of 2^15
// pixels in either direction and overflows beyond; a glyph keeps at most 255
// of them anyway. The bitmap spans the outline's box widened to whole pixels.
bool fits_rasterizer(const FT_GlyphSlot slot) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    constexpr int64_t kLimit = int64_t{1} << 15;
    const auto pixels = [](FT_Pos low, FT_Pos high) { return ((int64_t{high} + 63) >> 6) - (int64_t{low} >> 6); };
    return pixels(box.xMin, box.xMax) < kLimit && pixels(box.yMin, box.yMax) < kLimit;
}

// Loads and renders one glyph into the face's slot; a failure is a warning.
bool render(FT_Face face, FT_ULong code, FT_UInt index, const std::string& shown) {
    FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
    if (error == 0 && face->glyph->format != FT_GLYPH_FORMAT_BITMAP)
        error = fits_rasterizer(face->glyph) ? FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) : FT_Err_Raster_Overflow;
    if (error == 0) return true;
    log_warn("Failed to load char " + std::to_string(code) + " from " + shown + " font: " + fnt_freetype_error(error));
    return false;
}

bool readable(const FT_Bitmap& b) {
    return b.pixel_mode == FT_PIXEL_MODE_MONO || b.pixel_mode == FT_PIXEL_MODE_GRAY ||
           b.pixel_mode == FT_PIXEL_MODE_BGRA;
}

// The slot's glyph, cropped and saturated to the record's fields: both passes
// count it the same way. Bitmaps of a pixel mode read as neither ink nor
// coverage (2- and 4-bit grey, LCD) keep their advance and draw nothing.
Glyph glyph_of(const FT_GlyphSlot slot) {
    const FT_Bitmap& b = slot->bitmap;
    Glyph g;
    if (readable(b)) {
        g.w = static_cast<uint8_t>(std::min(b.width, 255u));
        g.h = static_cast<uint8_t>(std::min(b.rows, 255u));
    }
    g.xoff = saturate8(slot->bitmap_left);
    g.yoff = saturate8(-int64_t{slot->bitmap_top});
    g.advance = saturate8(slot->advance.x >> 6);  // 26.6, rounded down
    return g;
}

bool ink(const FT_Bitmap& b, const uint8_t* row, uint32_t c) {
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[c >> 3] >> (7 - (c & 7))) & 1;
    case FT_PIXEL_MODE_GRAY: return row[c] >= 128;
    default: return row[4 * size_t{c} + 3] >= 128;  // BGRA: by alpha
    }
}

void copy_bits(const FT_Bitmap& b, const Glyph& g, uint8_t* out) {
    std::memset(out, 0, g.byte_count());
    const uint8_t* top = b.buffer;
    // Rows flowing upward start at the last row in memory.
    if (b.pitch < 0) top -= static_cast<ptrdiff_t>(b.rows - 1) * b.pitch;
    uint64_t bit = 0;
    for (uint32_t r = 0; r < g.h; ++r) {
        const uint8_t* row = top + static_cast<ptrdiff_t>(r) * b.pitch;
        for (uint32_t c = 0; c < g.w; ++c, ++bit)
            if (ink(b, row, c)) set_bit(out, bit);
    }
}

// The face's characters in character-map order. Codes above U+FFFF are never
// looked up (text is read by UTF-16 units), so they are left out.
template <typename Visit>
void each_char(FT_Face face, Visit visit) {
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
        if (code <= 0xFFFF) visit(code, index);
}

// ---- PNG strips ----

struct ColumnInk {
    bool any = false;     // guide row included
    bool upper = false;   // above the guide row
    uint32_t bottom = 0;  // 1 + the lowest upper row with ink
};

ColumnInk column_ink(const std::vector<uint32_t>& px, uint32_t W, uint32_t H, uint32_t x) {
    const uint32_t bg = px[0];
    ColumnInk ink;
    for (uint32_t y = 0; y + 1 < H; ++y) {
        if (px[size_t{y} * W + x] == bg) continue;
        ink.upper = true;
        ink.bottom = y + 1;
    }
    ink.any = ink.upper || px[size_t{H - 1} * W + x] != bg;
    return ink;
}

}  // namespace

std::string fnt_load_ttf(const std::string& path, int32_t size, const std::string& name, int32_t address) {
    // FreeType would take a size below 1 as a huge one and fail on every glyph.
    if (size < 1) {
        log_warn("Could not open " + path + " font: size should be above 0.");
        return {};
    }
    const std::string tag = name + std::to_string(size);
    if (keep_previous(path, tag, name)) return name;
    const std::string packed = prj_read_file(path);
    std::string shown = path;
    FT_Face opened = nullptr;
    FT_Error error;
    if (!packed.empty()) {
        FT_Open_Args args{};
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = reinterpret_cast<const FT_Byte*>(packed.data());
        args.memory_size = static_cast<FT_Long>(packed.size());
        error = FT_Open_Face(fnt_freetype(), &args, 0, &opened);
    } else {
        shown = path_resolve(path, false);
        if (shown.empty()) return {};
        error = FT_New_Face(fnt_freetype(), path_to_system(shown).c_str(), 0, &opened);
    }
    const FaceHandle face(error == 0 ? opened : nullptr);
    if (error == 0) error = FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(size));
    if (error != 0) {
        log_error("Could not open " + shown + " font: " + fnt_freetype_error(error));
        return {};
    }

    uint64_t bytes = 0;
    each_char(face.get(), [&](FT_ULong code, FT_UInt index) {
        if (render(face.get(), code, index, shown)) bytes += glyph_of(face->glyph).byte_count();
    });
    std::unique_ptr<Font> font = fnt_new_record(name, bytes, address);
    if (!font) return {};
    font->glyphs.reserve(static_cast<size_t>(std::max<FT_Long>(face->num_glyphs, 0)));

    uint8_t* out = *font->bits;
    uint32_t offset = 0;
    int8_t max_advance = 0, min_yoff = 0;
    int32_t max_bottom = 0;
    uint8_t space = 0;
    each_char(face.get(), [&](FT_ULong code, FT_UInt index) {
        if (!render(face.get(), code, index, shown)) return;
        Glyph g = glyph_of(face->glyph);
        // Bounded by the request even if a glyph rendered larger the second time.
        if (uint64_t{offset} + g.byte_count() > font->size) return;
        g.offset = offset;
        font->glyphs.insert(static_cast<uint16_t>(code), g);
        max_advance = std::max(max_advance, g.advance);
        min_yoff = std::min(min_yoff, g.yoff);
        max_bottom = std::max(max_bottom, g.yoff + g.h);
        if (code == 32) space = static_cast<uint8_t>(g.advance);
        copy_bits(face->glyph->bitmap, g, out + offset);
        offset += g.byte_count();
    });

    font->space_advance = space;
    font->max_advance = max_advance;
    font->min_yoff = min_yoff;
    font->max_bottom = max_bottom;
    font->line_height = size;
    font->source = tag + ":" + path;
    const size_t count = font->glyphs.size();
    fnt_register(std::move(font));
    log_info("The " + std::to_string(count) + " glyphs font '" + name + "' was loaded from " + shown);
    return name;
}

std::string fnt_load_png(const std::string& path, std::u16string_view characters, int32_t spacing,
                         const std::string& name, int32_t address) {
    const std::string tag = name + utf16_to_utf8(characters);
    if (keep_previous(path, tag, name)) return name;
    RgbImage image;
    std::string resolved;
    switch (png_load_rgba(path, ".png", image, resolved)) {
    case PngStatus::ok:
        break;
    case PngStatus::undecoded:
        log_error("Can't load " + path + ": " + png_error_text(image.error));
        return {};
    default:
        return {};
    }
    const uint32_t W = image.width, H = image.height;
    std::vector<uint32_t> px(size_t{W} * H);
    std::memcpy(px.data(), image.rgb.data(), px.size() * 4);
    image.rgb = {};

    // Measure: cells from left to right, one per character.
    GlyphMap glyphs;
    glyphs.reserve(characters.size());
    std::vector<uint32_t> first_column;  // of each glyph's bitmap in the image, in glyph order
    uint64_t bytes = 0;
    uint8_t max_w = 0, max_h = 0, space = 0;
    uint32_t x = 0, s = 0, left = W, right = 0, bottom = 0;
    bool upper = false;
    for (size_t k = 0; x < W && k < characters.size();) {
        const ColumnInk ink = column_ink(px, W, H, x);
        if (ink.upper) {
            left = std::min(left, x);
            right = x;
            upper = true;
        }
        bottom = std::max(bottom, ink.bottom);
        if (ink.any) {
            ++x;
            continue;
        }
        if (x == s) {
            s = ++x;
            continue;
        }
        const uint32_t cw = x - s;
        const char16_t unit = characters[k];
        Glyph g;
        g.advance = static_cast<int8_t>(static_cast<uint32_t>(spacing) + cw);
        g.offset = static_cast<uint32_t>(bytes);
        // A bitmap further right in its cell than the record can say is left out.
        const bool fits = !upper || left - s <= 127;
        if (upper && fits) {
            g.w = static_cast<uint8_t>(std::min<uint32_t>(right + 1 - left, 255));
            g.h = static_cast<uint8_t>(std::min<uint32_t>(bottom, 255));
            g.xoff = static_cast<int8_t>(left - s);
        }
        if (fits) {
            if (glyphs.insert(unit, g)) first_column.push_back(s + static_cast<uint32_t>(g.xoff));
            bytes += g.byte_count();
            max_w = std::max(max_w, g.w);
            max_h = std::max(max_h, g.h);
            if (space == 0 || unit == u' ') space = static_cast<uint8_t>(cw + 1);
        }
        ++k;
        s = ++x;
        left = W;
        right = bottom = 0;
        upper = false;
    }

    std::unique_ptr<Font> font = fnt_new_record(name, bytes, address);
    if (!font) return {};
    uint8_t* out = *font->bits;
    const auto& entries = glyphs.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Glyph& g = entries[i].glyph;
        fnt_pack_bits(px.data(), W, out + g.offset, first_column[i], 0, g.w, g.h);
    }
    font->space_advance = space;
    font->max_advance = max_w + 1;
    font->max_bottom = max_h;
    font->line_height = max_h + 2;
    font->glyphs = std::move(glyphs);
    font->source = tag + ":" + path;
    const size_t count = font->glyphs.size();
    fnt_register(std::move(font));
    log_info("The " + std::to_string(count) + " glyphs font '" + name + "' was loaded from " + path);
    return name;
}

std::string fnt_load_png_spaced(const std::string& path, std::u16string_view characters, const std::string& name,
                                int32_t address) {
    return fnt_load_png(path, characters, 1, name, address);
}

std::string fnt_load_png_unnamed(const std::string& path, std::u16string_view characters, int32_t address) {
    return fnt_load_png_spaced(path, characters, fnt_make_free_name(), address);
}

void fnt_pack_bits(const uint32_t* pixels, uint32_t stride, uint8_t* out, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h) {
    const uint32_t background = pixels[0];
    std::memset(out, 0, (uint64_t{w} * h + 7) / 8);
    uint64_t bit = 0;
    for (uint32_t r = 0; r < h; ++r) {
        const uint32_t* row = pixels + (size_t{y} + r) * stride + x;
        for (uint32_t c = 0; c < w; ++c, ++bit)
            if (row[c] != background) set_bit(out, bit);
    }
}
