// The font registry, the default font, selection, fallback, the current font's
// properties and the TrueType library.
#include "talvo/gfx/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/core/state.h"
#include "talvo/gfx/resource.h"

namespace {

// Fonts by name, in creation order (deleting all goes oldest first).
OrderedMap<std::unique_ptr<Font>> registry;
// Borrowed from the registry, which owns the record; release() clears it before that record is
// destroyed.
Font* default_font = nullptr;
FT_Library library = nullptr;

// FreeType's own texts: Debian's build gives none through FT_Error_String.
const char* freetype_text(int code) {
#undef FTERRORS_H_
// Including the error header again with these macros turns its list into the cases of one switch.
// Its guard is undefined first because freetype.h has already pulled the header in.
#define FT_ERROR_START_LIST switch (code) {
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    // Reached for a code outside the list; fnt_freetype_error then builds a text from the number.
    return nullptr;
}

Font* current() { return g_state ? g_state->font : nullptr; }

// Steps of a font's release before its record (and with it its request) goes:
// nothing may keep it.
void release(Font& font) {
    for (auto& entry : registry)
        if (entry.second->fallback == &font) entry.second->fallback = nullptr;
    // Cleared before the States are handed on, so that when the default itself goes they are given
    // null and not the dying font.
    if (default_font == &font) default_font = nullptr;
    state_replace_font(&font, default_font);
}

// The order matters: release() needs the record alive to compare and unlink it, then erasing
// destroys it, and the destructor gives back its request.
void remove(const std::string& name) {
    if (std::unique_ptr<Font>* found = registry.find(name)) {
        release(**found);
        registry.erase(name);
    }
}

}  // namespace

Font::~Font() {
    // By handle: never another resource's request of the same name.
    if (bits) chk_release_handle(bits);
}

// The high byte picks the page and the low byte the slot: code 0x0141 uses slot 0x41 of page 1.
// Growing entries_ may move the glyphs, so a pointer from find() must not be kept across an
// insert.
bool GlyphMap::insert(uint16_t code, const Glyph& glyph) {
    std::unique_ptr<Page>& page = pages_[code >> 8];
    // A new page has to start zeroed, since 0 marks a code without a glyph.
    if (!page) page = std::make_unique<Page>(Page{});
    uint32_t& slot = (*page)[code & 0xFF];
    if (slot) return false;
    entries_.push_back({code, glyph});
    // Taken after the push, the size is the new entry's index + 1: the first glyph stores 1.
    slot = static_cast<uint32_t>(entries_.size());
    return true;
}

FT_LibraryRec_* fnt_freetype() { return library; }

std::string fnt_freetype_error(int code) {
    if (const char* text = freetype_text(code)) return text;
    return "FreeType error " + std::to_string(code);
}

void fnt_init() {
    fnt_delete_all(true);
    // A failed start is only logged: library stays null and the default font is still made.
    if (const FT_Error error = FT_Init_FreeType(&library); error != 0) {
        library = nullptr;
        log_error(fnt_freetype_error(error));
    } else {
        log_info("FreeType library was initialized.");
    }
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    log_info("Using FreeType " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
    fnt_make_default();
}

// Fonts go first, then the library; without a library there is nothing more to end.
void fnt_shutdown() {
    fnt_delete_all(true);
    if (!library) return;
    const FT_Error error = FT_Done_FreeType(library);
    library = nullptr;
    if (error != 0) log_error(fnt_freetype_error(error));
}

void fnt_delete_all(bool keep_none) {
    while (!registry.empty()) {
        // A copy, because fnt_delete erases the entry holding this key and still logs the name
        // afterwards.
        const std::string name = registry.begin()->first;
        fnt_delete(name);
    }
    if (keep_none)
        default_font = nullptr;
    else
        fnt_make_default();
}

void fnt_make_default() {
    Font* previous = default_font;
    // A previous default that the load replaces hands its States on by itself.
    const bool replaced = previous && fnt_find("default") == previous;
    // Emptied first because fnt_register makes a new font the default only while there is none.
    default_font = nullptr;
    fnt_load_string(fnt_builtin_data, "default", 1);
    if (!replaced) state_replace_font(previous, default_font);
}

void fnt_delete(const std::string& name) {
    if (!registry.contains(name)) {
        log_error("Could not delete inexistant font '" + name + "'.");
        return;
    }
    remove(name);
    log_info("Deleted font '" + name + "'.");
}

Font* fnt_find(const std::string& name) {
    std::unique_ptr<Font>* found = registry.find(name);
    return found ? found->get() : nullptr;
}

Font* fnt_default() { return default_font; }

size_t fnt_count() { return registry.size(); }

std::string fnt_make_free_name() {
    return gfx_free_name([](const std::string& name) { return registry.contains(name); });
}

// The file loaders call this before they open their file, so a load that fails later leaves no
// font of that name.
void fnt_replace(const std::string& name) {
    if (!registry.contains(name)) return;
    log_info("Replacing previous '" + name + "' font.");
    remove(name);
}

// Once bits is set the record owns the request, so a loader that drops the record unregistered
// also releases the memory.
std::unique_ptr<Font> fnt_new_record(const std::string& name, uint64_t size, int32_t address) {
    const ChunkHandle bits = gfx_request("font", name, "_font", size, address);
    if (!bits) return nullptr;
    auto font = std::make_unique<Font>();
    font->name = name;
    font->chunk_name = chk_current()->name;
    font->address = address;
    font->bits = bits;
    font->size = static_cast<uint32_t>(size);
    return font;
}

// The owner callback passes a copy of the name, since fnt_delete destroys the font and then logs
// the name.
std::string fnt_register(std::unique_ptr<Font> owned) {
    Font* font = owned.get();
    std::string name = font->name;
    // Deleting the chunk that holds the bits deletes the font first.
    chk_set_owner(font->bits, {"font", name, {}, [font] { fnt_delete(std::string(font->name)); }});
    registry.set(name, std::move(owned));
    // The first font registered while there is no default becomes it, and a current State without
    // a font takes the new one.
    if (!default_font) default_font = font;
    if (g_state && !g_state->font) g_state->font = font;
    return name;
}

void fnt_select(const std::string& name) {
    Font* font = fnt_find(name);
    if (!font) {
        log_error("Cannot use inexistant font '" + name + "'.");
        return;
    }
    g_state->font = font;
}

void fnt_use_default() { g_state->font = default_font; }

bool fnt_no_font() {
    if (current()) return false;
    log_error("No font is set.");
    return true;
}

void fnt_set_fallback(const std::string& name) {
    if (fnt_no_font()) return;
    Font* font = fnt_find(name);
    if (!font) {
        log_error("Cannot use inexistant font '" + name + "' as fallback.");
        return;
    }
    // Cycles are allowed: the glyph lookup stops when it comes round.
    current()->fallback = font;
}

std::string fnt_get_name() { return fnt_no_font() ? std::string() : current()->name; }

// Counts the font's own glyphs, without those reachable through its fallback.
int32_t fnt_get_char_count() { return fnt_no_font() ? 0 : static_cast<int32_t>(current()->glyphs.size()); }

int32_t fnt_get_dy() { return fnt_no_font() ? 0 : current()->baseline_shift; }

void fnt_set_dy(int32_t dy) {
    if (!fnt_no_font()) current()->baseline_shift = dy;
}

int32_t fnt_get_line_height() { return fnt_no_font() ? 0 : current()->line_height; }

void fnt_set_line_height(int32_t height) {
    if (!fnt_no_font()) current()->line_height = height;
}

int32_t fnt_get_space() { return fnt_no_font() ? 0 : current()->space_advance; }

void fnt_set_space(int32_t space) {
    // Only the low 8 bits are kept: 300 reads back as 44 and -1 as 255.
    if (!fnt_no_font()) current()->space_advance = static_cast<uint8_t>(space);
}

std::string fnt_get_fallback_name() {
    if (fnt_no_font()) return {};
    // Cannot point to a deleted font, as release() clears every registered font's link to the one
    // going away.
    const Font* fallback = current()->fallback;
    return fallback ? fallback->name : std::string();
}
