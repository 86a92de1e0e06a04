// Text drawing and measuring: exact glyphs of the built-in font, returned
// positions, clip and camera, fallback chains, word wrap, the 8-bit family.
#include <random>
#include <set>
#include <utility>

#include "gfx_support.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/text.h"

namespace {

using TextTest = GfxTest;

// The target as rows of '#' (any non-zero byte) and '.'.
std::vector<std::string> art(const Surface* s) {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < s->height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < s->width; ++x) row += s->bytes()[y * s->width + x] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

using Points = std::set<std::pair<int, int>>;

Points ink(const Surface* s) {
    Points points;
    for (uint32_t y = 0; y < s->height; ++y)
        for (uint32_t x = 0; x < s->width; ++x)
            if (s->bytes()[y * s->width + x]) points.insert({static_cast<int>(x), static_cast<int>(y)});
    return points;
}

// Zeroes the target; text then draws in colour 7.
void clear(Surface* s) {
    std::fill_n(s->bytes(), size_t{s->width} * s->height, 0);
    draw_set_colors(7, 0);
}

// Marker glyphs: a to d are 5 x 1 with only their left pixel set (advance 6),
// so each drawn unit leaves one pixel at (pen, line y). Lines 10 apart.
constexpr const char* kMarkers = "5|61=0501000|62=0501000|63=0501000|64=0501000|01";

TEST_F(TextTest, BuiltInGlyphsDrawnAndReadBack) {
    Surface* t = make_target(18, 10);
    clear(t);
    EXPECT_EQ(num("print('Ag,', 0, 0, 7)"), 18);
    const std::vector<std::string> expected = {
        "..................",  //
        "..#...............",  //
        ".#.#..............",  //
        ".#.#...##.#.......",  //
        ".###..#..##.......",  //
        "#...#.#...#.......",  //
        "#...#..#..#...##..",  //
        "#...#...###...##..",  //
        "......#...#..##...",  //
        ".......###...#....",  //
    };
    EXPECT_EQ(art(t), expected);
    EXPECT_EQ(t->bytes()[1 * 18 + 2], 7);
}

TEST_F(TextTest, Measuring) {
    struct Case {
        const char* text;  // Lua string literal
        double width;
    };
    const Case cases[] = {
        {"''", 0},
        {"'a b'", 18},
        {"'abc\\n'", 24},            // a line feed is a missing code: one space advance
        {"'\\255'", 6},              // not UTF-8: U+FFFD, missing
        {"'\\240\\159\\152\\128'", 12},  // U+1F600: a surrogate pair, two missing units
        {"'\\194\\173'", 6},         // U+00AD has a glyph
        {"12", 12},
        {"nil", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(num(std::string("strwidth(") + c.text + ")"), c.width) << c.text;
    // A glyph for the space is never used: the space advance counts.
    run("newfnt('3|20=0101000|61=0202000|0F', 's') font('s')");
    EXPECT_EQ(num("strwidth('a a')"), 3 + 4 + 3);
}

TEST_F(TextTest, OneLineResultsWithClipAndCamera) {
    Surface* t = make_target(40, 20);
    struct Case {
        const char* setup;
        const char* call;
        double result;
        bool draws;
    };
    const Case cases[] = {
        {"", "print('abc', 5, 2)", 23, true},
        {"camera(10, 0)", "print('abc', 5, 2)", 23, true},
        // Crossing the clip's right edge: the pen after the unit that crossed it.
        {"clip(0, 0, 10, 20)", "print('abcdef', 0, 0)", 12, true},
        // Wholly above, below or beside the clip: x plus the whole width.
        {"clip(0, 10, 40, 10)", "print('abc', 0, -20)", 18, false},
        {"clip(0, 0, 40, 5)", "print('abc', 0, 6)", 18, false},
        {"", "print('abc', 41, 0)", 59, false},
        {"", "print('abc', -30, 0)", -12, false},
        {"camera(0, 30)", "print('abc', 0, 0)", 18, false},
        {"", "print('', 7, 0)", 7, false},
        {"", "print(nil, 0, 0)", 30, true},  // "[nil]"
        {"", "print(true, 0, 0)", 24, true},
        {"", "print(12.5, 0.9, 0)", 24, true},
        {"", "print(1, 10)", 16, true},
    };
    for (const Case& c : cases) {
        clear(t);
        run("clip() camera() " + std::string(c.setup));
        EXPECT_EQ(num(c.call), c.result) << c.setup << " " << c.call;
        EXPECT_EQ(!ink(t).empty(), c.draws) << c.setup << " " << c.call;
    }
    // The camera moves the pen: "a" lands at 5 - 10.
    clear(t);
    run("clip() camera(10, 0) print('ab', 5, 2)");
    EXPECT_EQ(ink(t).begin()->first, 1);  // "a" lies wholly left of the target, "b" from x = 1
    // print(v) alone draws nothing and gives nothing back.
    clear(t);
    run("camera() __n = select('#', print('abc'))");
    draw_set_colors(7, 0);
    EXPECT_EQ(num("__n"), 0);
    EXPECT_TRUE(ink(t).empty());
    // print(v, x) draws at y = 0.
    run("print('A', 0)");
    EXPECT_TRUE(ink(t).count({2, 1}));
}

TEST_F(TextTest, ColoursPatternsAndClipOfGlyphs) {
    Surface* t = make_target(12, 10);
    clear(t);
    run("print('A', 0, 0, 0x0305)");
    EXPECT_EQ(g_state->colour1, 5);
    EXPECT_EQ(g_state->colour2, 3);
    EXPECT_EQ(t->bytes()[1 * 12 + 2], 5);
    // Fill mode 0 leaves the set pattern bits untouched; fill mode 1 draws colour 2.
    clear(t);
    draw_set_fillp(0xFFFF, true);
    run("print('A', 0, 0, 0x0305)");
    EXPECT_TRUE(ink(t).empty());
    draw_set_fillp(0xFFFF, false);
    run("print('A', 0, 0)");
    EXPECT_EQ(t->bytes()[1 * 12 + 2], 3);
    draw_set_fillp(0, false);
    // A clipped glyph writes only its pixels inside the clip.
    clear(t);
    run("clip(1, 2, 3, 3) print('A', 0, 0, 7)");
    const Points expected = {{1, 2}, {3, 2}, {1, 3}, {3, 3}, {1, 4}, {2, 4}, {3, 4}};
    EXPECT_EQ(ink(t), expected);
    // The same through a glyph drawn on its own.
    clear(t);
    draw_reset_clip();
    const Glyph* a = fnt_find_glyph16(fnt_default(), 'A', nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    fnt_blit_glyph(*a, *fnt_default(), 6, 2);
    EXPECT_TRUE(ink(t).count({8, 3}));
    EXPECT_EQ(ink(t).size(), 14u);
}

TEST_F(TextTest, FallbackChains) {
    Surface* t = make_target(20, 10);
    clear(t);
    run(std::string("newfnt('") + kMarkers + "', 'mk') newfnt('1|7A=0101000|01', 'fb') font('fb') fntspec('dy', 4)");
    run("font('mk') fntspec('dy', 1) fntspec('fallback', 'fb')");
    // "z" comes from the fallback, at its own baseline shift and advance;
    // "q" is nowhere: the current font's space advance.
    EXPECT_EQ(num("print('azqa', 0, 0)"), 6 + 2 + 6 + 6);
    const Points expected = {{0, 1}, {6, 4}, {14, 1}};
    EXPECT_EQ(ink(t), expected);
    EXPECT_EQ(num("strwidth('zq')"), 8);
    int32_t adjust = 0;
    const Font* owner = nullptr;
    EXPECT_NE(fnt_find_glyph16(fnt_find("mk"), 'z', &adjust, &owner), nullptr);
    EXPECT_EQ(owner, fnt_find("fb"));
    EXPECT_EQ(adjust, 3);
    // Cycles end as a miss: a font its own fallback, and a ring of two.
    run("fntspec('fallback', 'mk')");
    EXPECT_EQ(num("strwidth('q')"), 6);
    run("font('fb') fntspec('fallback', 'mk') font('mk') fntspec('fallback', 'fb')");
    EXPECT_EQ(num("print('q', 0, 0)"), 6);
    EXPECT_EQ(fnt_find_glyph8(fnt_find("mk"), 'q', nullptr, nullptr), nullptr);
    // A glyph of width 0 draws nothing and still advances.
    clear(t);
    run("newfnt('5|61=0001000|', 'empty') font('empty')");
    EXPECT_EQ(num("print('aa', 0, 0)"), 2);
    EXPECT_TRUE(ink(t).empty());
}

TEST_F(TextTest, BoxedTextWrapsWords) {
    Surface* t = make_target(40, 40);
    run(std::string("newfnt('") + kMarkers + "', 'mk') font('mk') fntspec('h', 10)");
    struct Case {
        const char* setup;
        const char* text;  // Lua literal
        int x, y, width;
        double result;
        Points markers;
    };
    const Case cases[] = {
        {"", "'aa bb cc'", 0, 0, 30, 20, {{0, 0}, {6, 0}, {0, 10}, {6, 10}, {18, 10}, {24, 10}}},
        // A word wider than the box breaks after the unit that crossed the edge.
        {"", "'abcdabcd'", 0, 0, 20, 20, {{0, 0}, {6, 0}, {12, 0}, {18, 0}, {0, 10}, {6, 10}, {12, 10}, {18, 10}}},
        // A word that does not fit after another moves whole.
        {"", "'a bcd'", 0, 0, 20, 20, {{0, 0}, {0, 10}, {6, 10}, {12, 10}}},
        {"", "'abc'", 0, 0, 100, 10, {{0, 0}, {6, 0}, {12, 0}}},
        {"", "'abc\\n'", 0, 0, 100, 10, {{0, 0}, {6, 0}, {12, 0}}},
        {"", "'abc\\n\\n'", 0, 0, 100, 20, {{0, 0}, {6, 0}, {12, 0}}},
        {"", "'a\\nb'", 3, 5, 100, 25, {{3, 5}, {3, 15}}},
        {"", "nil", 0, 0, 50, 0, {}},
        // Lines above the clip are laid out the same but not drawn.
        {"clip(0, 10, 40, 30)", "'aa bb cc'", 0, 0, 30, 20, {{0, 10}, {6, 10}, {18, 10}, {24, 10}}},
        // The clip's bottom ends the lines: the first line not begun.
        {"clip(0, 0, 40, 15)", "'a b c d'", 0, 0, 8, 20, {{0, 0}, {0, 10}}},
        {"camera(-3, 0)", "'aa'", 0, 0, 30, 10, {{3, 0}, {9, 0}}},
        // Boxes outside the clip give y back, camera included.
        {"", "'abc'", 100, 0, 10, 0, {}},
        {"camera(0, 5)", "'abc'", 0, 100, 10, 100, {}},
        // No width: no unit is placed, lines step down to the clip's bottom.
        {"", "'abc'", 0, 0, 0, 40, {}},
        {"", "'abc'", 10, 0, -5, 40, {}},
        {"", "'abc'", 0, 0, -5, 0, {}},  // the box ends left of the clip
        {"fntspec('h', 0)", "'abc'", 0, 7, 0, 7, {}},
        {"fntspec('h', -3)", "'abc'", 5, 7, -1, 7, {}},
        {"fntspec('h', 0)", "'ab ab'", 0, 0, 12, 0, {{0, 0}, {6, 0}}},
    };
    for (const Case& c : cases) {
        clear(t);
        run("clip() camera() fntspec('h', 10) " + std::string(c.setup));
        const std::string call = "bprint(" + std::string(c.text) + ", " + std::to_string(c.x) + ", " +
                                 std::to_string(c.y) + ", " + std::to_string(c.width) + ")";
        EXPECT_EQ(num(call), c.result) << c.setup << " " << call;
        EXPECT_EQ(ink(t), c.markers) << c.setup << " " << call;
    }
    // A colour given to bprint stays set.
    run("clip() camera() fntspec('h', 10) bprint('a', 0, 0, 10, 0x0102)");
    EXPECT_EQ(g_state->colour1, 2);
    EXPECT_EQ(g_state->colour2, 1);
}

// The functions the display and the console use: bytes, no conversion.
// A font "rnd" of glyphs 'a' to 'h' with the given sizes and random bits.
const Font* random_font(std::mt19937& rng, const std::vector<std::pair<int, int>>& sizes) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto hex = [](uint32_t v, int digits) {
        std::string text;
        for (int d = digits - 1; d >= 0; --d) text += kHex[(v >> (4 * d)) & 15];
        return text;
    };
    std::string data = "5|";
    uint32_t offset = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        data += hex(static_cast<uint32_t>('a' + i), 2) + "=" + hex(w, 2) + hex(h, 2) + "00" + hex(offset, 4) + "|";
        offset += (w * h + 7) / 8;
    }
    for (uint32_t i = 0; i < offset; ++i) data += hex(rng() & 0xFF, 2);
    if (fnt_load_string(data, "rnd", -1) != "rnd") return nullptr;
    return fnt_find("rnd");
}

// Every glyph path against the glyph walked bit by bit through the literal
// pixel rule: narrow and wide glyphs, in one word or more, under random
// clips, colours, patterns, remaps and blend tables, wholly or partly outside
// the clip.
TEST_F(TextTest, GlyphsMatchTheLiteralRuleOnRandomStates) {
    constexpr uint32_t kW = 90, kH = 24;
    Surface* t = make_target(kW, kH);
    State& s = *g_state;
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::pair<int, int>> sizes;
        for (int i = 0; i < 8; ++i) {
            const int w = rng() % 3 ? 1 + static_cast<int>(rng() % 9) : 10 + static_cast<int>(rng() % 61);
            sizes.push_back({w, 1 + static_cast<int>(rng() % 12)});
        }
        const Font* font = random_font(rng, sizes);
        ASSERT_NE(font, nullptr);
        for (int trial = 0; trial < 100; ++trial) {
            draw_set_colors(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
            const uint16_t patterns[] = {0, 0, 0xFFFF, 0x5A5A, static_cast<uint16_t>(rng())};
            draw_set_fillp(patterns[rng() % 5], rng() % 3 == 0);
            for (int i = 0; i < 256; ++i) s.draw_palette[i] = static_cast<uint8_t>(i);
            if (rng() % 4 == 0) s.draw_palette[s.colour1] = static_cast<uint8_t>(rng());
            draw_reset_blend();
            if (rng() % 4 == 0)
                for (int d = 0; d < 256; ++d)
                    draw_set_blend(s.draw_palette[s.colour1], static_cast<uint8_t>(d), static_cast<uint8_t>(rng()));
            if (rng() % 2)
                draw_set_clip(static_cast<int32_t>(rng() % 40), static_cast<int32_t>(rng() % 12),
                              static_cast<int32_t>(rng() % 80), static_cast<int32_t>(rng() % 20), false);
            else
                draw_reset_clip();
            for (uint32_t i = 0; i < kW * kH; ++i) t->bytes()[i] = static_cast<uint8_t>(rng() % 5);

            const uint16_t code = static_cast<uint16_t>('a' + rng() % 8);
            const Glyph* g = fnt_find_glyph16(font, code, nullptr, nullptr);
            ASSERT_NE(g, nullptr);
            const int32_t x = static_cast<int32_t>(rng() % 110) - 20, y = static_cast<int32_t>(rng() % 40) - 14;
            std::vector<uint8_t> expected = bytes_of(t);
            const uint8_t* bits = font->bytes() + g->offset;
            for (int r = 0; r < g->h; ++r)
                for (int c = 0; c < g->w; ++c) {
                    const int bit = r * g->w + c, px = x + c, py = y + g->yoff + r;
                    const bool inside = px >= s.clip_x0 && px <= s.clip_x1 && py >= s.clip_y0 && py <= s.clip_y1;
                    if ((bits[bit >> 3] >> (bit & 7)) & 1 && inside) literal_pixel_rule(expected, kW, px, py);
                }
            fnt_blit_glyph(*g, *font, x, y);
            ASSERT_EQ(bytes_of(t), expected) << "round " << round << " trial " << trial << " glyph " << int{g->w} << "x"
                                             << int{g->h} << " at " << x << "," << y;
        }
    }
}

// A target that holds the font's own bytes: each glyph row is read just
// before it is drawn, and nothing is read or written outside either.
TEST_F(TextTest, GlyphsDrawnIntoTheirOwnFont) {
    std::mt19937 rng(11);
    const Font* font = random_font(rng, {{5, 8}, {3, 3}, {20, 6}});
    ASSERT_NE(font, nullptr);
    int32_t address = font->address;
    ASSERT_TRUE(srf_create(8, 12, "alias", address));
    srf_set_target("alias");
    Surface* t = srf_find("alias");
    ASSERT_EQ(t->bytes(), font->bytes());
    draw_set_colors(0xFF, 0);
    for (const uint16_t code : {'a', 'b', 'c'}) {
        const Glyph* g = fnt_find_glyph16(font, code, nullptr, nullptr);
        std::vector<uint8_t> expected = bytes_of(t);
        for (int r = 0; r < g->h; ++r) {
            const std::vector<uint8_t> row_bits = expected;  // the bits as the row begins
            for (int c = 0; c < g->w; ++c) {
                const int bit = r * g->w + c, px = 1 + c, py = 2 + r;
                if ((row_bits[g->offset + (bit >> 3)] >> (bit & 7)) & 1 && px < 8 && py < 12)
                    literal_pixel_rule(expected, 8, px, py);
            }
        }
        fnt_blit_glyph(*g, *font, 1, 2);
        EXPECT_EQ(bytes_of(t), expected) << char(code);
    }
}

TEST_F(TextTest, EightBitFamily) {
    Surface* t = make_target(20, 30);
    clear(t);
    EXPECT_EQ(fnt_measure8("A\xAD"), 12);
    EXPECT_EQ(fnt_print8_color("A\xAD", 0, 0, 9), 12);
    EXPECT_EQ(g_state->colour1, 9);
    EXPECT_TRUE(ink(t).count({2, 1}));
    EXPECT_TRUE(ink(t).count({7, 5}));  // the soft hyphen's bar
    EXPECT_EQ(fnt_print_char8('A', 14, 0), 20);
    EXPECT_EQ(fnt_print_char8(' ', 14, 0), 20);
    EXPECT_EQ(fnt_print_char16(0x4E2D, 14, 0), 20);  // missing
    EXPECT_EQ(fnt_print_box8("AA AA", 0, 0, 14), 24);
    fnt_delete("default");
    EXPECT_EQ(fnt_measure8("abc"), 0);
    EXPECT_EQ(fnt_print_char8('A', 3, 0), 3);
    EXPECT_TRUE(logged("ERR Attempt to draw text but no font is set."));
}

}  // namespace
