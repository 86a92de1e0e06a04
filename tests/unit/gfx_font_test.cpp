// Fonts: the built-in font, the registry with selection, fallback, properties
// and deletion, and font data strings.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "gfx_support.h"
#include "talvo/gfx/font.h"

namespace {

using FontTest = GfxTest;

// The chunk must exist, because the lookup result is dereferenced without a null check. Names come
// back in the order of the chunk's request list, so a test can compare the whole vector or count
// one name.
std::vector<std::string> request_names(const std::string& chunk) {
    const Chunk* c = chk_find(chunk);
    std::vector<std::string> names;
    for (const ChunkRequest& r : c->requests) names.push_back(r.name);
    return names;
}

// The result points into the chunk's own list, not at a copy, so read it before anything adds or
// releases a request there. The first match wins, and null means that no request has the name.
const ChunkRequest* request_named(const std::string& chunk, const std::string& name) {
    for (const ChunkRequest& r : chk_find(chunk)->requests)
        if (r.name == name) return &r;
    return nullptr;
}

TEST_F(FontTest, BuiltInFontAfterStartUp) {
    const std::string version = "  . Using FreeType " + std::to_string(FREETYPE_MAJOR) + "." +
                                std::to_string(FREETYPE_MINOR) + "." + std::to_string(FREETYPE_PATCH);
    EXPECT_TRUE(has_lines_in_order(
        {"  . FreeType library was initialized.", version, "  . The 95 glyphs font 'default' was created."}));
    ASSERT_EQ(fnt_count(), 1u);
    const Font* font = fnt_find("default");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fnt_default(), font);
    EXPECT_EQ(g_state->font, font);
    EXPECT_EQ(str("fntspec('name')"), "default");
    // Codes 33 to 126 give 94 glyphs and code 173 gives one more, which makes 95. The space isn't
    // among them; its width comes from the font's own space advance.
    EXPECT_EQ(num("fntspec('charcount')"), 95);
    EXPECT_EQ(num("fntspec('space')"), 6);
    // The height follows from the glyph boxes: the lowest bottom, 10, plus 2 gives 12. The data
    // string cases below keep the same sum.
    EXPECT_EQ(num("fntspec('h')"), 12);
    EXPECT_EQ(num("fntspec('dy')"), 0);
    EXPECT_EQ(font->max_advance, 6);
    EXPECT_EQ(font->min_yoff, 0);
    EXPECT_EQ(font->max_bottom, 10);
    // Bytes 1 to 499 of the engine chunk, behind the "pixel" byte.
    const ChunkRequest* request = request_named("_talvo_", "default_font");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->offset, 1u);
    EXPECT_EQ(request->size, 499u);
    EXPECT_EQ(font->chunk_name, "_talvo_");
    for (const GlyphMap::Entry& e : font->glyphs.entries()) {
        EXPECT_TRUE((e.code >= 33 && e.code <= 126) || e.code == 173) << e.code;
        EXPECT_EQ(e.glyph.w, 5);
        EXPECT_EQ(e.glyph.advance, 6);
        EXPECT_EQ(e.glyph.yoff, 0);
    }
}

// The built-in string goes first, through the font the State starts with. The other strings check
// that glyphs keep the order given (FFFF before 61), that a negative yoff survives, and that a
// zero-sized glyph keeps its offset of 5 although there is one byte of bits.
TEST_F(FontTest, ExportingGivesTheStringBackByteForByte) {
    EXPECT_EQ(str("expfnt()"), fnt_builtin_data);
    const char* strings[] = {
        "5|",
        "0|20=0000000|",
        "FF|41=0203FE0|4E2D=0801002|A5005A",
        "7F|FFFF=0101FF0|61=0000005|3C",
    };
    for (const char* data : strings) {
        EXPECT_EQ(fnt_load_string(data, "s", -1), "s") << data;
        // The export works on the current font, and loading "s" again replaces the font selected
        // in the round before, so the new one has to be selected first.
        fnt_select("s");
        EXPECT_EQ(fnt_export_current(), data);
    }
}

// A data string holds the space advance less one, then the glyphs, then the bits, in hex and split
// by '|'. In 41=0302000 the code is 41, the width 3, the height 2, yoff 0 and the offset 0. The
// advance is the width plus one, here 4, and the bottom is yoff plus height, here 2.
TEST_F(FontTest, DataStringFields) {
    struct Case {
        const char* data;
        int space, max_advance, max_bottom, line_height, count;
        uint32_t request;
    };
    // A space field of FF wraps to 0 when the one is added. Without glyphs the largest advance is
    // still 1 and the line height 2. The line height isn't cut to 8 bits: a bottom of 255 gives
    // 257.
    const Case cases[] = {
        {"5|", 6, 1, 0, 2, 0, 0},
        {"0|20=0000000|", 1, 1, 0, 2, 1, 0},
        {" 0x4|41=0302000|FF", 5, 4, 2, 4, 1, 1},
        // yoff FE is -2; bottoms count in 8 bits: 1 - 2 is 255.
        {"3|41=0101FE0|00", 4, 2, 255, 257, 1, 1},
        // A code given twice keeps its first glyph; both count for the metrics.
        {"3|41=0201000|41=0501000|FFFF", 4, 6, 1, 3, 1, 2},
        // An odd last digit is ignored.
        {"3|41=0101000|0123456789A", 4, 2, 1, 3, 1, 5},
        {"FF|", 0, 1, 0, 2, 0, 0},
        {"a|4e=0a01000|ffff", 11, 11, 1, 3, 1, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(str(std::string("newfnt('") + c.data + "', 'f')"), "f") << c.data;
        const Font* f = fnt_find("f");
        EXPECT_EQ(f->space_advance, c.space) << c.data;
        EXPECT_EQ(f->max_advance, c.max_advance) << c.data;
        EXPECT_EQ(f->max_bottom, c.max_bottom) << c.data;
        EXPECT_EQ(f->line_height, c.line_height) << c.data;
        EXPECT_EQ(f->glyphs.size(), static_cast<size_t>(c.count)) << c.data;
        // The request covers the bytes decoded, not those the glyphs use: 0123456789A asks for 5
        // bytes although its 1 by 1 glyph needs one.
        EXPECT_EQ(f->size, c.request) << c.data;
        EXPECT_EQ(f->baseline_shift, 0);
        EXPECT_EQ(f->fallback, nullptr);
    }
    EXPECT_TRUE(logged("  . The 1 glyphs font 'f' was created."));
    // Each round replaced the font before it, so 'f' is now the font of the last case. Its width
    // 0a is 10, and ten bits spill into a second byte, which is the one checked below.
    const Glyph* g = fnt_find("f")->glyphs.find(0x4E);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->w, 10);
    EXPECT_EQ(g->advance, 11);
    EXPECT_EQ(g->xoff, 0);
    // Bytes land in the chunk, in either case of digit.
    EXPECT_EQ(fnt_find("f")->bytes()[1], 0xFF);
}

// Every malformed string is refused before anything is requested; the old
// font of that name is gone all the same.
TEST_F(FontTest, MalformedDataStringsAreRejected) {
    // A 5 by 8 glyph has 40 bits, packed without row padding, so it needs 5 bytes or ten digits.
    // The last string has a good first glyph and a bad second one: one bad glyph refuses the whole
    // string.
    const char* strings[] = {
        "",
        "no separator",
        "G|",
        "FFFFFFFFF|",
        "5|41|",
        "5|=0508000|0000000000",
        "5|41=05080|0000000000",
        "5|41=050800|0000000000",
        "5|41=0508G00|0000000000",
        "5|41=05080000|000000000",        // needs 5 bytes, has 4
        "5|41=0508001|0000000000",        // its last byte lies past the bitmap
        "5|41=05080FFFFFFFF|0000000000",  // an offset that would wrap
        "5|41=0508000|42=0508001|0000000000",
    };
    for (const char* data : strings) {
        ASSERT_EQ(fnt_load_string("5|", "x", -1), "x");
        const size_t requests = chk_find("_talvo_")->requests.size();
        EXPECT_EQ(fnt_load_string(data, "x", -1), "") << data;
        EXPECT_EQ(fnt_find("x"), nullptr) << data;
        // Even a font without bits holds a request. The count drops by exactly one because the old
        // request is released and the bad string adds none.
        EXPECT_EQ(chk_find("_talvo_")->requests.size(), requests - 1) << data;
    }
    // The replacement is logged ahead of the error, which shows that the old font is removed
    // before the new data is refused.
    EXPECT_TRUE(has_lines_in_order({"  . Replacing previous 'x' font.", "ERR data format is wrong."}));
    EXPECT_EQ(str("newfnt()"), "");
    EXPECT_EQ(str("newfnt('FONT.PNG', 'abc', 'x')"), "");
    EXPECT_TRUE(logged("ERR data format is wrong."));
    // Zero-sized glyphs have no bits, wherever their offset points.
    EXPECT_EQ(fnt_load_string("5|20=000000FFFF|", "z", -1), "z");
    fnt_select("z");
    EXPECT_EQ(fnt_export_current(), "5|20=000000FFFF|");
}

TEST_F(FontTest, AddressesOfDataStringFonts) {
    // Byte 0 already belongs to the "pixel" request and the font is put there all the same: an
    // address given by the caller isn't moved to free room.
    EXPECT_EQ(str("newfnt('5|41=0101000|AB', 'at0', 0)"), "at0");
    EXPECT_EQ(request_named("_talvo_", "at0_font")->offset, 0u);
    EXPECT_EQ(chk_find("_talvo_")->data[0], 0xAB);  // requests may overlap
    run("newchk(64, 'c') newchk(4, 'c2') chunk('c')");
    // Without an address the font goes into the current chunk, here 'c' and not the newer 'c2'.
    // The chunk is empty, so it starts at 0 and takes two bytes.
    EXPECT_EQ(str("newfnt('5|41=0101000|CDEF', 'ff')"), "ff");
    EXPECT_EQ(request_named("c", "ff_font")->offset, 0u);
    EXPECT_EQ(str("newfnt('5|41=0101000|0102', 'gg', 10)"), "gg");
    EXPECT_EQ(request_named("c", "gg_font")->offset, 10u);
    EXPECT_EQ(fnt_find("gg")->chunk_name, "c");
    // Exporting reads the font's own chunk and leaves the current one current.
    run("chunk('c2') font('gg')");
    // The font was made from 0102, but its 1 by 1 glyph reaches no further than the first byte, so
    // the export leaves out 02.
    EXPECT_EQ(str("expfnt()"), "5|41=0101000|01");
    EXPECT_EQ(chk_current()->name, "c2");
}

TEST_F(FontTest, SelectionAndProperties) {
    run("newfnt('3|41=0101000|FF', 'b')");
    // A font made while the State has one does not become current.
    EXPECT_EQ(str("fntspec('name')"), "default");
    run("font('b')");
    EXPECT_EQ(str("fntspec('name')"), "b");
    // Fractions are rounded down, so -2.5 becomes -3 and 20.9 becomes 20. The space advance also
    // wraps to 8 bits: 300 - 256 is 44.
    run("fntspec('space', 300) fntspec('dy', -2.5) fntspec('h', 20.9)");
    EXPECT_EQ(num("fntspec('space')"), 44);
    EXPECT_EQ(num("fntspec('dy')"), -3);
    EXPECT_EQ(num("fntspec('h')"), 20);
    // Read-only keys and unknown keys give nothing and change nothing.
    EXPECT_EQ(str("fntspec('name', 'other')"), "nil");
    run("fntspec('charcount', 7)");
    EXPECT_EQ(num("fntspec('charcount')"), 1);
    EXPECT_EQ(str("fntspec('bogus')"), "nil");
    EXPECT_EQ(str("fntspec('fallback')"), "nil");
    run("fntspec('fallback', 'default')");
    EXPECT_EQ(str("fntspec('fallback')"), "default");
    run("fntspec('fallback', 'b')");  // itself: accepted
    EXPECT_EQ(str("fntspec('fallback')"), "b");
    // A space advance set by script survives an export and a new read.
    run("fntspec('space', 10) newfnt(expfnt(), 'b2') font('b2')");
    EXPECT_EQ(num("fntspec('space')"), 10);
    // Without an argument font() picks the default font, while font(nil) below looks for a font
    // named "".
    run("font()");
    EXPECT_EQ(str("fntspec('name')"), "default");

    struct Case {
        const char* call;
        const char* error;
    };
    const Case errors[] = {
        {"font('zz')", "ERR Cannot use inexistant font 'zz'."},
        {"font(nil)", "ERR Cannot use inexistant font ''."},
        {"fntspec('fallback', 'zz')", "ERR Cannot use inexistant font 'zz' as fallback."},
        {"delfnt('zz')", "ERR Could not delete inexistant font 'zz'."},
        {"fntspec('')", "ERR Please use a valid specification for fntspec() call."},
        {"fntspec()", "ERR Please use a valid specification for fntspec() call."},
    };
    // The default font was selected just above, and each refused call must leave it current.
    for (const Case& c : errors) {
        run(c.call);
        EXPECT_TRUE(logged(c.error)) << c.call;
        EXPECT_EQ(str("fntspec('name')"), "default") << c.call;
    }
    // The font named "" is a font like any other.
    run("newfnt('5|') font(nil)");
    EXPECT_EQ(str("fntspec('name')"), "");
}

TEST_F(FontTest, DeletingFonts) {
    // After this set-up 'a' and 'b' are each other's fallback, and the second State holds 'b'
    // while the first is current. Deleting 'b' has to clear both kinds of reference, or pointers
    // to a deleted font would remain.
    run("newfnt('5|', 'a') newfnt('5|', 'b') font('a') fntspec('fallback', 'b')");
    state_create();  // a second State holding "b"
    run("font('b')");
    state_select(0);
    run("font('b') fntspec('fallback', 'a') font('a')");

    run("delfnt('b')");
    EXPECT_TRUE(logged("  . Deleted font 'b'."));
    EXPECT_EQ(fnt_find("a")->fallback, nullptr);
    // The second State isn't the current one, so deletion has to visit the other States too and
    // move them to the default font.
    EXPECT_EQ(state_slot(1).font, fnt_default());
    const std::vector<std::string> names = request_names("_talvo_");
    EXPECT_EQ(std::count(names.begin(), names.end(), "b_font"), 0);

    run("delfnt('a')");
    EXPECT_EQ(g_state->font, fnt_default());

    run("delfnt('default')");
    // With the default font gone there is nothing to fall back on: both States end up with null,
    // and font() can't change that.
    EXPECT_EQ(fnt_default(), nullptr);
    EXPECT_EQ(g_state->font, nullptr);
    EXPECT_EQ(state_slot(1).font, nullptr);
    run("font()");
    EXPECT_EQ(g_state->font, nullptr);
    struct Case {
        const char* call;
        const char* result;
        const char* error;
    };
    // Without a font the drawing calls return the position they were given: print its x, 3, and
    // bprint its y, 4. A null error means that no message is checked.
    const Case without_font[] = {
        {"fntspec('name')", "", "ERR No font is set."},
        {"fntspec('h')", "0", "ERR No font is set."},
        {"fntspec('h', 5)", "nil", "ERR No font is set."},
        {"fntspec('fallback', 'default')", "nil", "ERR No font is set."},
        {"expfnt()", "", "ERR No font is set."},
        {"print('a', 3, 4)", "3", "ERR Attempt to draw text but no font is set."},
        {"bprint('a', 3, 4, 10)", "4", "ERR Attempt to draw text but no font is set."},
        {"strwidth('abc')", "0", nullptr},
    };
    for (const Case& c : without_font) {
        EXPECT_EQ(str(c.call), c.result) << c.call;
        if (c.error) EXPECT_TRUE(logged(c.error)) << c.call;
    }
    // The next font made becomes the default font and the current one.
    run("newfnt('5|', 'n')");
    EXPECT_EQ(fnt_default(), fnt_find("n"));
    EXPECT_EQ(g_state->font, fnt_find("n"));
    EXPECT_EQ(state_slot(1).font, nullptr);
}

// A font goes with the chunk that holds its bits, released there even
// while another chunk is current.
TEST_F(FontTest, DeletingAChunkDeletesItsFonts) {
    run("newchk(16, 'c') newfnt('5|41=0101000|FF', 'inside') newfnt('5|', 'fb') font('fb')");
    // Here 'fb' refers to 'inside', so deleting 'fb' also shows that a font doesn't take its
    // fallback with it: 'inside' can still be selected.
    run("fntspec('fallback', 'inside') newchk(16, 'other') delfnt('fb') font('inside')");
    EXPECT_EQ(request_names("c"), std::vector<std::string>{"inside_font"});
    run("chunk('other') delfnt('inside')");
    EXPECT_TRUE(request_names("c").empty());
    EXPECT_EQ(chk_current()->name, "other");

    // The log order pins that fonts are deleted before the chunk their requests live in. The State
    // was using 'gone' and so drops back to the default font.
    run("chunk('c') newfnt('5|41=0101000|FF', 'gone') font('gone') chunk('other') delchk('c')");
    EXPECT_TRUE(has_lines_in_order({"  . Deleted font 'gone'.", "  . Deleted memory chunk 'c'."}));
    EXPECT_EQ(fnt_find("gone"), nullptr);
    EXPECT_EQ(g_state->font, fnt_default());
}

TEST_F(FontTest, RegistryHelpers) {
    run("newfnt('5|', '1') newfnt('5|', '3')");
    // The lowest free number is chosen, so "2" fills the gap between "1" and "3". The call doesn't
    // reserve the name, which is why the unnamed load gets the same one.
    EXPECT_EQ(fnt_make_free_name(), "2");
    EXPECT_EQ(fnt_load_string_unnamed("5|", -1), "2");
    run("newfnt('5|', 'x') font('x')");
    // With false the built-in font is made again afterwards, so one font remains; with true the
    // registry is left without a default. Fonts go in the order they were made, so "3" is logged
    // before the later "2".
    fnt_delete_all(false);
    EXPECT_TRUE(has_lines_in_order({"  . Deleted font 'default'.", "  . Deleted font '1'.", "  . Deleted font '3'.",
                                    "  . Deleted font '2'.", "  . Deleted font 'x'."}));
    ASSERT_EQ(fnt_count(), 1u);
    EXPECT_EQ(fnt_default(), fnt_find("default"));
    EXPECT_EQ(g_state->font, fnt_default());
    fnt_delete_all(true);
    EXPECT_EQ(fnt_default(), nullptr);
    EXPECT_EQ(g_state->font, nullptr);
    // The State has no font at this point, so the new default font becomes its current one too.
    fnt_make_default();
    EXPECT_EQ(g_state->font, fnt_find("default"));
}

TEST(FreeTypeErrors, TextsComeFromFreeTypesTable) {
    EXPECT_EQ(fnt_freetype_error(FT_Err_Cannot_Open_Resource), "cannot open resource");
    EXPECT_EQ(fnt_freetype_error(FT_Err_Unknown_File_Format), "unknown file format");
    // A code that isn't in the table falls back to its number in decimal: 0x7777 is 30583.
    EXPECT_EQ(fnt_freetype_error(0x7777), "FreeType error 30583");
}

}  // namespace
