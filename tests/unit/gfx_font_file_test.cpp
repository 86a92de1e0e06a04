// Fonts from files: TrueType faces (a DejaVu font from Debian) and PNG glyph
// strips, the change watch and the reload messages. TrueType bitmaps depend on
// FreeType's version, so faces are checked through their properties and a
// few stable shapes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <lodepng.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "gfx_support.h"
#include "talvo/core/utf.h"
#include "talvo/files/file.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/font.h"

namespace fs = std::filesystem;

namespace {

const std::string kFace = std::string(TALVO_SOURCE_DIR) + "/tests/data/fonts/DejaVuSansMono.ttf";

class FontFileTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("talvo_fonts_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_clear_watch();
    }
    void TearDown() override {
        GfxTest::TearDown();
        fs::remove_all(dir_);
    }

    std::string put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    std::string copy_face(const std::string& name) const {
        fs::copy_file(kFace, dir_ / name, fs::copy_options::overwrite_existing);
        return (dir_ / name).string();
    }
    // Moves the file's modification time, as a rewrite would.
    static void touch(const std::string& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    }

    fs::path dir_;
};

// The codes of the face's character map that a font can hold, and the space's advance.
struct FaceFacts {
    size_t codes = 0;
    int space = 0;
};
FaceFacts face_facts(const std::string& path, int size) {
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, path.c_str(), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, size);
    FaceFacts facts;
    FT_UInt index;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        facts.codes += c <= 0xFFFF;
    FT_Load_Char(face, ' ', FT_LOAD_DEFAULT);
    facts.space = static_cast<int>(face->glyph->advance.x >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return facts;
}

// Every glyph's bits lie inside the font's request.
void expect_bits_inside(const Font& font) {
    uint64_t bytes = 0;
    for (const GlyphMap::Entry& e : font.glyphs.entries()) {
        EXPECT_LE(uint64_t{e.glyph.offset} + e.glyph.byte_count(), font.size) << e.code;
        bytes += e.glyph.byte_count();
    }
    EXPECT_EQ(bytes, font.size);
}

std::set<std::pair<int, int>> ink(const Surface* s) {
    std::set<std::pair<int, int>> points;
    for (uint32_t y = 0; y < s->height; ++y)
        for (uint32_t x = 0; x < s->width; ++x)
            if (s->bytes()[y * s->width + x]) points.insert({static_cast<int>(x), static_cast<int>(y)});
    return points;
}

TEST_F(FontFileTest, TrueTypeFace) {
    const std::string path = copy_face("mono.ttf");
    const FaceFacts facts = face_facts(path, 16);
    EXPECT_EQ(str("newfnt('" + path + "', 16, 'm')"), "m");
    EXPECT_TRUE(logged("  . The " + std::to_string(facts.codes) + " glyphs font 'm' was loaded from " + path));
    run("font('m')");
    EXPECT_EQ(num("fntspec('charcount')"), facts.codes);
    EXPECT_EQ(num("fntspec('h')"), 16);
    EXPECT_EQ(num("fntspec('space')"), facts.space);
    const Font& font = *fnt_find("m");
    EXPECT_LT(font.min_yoff, 0);
    EXPECT_GT(font.max_bottom, 0);
    EXPECT_EQ(font.max_advance, facts.space);  // a monospaced face
    expect_bits_inside(font);

    // The line's y is the baseline: a hyphen is a solid bar above it.
    Surface* t = make_target(20, 30);
    std::fill_n(t->bytes(), 600, 0);
    draw_set_colors(7, 0);
    run("print('-', 0, 20)");
    const auto bar = ink(t);
    ASSERT_FALSE(bar.empty());
    const auto [x0, y0] = *bar.begin();
    const auto [x1, y1] = *bar.rbegin();
    EXPECT_EQ(bar.size(), static_cast<size_t>((x1 - x0 + 1) * (y1 - y0 + 1)));
    EXPECT_GE(x1 - x0, 3);
    EXPECT_LT(y1, 20);
    std::fill_n(t->bytes(), 600, 0);
    run("fntspec('dy', 3) print('-', 0, 20)");
    EXPECT_EQ(ink(t).begin()->second, bar.begin()->second + 3);
}

TEST_F(FontFileTest, TrueTypeGlyphsTooLargeToRenderAreLeftOut) {
    // FreeType's monochrome rasterizer never finishes a bitmap of exactly 2^15
    // rows: that glyph (and any larger) is reported and left out. 'A' is 2^15
    // pixels tall at this size.
    const std::string path = std::string(TALVO_SOURCE_DIR) + "/tests/data/fonts/tall_glyph.ttf";
    ASSERT_EQ(fnt_load_ttf(path, 2000, "tall", -1), "tall");
    bool reported = false;
    for (const std::string& line : log_lines())
        reported |= line.starts_with(" !! Failed to load char 65 from ") && line.ends_with(" font: raster overflow");
    EXPECT_TRUE(reported);
    EXPECT_EQ(fnt_find("tall")->glyphs.find('A'), nullptr);
    EXPECT_NE(fnt_find("tall")->glyphs.find('B'), nullptr);
    expect_bits_inside(*fnt_find("tall"));
    // One pixel less is drawn, and cropped to the rows a glyph can hold.
    ASSERT_EQ(fnt_load_ttf(path, 1999, "shorter", -1), "shorter");
    const Glyph* a = fnt_find("shorter")->glyphs.find('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->h, 255);
}

TEST_F(FontFileTest, TrueTypeChangeWatchAndSources) {
    const std::string a = copy_face("a.ttf");
    const std::string b = copy_face("b.otf");
    const std::string kept = "  . Using previously loaded 'm' font, no change detected on '" + a + "' file.";
    const std::string replacing = "  . Replacing previous 'm' font.";
    const auto count = [this](const std::string& line) {
        int n = 0;
        for (const std::string& l : log_lines()) n += l == line;
        return n;
    };
    run("newfnt('" + a + "', 12, 'm')");
    run("newfnt('" + a + "', 12, 'm')");
    EXPECT_EQ(count(kept), 1);
    EXPECT_EQ(count(replacing), 0);
    touch(a);
    run("newfnt('" + a + "', 12, 'm')");
    EXPECT_EQ(count(replacing), 1);
    // Another size is another tag.
    run("newfnt('" + a + "', 13, 'm')");
    EXPECT_EQ(count(replacing), 2);
    EXPECT_EQ(fnt_find("m")->line_height, 13);
    // Another file under the name, then the first again: never the other's glyphs.
    EXPECT_EQ(str("newfnt('" + b + "', 13, 'm')"), "m");
    EXPECT_TRUE(logged("  . The " + std::to_string(fnt_find("m")->glyphs.size()) + " glyphs font 'm' was loaded from " + b));
    run("newfnt('" + a + "', 13, 'm')");
    EXPECT_EQ(count(replacing), 4);
    EXPECT_EQ(fnt_find("m")->source, "m13:" + a);
    // A data string under the name, then the file again.
    run("newfnt('5|', 'm') newfnt('" + a + "', 13, 'm')");
    EXPECT_EQ(count(replacing), 6);
    EXPECT_EQ(count(kept), 1);
    EXPECT_GT(fnt_find("m")->glyphs.size(), 100u);
}

TEST_F(FontFileTest, TrueTypeFailures) {
    const std::string garbage = put("bad.ttf", "not a font at all");
    run("newfnt('5|', 'm')");
    EXPECT_EQ(str("newfnt('" + garbage + "', 12, 'm')"), "");
    EXPECT_TRUE(logged("ERR Could not open " + garbage + " font: unknown file format"));
    EXPECT_EQ(fnt_find("m"), nullptr);
    // A size below 1 is refused with one warning, before anything is read
    // or replaced.
    const std::string face = copy_face("face.ttf");
    run("newfnt('5|', 'kept')");
    for (const char* size : {"0", "-16", "0.5", "0/0"}) {
        const size_t lines = log_lines().size();
        EXPECT_EQ(str("newfnt('" + face + "', " + size + ", 'kept')"), "") << size;
        EXPECT_EQ(log_lines().size(), lines + 1) << size;
        EXPECT_EQ(log_lines().back(), " !! Could not open " + face + " font: size should be above 0.") << size;
        EXPECT_NE(fnt_find("kept"), nullptr) << size;
    }
    const std::string missing = (dir_ / "none.ttf").string();
    EXPECT_EQ(str("newfnt('" + missing + "', 12, 'm')"), "");
    EXPECT_TRUE(logged("ERR Could not find '" + missing + "'."));
    // Glyphs too large for the record's fields are cropped and saturated.
    const std::string path = copy_face("huge.ttf");
    EXPECT_EQ(str("newfnt('" + path + "', 300, 'huge')"), "huge");
    const Font& font = *fnt_find("huge");
    EXPECT_EQ(font.max_advance, 127);
    EXPECT_EQ(font.glyphs.find('|')->h, 255);
    expect_bits_inside(font);
}

// ---- PNG strips ----

constexpr uint32_t kBg = 0xFF000000;    // opaque black (RGBA bytes 00 00 00 FF)
constexpr uint32_t kInk = 0xFFFFFFFF;

class Strip {
public:
    Strip(uint32_t w, uint32_t h) : w_(w), h_(h), px_(size_t{w} * h, kBg) {}
    Strip& set(uint32_t x, uint32_t y, uint32_t colour = kInk) {
        px_[size_t{y} * w_ + x] = colour;
        return *this;
    }
    // Guide ink under columns x0 ... x1.
    Strip& guide(uint32_t x0, uint32_t x1) {
        for (uint32_t x = x0; x <= x1; ++x) set(x, h_ - 1);
        return *this;
    }
    std::string png() const {
        std::vector<unsigned char> rgba;
        for (uint32_t p : px_)
            for (int k = 0; k < 4; ++k) rgba.push_back(static_cast<unsigned char>(p >> (8 * k)));
        std::vector<unsigned char> out;
        EXPECT_EQ(lodepng::encode(out, rgba, w_, h_, LCT_RGBA, 8), 0u);
        return {out.begin(), out.end()};
    }
    const std::vector<uint32_t>& pixels() const { return px_; }

private:
    uint32_t w_, h_;
    std::vector<uint32_t> px_;
};

// 37 x 9: a background column, then four 8-wide cells each followed by one
// background column. Cell a: a 3 x 3 block 2 columns in; b: one pixel at the
// bottom of its first column; c: guide ink only; d: a diagonal.
Strip four_cells() {
    Strip s(37, 9);
    for (uint32_t cell = 0; cell < 4; ++cell) s.guide(1 + cell * 9, 8 + cell * 9);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 3; x < 6; ++x) s.set(x, y);
    s.set(10, 7);
    for (uint32_t i = 0; i < 8; ++i) s.set(28 + i, i);
    return s;
}

TEST_F(FontFileTest, StripCells) {
    const std::string path = put("strip.png", four_cells().png());
    EXPECT_EQ(str("newfnt('" + path + "', 'abcd', 'st')"), "st");
    EXPECT_TRUE(logged("  . The 4 glyphs font 'st' was loaded from " + path));
    const Font& font = *fnt_find("st");
    struct Expected {
        char16_t unit;
        int w, h, xoff, advance;
    };
    const Expected glyphs[] = {{u'a', 3, 3, 2, 9}, {u'b', 1, 8, 0, 9}, {u'c', 0, 0, 0, 9}, {u'd', 8, 8, 0, 9}};
    for (const Expected& e : glyphs) {
        const Glyph* g = font.glyphs.find(e.unit);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->w, e.w) << char(e.unit);
        EXPECT_EQ(g->h, e.h) << char(e.unit);
        EXPECT_EQ(g->xoff, e.xoff) << char(e.unit);
        EXPECT_EQ(g->yoff, 0);
        EXPECT_EQ(g->advance, e.advance) << char(e.unit);
    }
    EXPECT_EQ(font.space_advance, 9);
    EXPECT_EQ(font.max_advance, 9);
    EXPECT_EQ(font.max_bottom, 8);
    EXPECT_EQ(font.line_height, 10);
    EXPECT_EQ(font.size, 2u + 1 + 0 + 8);
    // Drawn back: the pixels of the strip.
    Surface* t = make_target(40, 10);
    std::fill_n(t->bytes(), 400, 0);
    run("font('st') print('abcd', 0, 0, 7)");
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 2; x < 5; ++x) expected.insert({x, y});
    expected.insert({9, 7});
    for (int i = 0; i < 8; ++i) expected.insert({27 + i, i});
    EXPECT_EQ(ink(t), expected);
    // Spacing is added to each cell's width.
    EXPECT_EQ(str("newfnt('" + path + "', 'abcd', 3, 'sp')"), "sp");
    EXPECT_EQ(fnt_find("sp")->glyphs.find(u'a')->advance, 11);
}

TEST_F(FontFileTest, StripEdgeCases) {
    struct Case {
        const char* what;
        Strip strip;
        std::u16string characters;
        size_t count;
        int space;
    };
    // The last cell touching the right edge is not taken.
    Strip edge(36, 9);
    for (uint32_t cell = 0; cell < 4; ++cell) edge.guide(1 + cell * 9, std::min(8 + cell * 9, 35u));
    // A 3-wide cell, then a 7-wide cell of guide ink only for the space.
    Strip spaced(13, 4);
    spaced.guide(0, 2).set(1, 0).guide(4, 10);
    // Two columns of ink joined by guide ink under the gap: one glyph.
    Strip quote(6, 4);
    quote.set(1, 0).set(1, 1).set(3, 0).set(3, 1).guide(1, 3);
    // Ink that differs from the background in alpha only.
    Strip alpha(4, 3);
    alpha.set(1, 0, 0x7F000000).guide(1, 2);
    // A cell whose bitmap begins more than 127 columns in is left out.
    Strip far(140, 3);
    far.guide(0, 130).set(130, 0).set(132, 0).guide(132, 133);
    const Case cases[] = {
        {"edge", edge, u"abcd", 3, 9},
        {"space", spaced, u"x ", 2, 8},
        {"quote", quote, u"\"", 1, 4},
        {"alpha", alpha, u"a", 1, 3},
        {"far", far, u"ab", 1, 3},
        {"fewer characters", four_cells(), u"ab", 2, 9},
        {"surrogates", four_cells(), u"\U0001F600", 2, 9},
    };
    for (const Case& c : cases) {
        const std::string path = put(std::string(c.what) + ".png", c.strip.png());
        EXPECT_EQ(fnt_load_png_spaced(path, c.characters, "f", -1), "f") << c.what;
        const Font& font = *fnt_find("f");
        EXPECT_EQ(font.glyphs.size(), c.count) << c.what;
        EXPECT_EQ(font.space_advance, c.space) << c.what;
        expect_bits_inside(font);
    }
    // A space glyph is never drawn: its advance is the font's space advance.
    fnt_load_png(put("space.png", spaced.png()), u"x ", 1, "f", -1);
    run("font('f')");
    EXPECT_EQ(num("strwidth(' ')"), 8);
    const Glyph* q = nullptr;
    fnt_load_png_spaced(put("q.png", quote.png()), u"\"", "f", -1);
    q = fnt_find("f")->glyphs.find(u'"');
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->w, 3);
    EXPECT_EQ(q->h, 2);
    EXPECT_EQ(fnt_find("f")->bytes()[0], 0b101101);
    // A character given twice keeps its first cell; both cells' bytes are requested.
    fnt_load_png_spaced(put("twice.png", four_cells().png()), u"dd", "f", -1);
    EXPECT_EQ(fnt_find("f")->glyphs.size(), 1u);
    EXPECT_EQ(fnt_find("f")->glyphs.find(u'd')->w, 3);
    EXPECT_EQ(fnt_find("f")->size, 2u + 1u);
}

TEST_F(FontFileTest, StripReloadAndFailures) {
    const std::string path = put("s.png", four_cells().png());
    const std::string kept = "  . Using previously loaded 's' font, no change detected on '" + path + "' file.";
    run("newfnt('" + path + "', 'abcd', 's') newfnt('" + path + "', 'abcd', 5, 's')");
    EXPECT_TRUE(logged(kept));  // the spacing is no part of the tag
    run("newfnt('" + path + "', 'abce', 's')");
    EXPECT_TRUE(logged("  . Replacing previous 's' font."));
    EXPECT_NE(fnt_find("s")->glyphs.find(u'e'), nullptr);

    const std::string not_png = "not a png";
    const std::string bad = put("bad.png", not_png);
    std::vector<unsigned char> decoded;
    unsigned w, h;
    const unsigned error = lodepng::decode(decoded, w, h, std::vector<unsigned char>(not_png.begin(), not_png.end()));
    ASSERT_NE(error, 0u);
    EXPECT_EQ(str("newfnt('" + bad + "', 'a', 's')"), "");
    EXPECT_TRUE(logged("ERR Can't load " + bad + ": " + lodepng_error_text(error)));
    EXPECT_EQ(fnt_find("s"), nullptr);
    // The name without ".png" is looked for with it.
    const std::string bare = path.substr(0, path.size() - 4);
    EXPECT_EQ(fnt_load_png_spaced(bare, u"abcd", "t", -1), "t");
    // A list that is not UTF-8 is read with U+FFFD in place of the bad bytes.
    EXPECT_EQ(str("newfnt('" + path + "', '\\255b', 'u')"), "u");
    EXPECT_NE(fnt_find("u")->glyphs.find(u'\uFFFD'), nullptr);
    EXPECT_EQ(fnt_load_png_unnamed(path, u"ab", -1), "1");
}

TEST(FontPackBits, PacksRowsIntoOneBitStream) {
    // 4 x 3 image; the top-left pixel is the background.
    const uint32_t b = 5, i = 9;
    const uint32_t pixels[] = {
        b, i, i, b,  //
        i, b, i, i,  //
        b, b, b, i,  //
    };
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    fnt_pack_bits(pixels, 4, out, 1, 0, 3, 3);  // rows of columns 1-3: 110, 011, 001
    EXPECT_EQ(out[0], 0b00110011);
    EXPECT_EQ(out[1], 0b1);
    EXPECT_EQ(out[2], 0xEE);  // exactly ceil(9 / 8) bytes
    fnt_pack_bits(pixels, 4, out, 0, 0, 0, 3);
    EXPECT_EQ(out[0], 0b00110011);
}

}  // namespace
