// The palette, presets, colour packers, remaps and blend table.
#include <lodepng.h>

#include <cstdio>

#include "gfx_support.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/pixel.h"

namespace {

// Colours are 0xRRGGBB and are split into three bytes, so rgb must hold w times h of them in row
// order. A failed encode is recorded as a test failure, but the path is returned all the same.
std::string write_png(const std::string& file, unsigned w, unsigned h, const std::vector<uint32_t>& rgb) {
    std::vector<unsigned char> raw;
    for (uint32_t c : rgb) raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    const std::string path = ::testing::TempDir() + file;
    EXPECT_EQ(lodepng::encode(path, raw, w, h, LCT_RGB, 8), 0u);
    return path;
}

}  // namespace

using PaletteTest = GfxTest;

TEST_F(PaletteTest, DefaultPaletteAfterStartUp) {
    EXPECT_EQ(num("#palette()"), 34);
    // Lua tables start at 1, so [1] is entry 0 and [34] is entry 33. Scripts see colours without
    // alpha, 0xFFFFFF for white, while the entry holds 0xFFFFFFFF.
    EXPECT_EQ(num("palette()[1]"), 0);
    EXPECT_EQ(num("palette()[34]"), 16777215);
    EXPECT_EQ(num("palette()[2]"), 0x4C006B);
    const Palette& p = pal_get();
    EXPECT_EQ(p.count, 34);
    EXPECT_EQ(p.entries[34], p.entries[0]);
    // The colours repeat until the 256 entries are full: 255 % 34 is 17, so the last entry equals
    // entry 17.
    EXPECT_EQ(p.entries[255], p.entries[255 % 34]);
    EXPECT_EQ(p.entries[33], 0xFFFFFFFFu);
}

TEST_F(PaletteTest, TablesOfColours) {
    EXPECT_EQ(num("palette({0xFF0000})"), 1);
    for (uint32_t e : pal_get().entries) ASSERT_EQ(e, 0xFFFF0000u);
    // Starting both at 9 proves that they are written. With 256 equal entries the lowest index
    // wins for both.
    uint8_t dark = 9, bright = 9;
    pal_get_darkest_brightest(&dark, &bright);
    EXPECT_EQ(dark, 0);
    EXPECT_EQ(bright, 0);

    EXPECT_EQ(num("palette({rgb(255,0,0), rgb(0,0,255)})"), 2);
    // Colours from rgb() are signed numbers with alpha, such as -65536 for red, while 0xFF0000 has
    // no alpha. Both forms must give the same entries, each with alpha FF.
    const std::vector<uint32_t> signed_form(pal_get().entries, pal_get().entries + 256);
    EXPECT_EQ(num("palette({0xFF0000, 0x0000FF})"), 2);
    EXPECT_EQ(std::vector<uint32_t>(pal_get().entries, pal_get().entries + 256), signed_form);
    EXPECT_EQ(pal_get().entries[2], 0xFFFF0000u);
    EXPECT_EQ(pal_get().entries[3], 0xFF0000FFu);

    // Colours past the 256th are dropped. Entry 255 comes from t[256], whose value 256 is
    // 0x000100.
    run("local t = {} for i = 1, 300 do t[i] = i end n300 = palette(t)");
    EXPECT_EQ(num("n300"), 256);
    EXPECT_EQ(pal_get().entries[255], 0xFF000100u);
}

TEST_F(PaletteTest, EmptyPaletteIsRefusedAndKeepsTheOld) {
    EXPECT_EQ(num("palette({})"), 0);
    EXPECT_TRUE(logged("ERR Cannot use an empty palette."));
    EXPECT_EQ(pal_get().count, 34);
    // A number or a boolean gives no result at all, unlike the 0 for an empty table; select('#')
    // counts the results to tell the two apart.
    EXPECT_EQ(num("select('#', palette(5))"), 0);
    EXPECT_EQ(num("select('#', palette(true))"), 0);
    EXPECT_EQ(pal_get().count, 34);
}

TEST_F(PaletteTest, LightnessExtremesPreferTheLowestIndex) {
    const uint32_t equal[] = {0x808080, 0x808080};
    pal_set_colors(equal, 2);
    EXPECT_EQ(pal_get().darkest, 0);
    EXPECT_EQ(pal_get().brightest, 0);
    // Black sits at 2 and 4 and white at 1 and 3. The earlier index must win, so an equal
    // lightness may not replace the one already found.
    const uint32_t mixed[] = {0x7F7F7F, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000};
    pal_set_colors(mixed, 5);
    EXPECT_EQ(pal_get().darkest, 2);
    EXPECT_EQ(pal_get().brightest, 1);
    EXPECT_NEAR(pal_compute_lightness(255, 255, 255), 1.0, 1e-4);
    EXPECT_EQ(pal_compute_lightness(0, 0, 0), 0.0);
    // Green is lighter than red, red lighter than blue.
    EXPECT_GT(pal_compute_lightness(0, 255, 0), pal_compute_lightness(255, 0, 0));
    EXPECT_GT(pal_compute_lightness(255, 0, 0), pal_compute_lightness(0, 0, 255));
}

TEST_F(PaletteTest, PresetsByName) {
    const std::pair<const char*, int> presets[] = {
        {"halvren_gb", 4}, {"gb_chocolate", 4}, {"black_zero_gb", 4}, {"pokemon_gb", 4}, {"blessing", 5},
        {"oil6", 6},       {"nyx8", 8},         {"dantor15", 15},     {"pico8", 16},     {"sweetie16", 16},
        {"grunge_shift", 16}, {"bubblegum16", 16}, {"mail24", 24},    {"arcade29", 29},  {"pico8+", 32},
        {"ufo50", 32},     {"famicube", 64},    {"qel_splendor128", 128},
    };
    for (const auto& [name, count] : presets) {
        EXPECT_EQ(pal_set_named(name), count) << name;
        EXPECT_EQ(pal_get().count, count) << name;
    }
    // Entry 127 is the last colour of the 128-colour preset, so that preset has to stay at the end
    // of the table above.
    EXPECT_EQ(pal_get().entries[127], 0xFF2A1E23u);
    pal_set_named("pico8");
    const std::vector<uint32_t> pico8 = pal_get_colors();
    pal_set_named("pico8+");
    const std::vector<uint32_t> plus = pal_get_colors();
    EXPECT_EQ(std::vector<uint32_t>(plus.begin(), plus.begin() + 16), pico8);
    EXPECT_EQ(pal_get().entries[16], 0xFF291814u);

    // Preset names are matched with their case. A bare ".png" isn't taken for a file and ends up
    // in the preset lookup. Both refusals leave the 32 colours of "pico8+" in place.
    EXPECT_EQ(num("palette('PICO8')"), 0);
    EXPECT_TRUE(logged("ERR 'PICO8' isn't a preset palette."));
    EXPECT_EQ(num("palette('.png')"), 0);
    EXPECT_TRUE(logged("ERR '.png' isn't a preset palette."));
    EXPECT_EQ(pal_get().count, 32);
}

TEST_F(PaletteTest, PaletteFromPng) {
    // Three of the four pixels are white. Repeated colours are skipped and the rest keep the order
    // in which they first appear, which leaves red and white.
    const std::string two = write_png("pal_two.png", 2, 2, {0xFF0000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
    EXPECT_EQ(num("palette('" + two + "')"), 2);
    EXPECT_EQ(pal_get().entries[0], 0xFFFF0000u);
    EXPECT_EQ(pal_get().entries[1], 0xFFFFFFFFu);

    std::vector<uint32_t> many(20 * 20);
    // The largest product is 399 * 7919 = 3159681, so the mask cuts nothing and the 400 colours
    // differ. The first 256 pixels therefore match the entries one to one.
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint32_t>(i * 7919) & 0xFFFFFF;
    const std::string big = write_png("pal_many.png", 20, 20, many);
    EXPECT_EQ(pal_load_png(big), 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(pal_get().entries[i], many[i] | 0xFF000000u);

    const std::string bad = ::testing::TempDir() + "pal_bad.png";
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    // The text is longer than a PNG header, so lodepng gets as far as the signature and reports
    // error 28; a file that is too short gives another code.
    std::fputs("not a png file, but long enough to hold a header", f);
    std::fclose(f);
    EXPECT_EQ(pal_load_png(bad), 0);
    EXPECT_TRUE(logged("ERR Can't load " + bad + " for palette generation: " + lodepng_error_text(28)));
    EXPECT_EQ(pal_get().count, 256);
}

TEST_F(PaletteTest, RgbAndHsvPacking) {
    // Results are signed 32-bit values with alpha FF, so -16777216 is 0xFF000000. Channels drop
    // the fraction and wrap to 8 bits: 256 gives 0 and -1 gives 255. But 40000 gives 0, although
    // its low byte is 64. Hues use the same 8-bit scale, so 128 is cyan.
    const std::pair<const char*, double> cases[] = {
        {"rgb(255, 255, 255)", -1},
        {"rgb(0, 0, 0)", -16777216},
        {"rgb(256, 0, 0)", -16777216},
        {"rgb(-1, 0, 0)", -16777216 + 0xFF0000},
        {"rgb(1.9, 0, 0)", -16777216 + 0x010000},
        {"rgb(40000, 0, 0)", -16777216},
        {"rgb(0x12, 0x34, 0x56)", -16777216 + 0x123456},
        {"rgb()", -16777216},
        {"hsv(0, 255, 255)", -16777216 + 0xFF0000},
        {"hsv(128, 255, 255)", -16777216 + 0x00FFFF},
        {"hsv(85, 255, 255)", -16777216 + 0x01FF00},
        {"hsv(77, 0, 255)", -1},
        {"hsv(200, 0, 255)", -1},
        {"hsv(200, 255, 0)", -16777216},
        {"hsv(13, 77, 0)", -16777216},
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(num(expr), expected) << expr;
}

TEST_F(PaletteTest, DrawRemapIsOneStepAndFeedsTheBlendTable) {
    Surface* t = make_target(4, 1);
    // The background of 5 is what the last pixel needs to hit the blend entry for colour 0 over 5.
    std::fill_n(t->bytes(), 4, 5);
    run("pal(3, 8) pset(0, 0, 3)");
    EXPECT_EQ(t->bytes()[0], 8);
    // Colour 1 becomes 2 and stops there, although 2 is itself remapped to 3.
    run("pal({[1] = 2, [2] = 3}) pset(1, 0, 1) pset(2, 0, 2)");
    EXPECT_EQ(t->bytes()[1], 2);
    EXPECT_EQ(t->bytes()[2], 3);
    // pal(a) remaps a to 0; the blend table then sees the remapped colour.
    run("pal(9) blend(0, 5, 77) pset(3, 0, 9)");
    EXPECT_EQ(t->bytes()[3], 77);
    run("pal()");
    for (int c = 0; c < 256; ++c) ASSERT_EQ(g_state->draw_palette[c], c);
}

TEST_F(PaletteTest, ResetRemapsRestoresTransparency) {
    // Both values are the opposite of what the reset must give, so an untouched table would fail
    // the checks.
    g_state->transparency[0] = 0;
    g_state->transparency[7] = 1;
    run("pal()");
    EXPECT_EQ(g_state->transparency[0], 1);
    for (int c = 1; c < 256; ++c) ASSERT_EQ(g_state->transparency[c], 0);
}

TEST_F(PaletteTest, ScreenRemapWithoutWindowChangesNothing) {
    // The flag true selects the screen remap. The draw palette must stay as it was, so the call
    // may not fall back to changing that instead.
    run("pal(3, 8, true) pal({[4] = 9}, true)");
    EXPECT_EQ(g_state->draw_palette[3], 3);
    EXPECT_EQ(g_state->draw_palette[4], 4);
}

TEST_F(PaletteTest, BlendTableEntries) {
    Surface* t = make_target(3, 1);
    // Puts dst in the first pixel, draws src over it and returns what is left there. The
    // background comes first in the arguments, the reverse of blend().
    const auto draw = [&](uint8_t dst, uint8_t src) {
        t->bytes()[0] = dst;
        draw_pset_color(0, 0, src);
        return t->bytes()[0];
    };
    // The arguments are the drawn colour, the colour below and the result, so 5 over 7 gives 9.
    // The pair is ordered: 7 over 5 stays 7.
    run("blend(5, 7, 9)");
    EXPECT_EQ(draw(7, 5), 9);
    EXPECT_EQ(draw(6, 5), 5);
    EXPECT_EQ(draw(5, 7), 7);
    // Colours wrap to 8 bits, so 300 sets the entry for 300 - 256 = 44.
    run("blend(300, 7, 9)");
    EXPECT_EQ(draw_lookup_blend(44, 7), 9);
    // Without arguments the table goes back to plain drawing, where the drawn colour wins whatever
    // lies below, so 5 over 7 gives 5 again.
    run("blend()");
    for (int dst = 0; dst < 256; ++dst)
        for (int src = 0; src < 256; ++src) ASSERT_EQ(draw_lookup_blend(src, dst), src);
    EXPECT_EQ(draw(7, 5), 5);
}

TEST_F(PaletteTest, BlendTableIsSharedByEveryState) {
    Surface* t = make_target(1, 1);
    state_create();
    // The entry is set after a second State is made and used after switching back to the first, so
    // a table kept per State would leave 5 in the pixel.
    draw_set_blend(5, 7, 9);
    state_select(0);
    t->bytes()[0] = 7;
    draw_pset_color(0, 0, 5);
    EXPECT_EQ(t->bytes()[0], 9);
}
