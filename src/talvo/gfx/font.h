#pragma once
// Fonts: named sets of 1-bit glyph bitmaps whose bytes live in a request
// "<name>_font" of a memory chunk; the registry with the default font; the
// TrueType library; loading from data strings, TrueType/OpenType files and PNG
// glyph strips; selection, fallback chains and the current font's properties.
//
// Glyph bits: a glyph's bitmap starts `offset` bytes after the font's first
// byte and is w x h bits, row after row (a row need not start on a byte
// boundary), each byte filled from its least significant bit up. A set bit is
// ink. Every loader keeps every glyph's bits inside the font's request.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/core/chunk.h"

struct Glyph {
    uint8_t w = 0, h = 0;
    int8_t xoff = 0;     // bitmap left edge from the pen
    int8_t yoff = 0;     // bitmap top edge from the line's y
    int8_t advance = 0;  // pen step after the glyph
    uint32_t offset = 0;

    uint32_t byte_count() const { return (uint32_t{w} * h + 7) / 8; }
};

// 16-bit code to glyph in constant time (two array steps, no hashing), also
// for the 8-bit text, whose bytes are the codes below 256. Listing follows
// insertion order; a code inserted twice keeps its first glyph.
class GlyphMap {
public:
    struct Entry {
        uint16_t code;
        Glyph glyph;
    };

    const Glyph* find(uint16_t code) const {
        const Page* page = pages_[code >> 8].get();
        if (!page) return nullptr;
        const uint32_t slot = (*page)[code & 0xFF];
        return slot ? &entries_[slot - 1].glyph : nullptr;
    }
    // False when the code is present already.
    bool insert(uint16_t code, const Glyph& glyph);
    void reserve(size_t count) { entries_.reserve(count); }
    size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    using Page = std::array<uint32_t, 256>;  // entry index + 1; 0 for none
    std::array<std::unique_ptr<Page>, 256> pages_;
    std::vector<Entry> entries_;
};

struct Font {
    std::string name;
    uint8_t space_advance = 0;
    int32_t max_advance = 0;
    int32_t min_yoff = 0;
    int32_t max_bottom = 0;
    int32_t baseline_shift = 0;
    int32_t line_height = 0;
    Font* fallback = nullptr;
    std::string chunk_name;
    int32_t address = 0;
    ChunkHandle bits = nullptr;  // follows the chunk when it moves: go through it at every use
    uint32_t size = 0;           // bytes of the request
    GlyphMap glyphs;
    // What a file loader made it from ("" for a data string): reloading the
    // name from another source is a change even when that file is unchanged.
    std::string source;

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    // Releases the request by its handle, in whichever chunk holds it.
    ~Font();

    const uint8_t* bytes() const { return *bits; }
};

// Start, end and deletion.
void fnt_init();
void fnt_shutdown();
void fnt_delete_all(bool keep_none);
void fnt_make_default();
void fnt_delete(const std::string& name);

// The registry.
Font* fnt_find(const std::string& name);
Font* fnt_default();
size_t fnt_count();
std::string fnt_make_free_name();

// Selection and the current font's properties; without a current font each
// reports "No font is set." and getters give 0 or "".
void fnt_select(const std::string& name);
void fnt_use_default();
void fnt_set_fallback(const std::string& name);
bool fnt_no_font();
std::string fnt_get_name();
int32_t fnt_get_char_count();
int32_t fnt_get_dy();
void fnt_set_dy(int32_t dy);
int32_t fnt_get_line_height();
void fnt_set_line_height(int32_t height);
int32_t fnt_get_space();
void fnt_set_space(int32_t space);
std::string fnt_get_fallback_name();

// Loaders: the name of the font made, "" when none was. An address of 0 or
// more asks for that offset of the current chunk, a negative one for the first fit.
std::string fnt_load_string(const std::string& data, const std::string& name, int32_t address);
std::string fnt_load_string_unnamed(const std::string& data, int32_t address);
std::string fnt_export_current();
std::string fnt_load_ttf(const std::string& path, int32_t size, const std::string& name, int32_t address);
std::string fnt_load_png(const std::string& path, std::u16string_view characters, int32_t spacing,
                         const std::string& name, int32_t address);
std::string fnt_load_png_spaced(const std::string& path, std::u16string_view characters, const std::string& name,
                                int32_t address);
std::string fnt_load_png_unnamed(const std::string& path, std::u16string_view characters, int32_t address);
// Packs the w x h rectangle at (x, y) of an RGBA image into glyph bits at out:
// a pixel is ink when it differs from the image's top-left pixel.
void fnt_pack_bits(const uint32_t* pixels, uint32_t stride, uint8_t* out, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h);

// Internal to the loaders: the shared replacing and registering steps.
void fnt_replace(const std::string& name);
// A record holding its request "<name>_font" of `size` bytes in the current
// chunk (name, chunk, address, bits and size filled); null after the error
// "Could not create font '<name>': memory req failed.".
std::unique_ptr<Font> fnt_new_record(const std::string& name, uint64_t size, int32_t address);
// Registers a complete font; its request gets an owner so that deleting its
// chunk deletes the font. Returns the font's name.
std::string fnt_register(std::unique_ptr<Font> font);
// The built-in font's data string.
extern const char* const fnt_builtin_data;
// The TrueType library (null when it could not be started) and FreeType's own
// text for an error code ("FreeType error <n>" for a code it does not list).
struct FT_LibraryRec_;
FT_LibraryRec_* fnt_freetype();
std::string fnt_freetype_error(int code);
