// Sprites: each form at edges and clip borders, flips, scales and quarter
// turns, the transparency and sprite-fill tables, sheet pixels, the warnings,
// and the fast paths against the literal rule.
#include <array>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

#include "gfx_support.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/sprite.h"

namespace {

using Picture = std::vector<std::string>;

class SpriteTest : public GfxTest {
protected:
    void TearDown() override {
        spr_set_fast_paths(true);
        GfxTest::TearDown();
    }

    // A registered sheet made current, from rows of hex digits ('.' is 0).
    Surface* sheet_from(const Picture& rows, const std::string& name = "sheet") {
        const uint32_t w = static_cast<uint32_t>(rows[0].size()), h = static_cast<uint32_t>(rows.size());
        int32_t address = -1;
        EXPECT_TRUE(srf_create(w, h, name, address));
        Surface* s = srf_find(name);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const char c = rows[y][x];
                s->bytes()[y * w + x] = c == '.' ? 0 : static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16));
            }
        spr_set_sheet(name);
        return s;
    }

    // A w x h sheet made current whose pixel (x, y) holds (y * w + x) mod 256,
    // at that address of the chunk (-1: the first free one).
    Surface* ramp_sheet(uint32_t w, uint32_t h, int32_t address = -1) {
        EXPECT_TRUE(srf_create(w, h, "ramp", address));
        Surface* s = srf_find("ramp");
        for (uint32_t i = 0; i < w * h; ++i) s->bytes()[i] = static_cast<uint8_t>(i);
        spr_set_sheet("ramp");
        return s;
    }

    // A fresh target "t" of w x h zeros.
    Surface* blank(uint32_t w, uint32_t h) {
        Surface* t = make_target(w, h);
        std::fill_n(t->bytes(), size_t{w} * h, 0);
        return t;
    }

    static Picture picture(const Surface* t) {
        static const char kDigits[] = "0123456789abcdef";
        Picture rows;
        for (uint32_t y = 0; y < t->height; ++y) {
            std::string row;
            for (uint32_t x = 0; x < t->width; ++x) {
                const uint8_t b = t->bytes()[y * t->width + x];
                row += b == 0 ? '.' : b < 16 ? kDigits[b] : '#';
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The target's bytes after `draw` on the background, through the literal
    // rule ([0]) and through the fast paths ([1]).
    static std::array<std::vector<uint8_t>, 2> literal_and_fast(Surface* t, const std::vector<uint8_t>& background,
                                                                const std::function<void()>& draw) {
        std::array<std::vector<uint8_t>, 2> drawn;
        for (const bool fast : {false, true}) {
            spr_set_fast_paths(fast);
            std::copy(background.begin(), background.end(), t->bytes());
            draw();
            drawn[fast] = bytes_of(t);
        }
        return drawn;
    }

    // The picture of Lua code drawn on a fresh w x h target of zeros.
    Picture draw(uint32_t w, uint32_t h, const std::string& code) {
        Surface* t = blank(w, h);
        run("camera() " + code);
        return picture(t);
    }
};

// A 4 x 4 sheet with one opaque colour per pixel (and a transparent one).
const Picture kSheet = {"1234", "5678", "9abc", "def."};

}  // namespace

TEST_F(SpriteTest, SheetAndGrid) {
    EXPECT_EQ(str("spritesheet()"), "nil");
    run("sprgrid(16, 16)");
    int32_t address = -1;
    ASSERT_TRUE(srf_create(40, 40, "big", address));
    run("sprgrid(4, 4) spritesheet('big')");  // the sheet brings its own grid
    EXPECT_EQ(str("spritesheet()"), "big");
    EXPECT_EQ(g_state->cell_w, 16u);
    EXPECT_EQ(g_state->sheet_columns, 2u);
    EXPECT_EQ(g_state->sheet_rows, 2u);
    EXPECT_EQ(g_state->sheet_cells, 4u);

    run("sprgrid(0, 8)");
    EXPECT_TRUE(logged(" !! sprgrid(w,h) arguments cannot be 0."));
    run("sprgrid(10)");
    EXPECT_EQ(g_state->cell_w, 16u);
    run("sprgrid(10, 20)");
    EXPECT_EQ(g_state->sheet_cells, 8u);
    EXPECT_EQ(srf_find("big")->grid_w, 10u);
    run("sprgrid()");
    EXPECT_EQ(g_state->sheet_cells, 25u);

    run("spritesheet('nope')");
    EXPECT_TRUE(logged("ERR Cannot set inexistent surface 'nope' as spritesheet."));
    EXPECT_EQ(str("spritesheet()"), "big");

    // Deleting the sheet leaves none; the grid stays.
    run("delsrf('big')");
    EXPECT_EQ(str("spritesheet()"), "nil");
    EXPECT_EQ(g_state->cell_w, 8u);
    EXPECT_EQ(g_state->sheet_cells, 25u);
}

TEST_F(SpriteTest, TransparencyAndFillTableSetters) {
    run("palt(5, true) palt(300, 1)");
    EXPECT_EQ(g_state->transparency[5], 1);
    EXPECT_EQ(g_state->transparency[44], 1);
    run("palt(5)");
    EXPECT_EQ(g_state->transparency[5], 0);
    run("palt()");
    EXPECT_EQ(g_state->transparency[0], 0);
    run("palt(0, true) palt(7, true) pal()");
    EXPECT_EQ(g_state->transparency[0], 1);
    EXPECT_EQ(g_state->transparency[7], 0);

    run("sfillp(3, 0x5555, 0x0907) sfillp(-1, 0x12345, -2)");
    EXPECT_EQ(g_state->sprite_fill[3], 0x55550907u);
    EXPECT_EQ(g_state->sprite_fill[255], 0x2345FFFEu);
    run("sfillp(4)");
    EXPECT_EQ(g_state->sprite_fill[4], 0u);
    run("sfillp()");
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(g_state->sprite_fill[i], i);
}

TEST_F(SpriteTest, Cells) {
    sheet_from(kSheet);
    run("sprgrid(2, 2)");
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"spr(0, 1, 1)", {".....", ".12..", ".56..", "....."}},
        {"spr(3, 0, 0)", {"bc...", "f....", ".....", "....."}},
        {"spr(4, 0, 0)", {".....", ".....", ".....", "....."}},
        {"spr(-1, 0, 0)", {".....", ".....", ".....", "....."}},
        {"spr(1.9, -1, -1)", {"8....", ".....", ".....", "....."}},
        {"spr(2, 4, 3)", {".....", ".....", ".....", "....9"}},
        {"clip(1, 1, 1, 1) spr(0, 0, 0)", {".....", ".6...", ".....", "....."}},
        {"camera(-3, 1) spr(0, 0, 2)", {".....", "...12", "...56", "....."}},
        {"spr(0, 1, 1, 2, 1)", {".....", ".1234", ".5678", "....."}},
        {"spr(0, 1, 1, 1.5, 1)", {".....", ".123.", ".567.", "....."}},
        {"spr(1, 0, 0, 2, 2)", {"34...", "78...", "bc...", "f....", }},
        {"spr(0, 0, 0, 2, 2, true)", {"4321.", "8765.", "cba9.", ".fed."}},
        {"spr(0, 0, 0, 2, 2, false, true)", {"def..", "9abc.", "5678.", "1234."}},
        {"spr(0, 0, 0, 2, 2, true, true)", {".fed.", "cba9.", "8765.", "4321."}},
        {"spr(0, -2, -1, 2, 2, true, false)", {"65...", "a9...", "ed...", "....."}},
        {"spr(0, 3, 1, 2, 2, true, true)", {".....", "....f", "...cb", "...87"}},
        {"spr(0, 0, 0, 0, 2)", {".....", ".....", ".....", "....."}},
        {"spr(0, 0, 0, 2)", {".....", ".....", ".....", "....."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(5, 4, c.call), c.expected) << c.call;
}

TEST_F(SpriteTest, Parts) {
    sheet_from(kSheet);
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"sspr(1, 1, 2, 2, 0, 0)", {"67......", "ab......", "........", "........"}},
        {"sspr(-2, 0, 4, 1, 3, 0)", {".....12.", "........", "........", "........"}},
        {"sspr(2, 3, 9, 9, 0, 0)", {"f.......", "........", "........", "........"}},
        {"sspr(0, 0, 2, 1, 0, 0, 4, 2)", {"1122....", "1122....", "........", "........"}},
        {"sspr(0, 0, 2, 1, 3, 0, -4, 1)", {"2211....", "........", "........", "........"}},
        {"sspr(0, 0, 2, 2, 0, 3, 2, -2)", {"........", "........", "56......", "12......"}},
        {"sspr(-2, 0, 4, 1, 0, 0, 8, 1)", {"....1122", "........", "........", "........"}},
        {"sspr(2, 0, 4, 1, 0, 0, 8, 1)", {"3344....", "........", "........", "........"}},
        {"sspr(0, 0, 4, 1, 0, 0, 2, 1)", {"13......", "........", "........", "........"}},
        {"sspr(0, 0, 4, 1, 0, 0, 0, 1)", {"........", "........", "........", "........"}},
        {"sspr(0, 0, 2, 1, 0, 0, 4)", {"........", "........", "........", "........"}},
        {"clip(1, 0, 2, 4) sspr(0, 0, 2, 2, 0, 0, 4, 4)", {".12.....", ".12.....", ".56.....", ".56....."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(8, 4, c.call), c.expected) << c.call;

    // Doubled in width and mirrored over columns x - 15 ... x, each source column twice.
    ramp_sheet(8, 8);
    Surface* t = blank(24, 9);
    run("palt(0, false) sspr(0, 0, 8, 8, 20, 1, -16, 8)");
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool inside = y >= 1 && x >= 5 && x <= 20;
            ASSERT_EQ(t->bytes()[y * 24 + x], inside ? (y - 1) * 8 + (20 - x) / 2 : 0) << x << "," << y;
        }
}

// Quarter turns move every pixel exactly once; angle 0 is the scaled part.
TEST_F(SpriteTest, QuarterTurns) {
    sheet_from(kSheet);
    run("sprgrid(4, 4)");
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"aspr(0, 3, 3, 0)", {"......", ".1234.", ".5678.", ".9abc.", ".def..", "......"}},
        {"aspr(0, 3, 3, 1)", {"......", ".1234.", ".5678.", ".9abc.", ".def..", "......"}},
        {"aspr(0, 3, 3, 0.25)", {"......", ".d951.", ".ea62.", ".fb73.", "..c84.", "......"}},
        {"aspr(0, 3, 3, 0.5)", {"......", "..fed.", ".cba9.", ".8765.", ".4321.", "......"}},
        {"aspr(0, 3, 3, 0.75)", {"......", ".48c..", ".37bf.", ".26ae.", ".159d.", "......"}},
        {"aspr(0, 3, 3, -0.25)", {"......", ".48c..", ".37bf.", ".26ae.", ".159d.", "......"}},
        {"asspr(0, 0, 4, 4, 3, 3, 0.25)", {"......", ".d951.", ".ea62.", ".fb73.", "..c84.", "......"}},
        {"asspr(1, 0, 2, 2, 3, 3, 0.25)", {"......", "......", "..62..", "..73..", "......", "......"}},
        {"aspr(0, 3, 3, 0.25, 1, 1, 0.5, 0.5)", {"......", "......", "..e6..", "...8..", "......", "......"}},
        {"clip(0, 0, 3, 6) aspr(0, 3, 3, 0.5)", {"......", "..f...", ".cb...", ".87...", ".43...", "......"}},
        {"camera(1, -1) aspr(0, 3, 3, 0.25)", {"......", "......", "d951..", "ea62..", "fb73..", ".c84.."}},
        {"aspr(0, 3, 3, 0, 1, 1, 1, 1, 0, 0)", {"......", "......", "......", "...123", "...567", "...9ab"}},
        {"aspr(0, 3, 3, 0.25, 1, 1, 1, 1, 0, 0)", {"......", "......", "......", "951...", "a62...", "b73..."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(6, 6, c.call), c.expected) << c.call;

    // Each pixel of a turned sprite is written once: every colour counts its writes.
    Surface* t = blank(6, 6);
    for (int src = 1; src < 16; ++src)
        for (int d = 0; d < 256; ++d) draw_set_blend(static_cast<uint8_t>(src), static_cast<uint8_t>(d), static_cast<uint8_t>(d + 1));
    for (const double angle : {0.25, 0.5, 0.75}) {
        std::fill_n(t->bytes(), 36, 0);
        spr_draw_rotated_centred(0, 3, 3, angle, 1, 1, 1, 1);
        int written = 0;
        for (int i = 0; i < 36; ++i) {
            ASSERT_LE(t->bytes()[i], 1) << angle;
            written += t->bytes()[i];
        }
        EXPECT_EQ(written, 15) << angle;
    }
}

// Huge pivots, tiny, huge, negative or non-finite scales and angles: nothing
// converts out of range, nothing lands outside the clip, and the fast paths
// draw what the literal rule draws.
TEST_F(SpriteTest, RotationExtremes) {
    ramp_sheet(16, 16);
    Surface* t = blank(12, 12);
    run("clip(2, 2, 8, 8) palt(0, false)");
    const char* calls[] = {
        "aspr(0, 5, 5, 0.25, 1, 1, 1, 1, 1e300, -1e300)",
        "aspr(0, 5, 5, 0.125, 1, 1, 1e-300, 1e-300)",
        "aspr(0, 5, 5, 0.125, 1, 1, 1e300, 1)",
        "aspr(0, 5, 5, 0.3, 1, 1, -1, 2)",
        "aspr(0, 5, 5, 0.3, 1, 1, 0 / 0, 1)",
        "aspr(0, 5, 5, 0.3, 1, 1, 1 / 0, 1)",
        "aspr(0, 5, 5, 0 / 0)",
        "aspr(0, 5, 5, 1 / 0)",
        "aspr(0, 5, 5, 0.3, 0 / 0, 1)",
        "aspr(0, 5, 5, 0.3, 1e300, 1e300)",
        "aspr(0, 5, 5, 0, 1, 1, 1e300, 1)",
        "asspr(-5, -5, 100, 100, 5, 5, 0.4, 3, 3)",
        "asspr(0, 0, 16, 16, 5, 5, 0.4, 0, 1)",
        "asspr(0, 0, 16, 16, 5, 5, 0.4, 1, 1, -1e20, 1e20)",
        "asspr(0, 0, 16, 16, 2147483647, -2147483648, 0.4)",
    };
    for (const char* call : calls) {
        std::vector<uint8_t> literal;
        for (const bool fast : {false, true}) {
            spr_set_fast_paths(fast);
            std::fill_n(t->bytes(), 144, 0xEE);
            run(call);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x)
                    if (x < 2 || x > 9 || y < 2 || y > 9) ASSERT_EQ(t->bytes()[y * 12 + x], 0xEE) << call;
            if (fast)
                EXPECT_EQ(bytes_of(t), literal) << call;
            else
                literal = bytes_of(t);
        }
    }
}

TEST_F(SpriteTest, FillTableTransparencyPaletteAndBlend) {
    sheet_from({"3333", "3333", "3333", "3333"});
    run("sprgrid(4, 4) sfillp(3, 0x5555, 0x0907)");
    EXPECT_EQ(draw(4, 4, "spr(0, 0, 0)"), (Picture{"9797", "9797", "9797", "9797"}));
    EXPECT_EQ(draw(4, 4, "camera(1, 0) spr(0, 1, 0)"), (Picture{"9797", "9797", "9797", "9797"}));
    // Transparency is tested on the final colour, before the draw palette.
    EXPECT_EQ(draw(4, 4, "palt(9, true) pal(7, 2) spr(0, 0, 0)"), (Picture{".2.2", ".2.2", ".2.2", ".2.2"}));
    EXPECT_EQ(draw(4, 4, "pal() sfillp(3, 0, 0x0100) spr(0, 0, 0)"), (Picture{"....", "....", "....", "...."}));
    EXPECT_EQ(draw(4, 4, "palt(0, false) spr(0, 0, 0)"), (Picture{"....", "....", "....", "...."}));
    EXPECT_EQ(draw(4, 4, "sfillp() pal() palt(3, true) spr(0, 0, 0)"), (Picture{"....", "....", "....", "...."}));
    // The blend table ends every pixel; the shape fill pattern plays no part.
    EXPECT_EQ(draw(4, 4, "pal() blend(3, 0, 5) fillp(0xFFFF, true) spr(0, 0, 0)"),
              (Picture{"5555", "5555", "5555", "5555"}));
}

TEST_F(SpriteTest, SheetPixels) {
    EXPECT_EQ(num("sget(0, 0)"), 0);
    run("sset(0, 0, 5)");
    sheet_from(kSheet);
    const std::pair<const char*, double> reads[] = {
        {"sget(0, 0)", 1}, {"sget(3, 2)", 12}, {"sget(4, 0)", 0}, {"sget(0, 4)", 0},
        {"sget(-1, 0)", 0}, {"sget(2.9, 1.2)", 7}, {"sget(4294967296, 0)", 1},
    };
    for (const auto& [expr, value] : reads) EXPECT_EQ(num(expr), value) << expr;
    run("camera(5, 5) clip(0, 0, 0, 0) sset(1, 1, 300) sset(4, 0, 9) sset(-1, 0, 9)");
    EXPECT_EQ(num("sget(1, 1)"), 44);
    EXPECT_EQ(srf_find("sheet")->bytes()[4], 5);  // row 1 column 0 untouched
    run("spritesheet('sheet') delsrf('sheet')");
    EXPECT_EQ(num("sget(1, 1)"), 0);
}

TEST_F(SpriteTest, DrawingWithoutASheetWarns) {
    const std::pair<const char*, const char*> cases[] = {
        {"spr(0, 0, 0)", " !! Attempt to draw from inexistent spritesheet."},
        {"spr(0, 0, 0, 1, 1)", " !! Attempting to draw from inexistant spritesheet."},
        {"sspr(0, 0, 1, 1, 0, 0)", " !! Attempt to draw from inexistent spritesheet."},
        {"sspr(0, 0, 1, 1, 0, 0, 2, 2)", " !! Attempt to draw from inexistent spritesheet."},
        {"aspr(0, 0, 0, 0.1)", " !! Attempt to draw from inexistent spritesheet."},
        {"asspr(0, 0, 1, 1, 0, 0, 0.1)", " !! Attempt to draw from inexistent spritesheet."},
    };
    for (const auto& [call, line] : cases) {
        const size_t before = log_lines().size();
        run(call);
        const std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), before + 1) << call;
        EXPECT_EQ(lines.back(), line) << call;
    }
}

// A chunk deleted under a sheet or a target takes the surface with it: the
// sheet is gone and drawing falls back to the "pixel" surface.
TEST_F(SpriteTest, ResourcesOfADeletedChunkAreNeverUsed) {
    ASSERT_TRUE(chk_create(64, "art"));
    chk_select("art");
    int32_t address = -1;
    ASSERT_TRUE(srf_create(4, 4, "sheet", address));
    address = -1;
    ASSERT_TRUE(srf_create(4, 4, "canvas", address));
    chk_select("_talvo_");
    spr_set_sheet("sheet");
    srf_set_target("canvas");
    chk_delete("art");
    EXPECT_EQ(srf_find("sheet"), nullptr);
    EXPECT_EQ(g_state->spritesheet, nullptr);
    EXPECT_EQ(g_state->target, srf_pixel());
    run("spr(0, 0, 0) rectfill(0, 0, 9, 9, 3) circ(0, 0, 5)");
    EXPECT_TRUE(logged(" !! Attempt to draw from inexistent spritesheet."));
    EXPECT_EQ(srf_pixel()->bytes()[0], 3);
}

// Drawn under a clip rectangle, each unscaled form (and scales by whole
// factors) writes exactly the unclipped picture inside it; under a camera,
// the picture moved by it.
TEST_F(SpriteTest, ClipAndCameraOnEveryForm) {
    constexpr uint32_t kSide = 40;
    ramp_sheet(24, 16);
    run("sprgrid(8, 4) palt(0, false) palt(17, true)");
    Surface* t = blank(kSide, kSide);
    std::mt19937 rng(5);
    const auto c = [&] { return static_cast<int32_t>(rng() % 56) - 8; };
    const auto b = [&] { return rng() % 2 == 0; };
    const std::vector<std::function<void(int32_t, int32_t)>> forms = {
        [&](int32_t dx, int32_t dy) { spr_draw_cell(rng() % 14, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) {
            spr_draw(rng() % 13, c() + dx, c() + dy, (rng() % 40) / 8.0, (rng() % 40) / 8.0, b(), b());
        },
        [&](int32_t dx, int32_t dy) {
            spr_draw_part(c() / 2, c() / 2, c(), c(), c() + dx, c() + dy);
        },
        [&](int32_t dx, int32_t dy) {
            const int32_t sw = static_cast<int32_t>(rng() % 12) + 1, sh = static_cast<int32_t>(rng() % 12) + 1;
            const int32_t fx = static_cast<int32_t>(rng() % 5) - 2, fy = static_cast<int32_t>(rng() % 5) - 2;
            spr_draw_part_scaled(c() / 2, c() / 2, sw, sh, c() + dx, c() + dy, sw * (fx ? fx : 1), sh * (fy ? fy : 1));
        },
        [&](int32_t dx, int32_t dy) {
            spr_draw_rotated(rng() % 13, c() + dx, c() + dy, (rng() % 4) / 4.0, 1 + rng() % 2, 1 + rng() % 2,
                             1 + rng() % 2, 1 + rng() % 2, rng() % 9, rng() % 9);
        },
    };
    for (size_t f = 0; f < forms.size(); ++f)
        for (int trial = 0; trial < 400; ++trial) {
            const uint32_t seed = rng();
            const auto form = [&](int32_t dx, int32_t dy) {
                rng.seed(seed);
                forms[f](dx, dy);
            };
            std::fill_n(t->bytes(), kSide * kSide, 0xEE);
            draw_reset_clip();
            form(0, 0);
            const std::vector<uint8_t> whole = bytes_of(t);

            const int32_t x0 = static_cast<int32_t>(seed % 20), y0 = static_cast<int32_t>(seed / 20 % 20);
            const int32_t w = static_cast<int32_t>(seed / 400 % 25), h = static_cast<int32_t>(seed / 10000 % 25);
            std::fill_n(t->bytes(), kSide * kSide, 0xEE);
            draw_set_clip(x0, y0, w, h, false);
            form(0, 0);
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x) {
                    const bool inside = int32_t(x) >= x0 && int32_t(x) < x0 + w && int32_t(y) >= y0 && int32_t(y) < y0 + h;
                    ASSERT_EQ(t->bytes()[y * kSide + x], inside ? whole[y * kSide + x] : 0xEE)
                        << "form " << f << " trial " << trial << " at " << x << "," << y;
                }

            std::fill_n(t->bytes(), kSide * kSide, 0xEE);
            draw_reset_clip();
            draw_set_camera(3, -6);
            form(3, -6);
            draw_reset_camera();
            ASSERT_EQ(bytes_of(t), whole) << "form " << f << " trial " << trial << " camera";
        }
}

// Plain cells (the default tables, colour 0 kept) of the widths whose rows
// are taken several at a time, at every row from above the target to below
// it, with and without a clip: the fast rows give the literal rule's bytes.
TEST_F(SpriteTest, PlainCellsAtEveryRow) {
    constexpr uint32_t kW = 24, kH = 20;
    Surface* sheet = ramp_sheet(32, 32);
    for (uint32_t i = 0; i < 32 * 32; i += 3) sheet->bytes()[i] = 0;
    Surface* t = blank(kW, kH);
    std::mt19937 rng(3);
    std::vector<uint8_t> background(kW * kH);
    for (uint8_t& b : background) b = static_cast<uint8_t>(rng() % 255 + 1);
    for (const int32_t cell : {8, 16})
        for (const bool clipped : {false, true})
            for (int32_t y = -cell - 1; y <= static_cast<int32_t>(kH); ++y) {
                spr_set_grid(cell, cell);
                if (clipped)
                    draw_set_clip(2, 3, 20, 13, false);
                else
                    draw_reset_clip();
                const auto drawn = literal_and_fast(t, background, [&] { spr_draw_cell(1, 3, y); });
                const int32_t top = clipped ? 3 : 0, bottom = clipped ? 16 : kH;
                const bool seen = y + cell > top && y < bottom;
                ASSERT_EQ(drawn[1], drawn[0]) << cell << " at row " << y << (clipped ? " clipped" : "");
                ASSERT_EQ(drawn[1] != background, seen) << cell << " at row " << y << (clipped ? " clipped" : "");
            }
}

// The same random drawing through the fast paths and through the literal
// rule, pixel for pixel: sheets with and without colour 0, identity and other
// tables, fill patterns, blend tables, a sheet that is its own target, flips,
// mirrored and scaled parts (by whole factors too, from a sheet narrower than
// 16 pixels, and the same sizes drawn again, from another sheet or place),
// turned cells and parts (quarter turns, mirroring, tiny, huge and non-finite
// scales, far pivots, parts past the sheet's edges), cells of many sizes,
// under random clips and cameras.
TEST_F(SpriteTest, FastPathsMatchTheLiteralRule) {
    constexpr uint32_t kW = 80, kH = 40;
    Surface* sheet = ramp_sheet(37, 29);
    int32_t address = -1;
    ASSERT_TRUE(srf_create(13, 29, "narrow", address));
    Surface* narrow = srf_find("narrow");
    Surface* t = blank(kW, kH);
    std::mt19937 rng(77);
    const auto byte = [&] { return static_cast<uint8_t>(rng()); };
    for (int trial = 0; trial < 4000; ++trial) {
        // The sheet's first byte at each remainder mod 4 of the chunk's
        // (aligned) bytes, away from where it was.
        sheet = ramp_sheet(37, 29, 4096 * (1 + trial % 2) + trial / 2 % 4);
        State& s = *g_state;
        run("pal() sfillp() blend()");
        const bool self = trial % 10 == 0;
        srf_set_target(self ? "ramp" : "t");
        const bool from_narrow = !self && rng() % 4 == 0;
        const char* const sheet_name = from_narrow ? "narrow" : "ramp";
        const char* const other_sheet = from_narrow ? "ramp" : "narrow";
        spr_set_sheet(sheet_name);
        const uint32_t grids[][2] = {{8, 8}, {16, 16}, {5, 3}, {12, 9}, {3, 7}, {20, 14}};
        const uint32_t* grid = grids[rng() % 6];
        spr_set_grid(grid[0], grid[1]);
        for (uint32_t i = 0; i < 37 * 29; ++i) sheet->bytes()[i] = rng() % 3 ? byte() % 24 : 0;
        for (uint32_t i = 0; i < 13 * 29; ++i) narrow->bytes()[i] = rng() % 3 ? byte() % 24 : 0;
        switch (rng() % 7) {
        case 0: case 5: case 6: break;  // the default tables
        case 1:  // colours drawn as themselves, any of them skipped, some of the sheet's above 127
            for (int i = 0; i < 6; ++i) s.transparency[rng() % 2 ? byte() % 24 : byte()] = 1;
            s.transparency[0] = rng() % 2;
            for (uint32_t i = 0; i < 37 * 29; i += 1 + rng() % 3) sheet->bytes()[i] = byte();
            state_tables_changed(s);
            break;
        case 2: for (int i = 0; i < 6; ++i) s.draw_palette[byte() % 24] = byte(); state_tables_changed(s); break;
        case 3: for (int i = 0; i < 6; ++i) spr_set_fill_entry(byte() % 24, rng() % 2 ? 0 : static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng())); break;
        default: for (int i = 0; i < 200; ++i) draw_set_blend(byte() % 24, byte(), byte());
        }
        if (rng() % 3 == 0)
            draw_set_clip(static_cast<int32_t>(rng() % 20), static_cast<int32_t>(rng() % 20),
                          static_cast<int32_t>(rng() % 45), static_cast<int32_t>(rng() % 45), false);
        draw_set_camera(static_cast<int32_t>(rng() % 11) - 5, static_cast<int32_t>(rng() % 11) - 5);
        std::vector<uint8_t> background(size_t{t->width} * t->height);
        for (uint8_t& p : background) p = byte();
        if (self) std::copy(background.begin(), background.begin() + 37 * 29, sheet->bytes());
        const std::vector<uint8_t> sheet_before = bytes_of(sheet);

        const int32_t x = static_cast<int32_t>(rng() % 60) - 10, y = static_cast<int32_t>(rng() % 50) - 10;
        const uint32_t form = rng() % 8;
        const uint32_t n = rng() % 20;
        const bool fx = rng() % 2, fy = rng() % 2;
        const int32_t sw = static_cast<int32_t>(rng() % 30) + 1, sh = static_cast<int32_t>(rng() % 30) + 1;
        // Sizes at random, or whole factors of the part's (mirrored too).
        const int32_t factors[] = {1, 2, 3, 4, -1, -2, -3};
        const bool whole = rng() % 2;
        const int32_t dw = whole ? sw * factors[rng() % std::size(factors)] : static_cast<int32_t>(rng() % 81) - 40;
        const int32_t dh = whole ? sh * factors[rng() % std::size(factors)] : static_cast<int32_t>(rng() % 61) - 30;
        // Parts drawn again at the same size, from this sheet or the other.
        const int32_t again_sw = static_cast<int32_t>(rng() % 17) + 1, again_sh = static_cast<int32_t>(rng() % 9) + 1;
        const int32_t again_x = static_cast<int32_t>(rng() % 9) - 4;
        const bool again_other = rng() % 2;
        // Turns: random hundredths, and exact quarter turns, turns past one or
        // below zero, and the nearly unturned. Scales: ones that divide, that
        // multiply by an exact reciprocal, 1 itself, mirroring, and extremes.
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        const double angles[] = {0.25, 0.5, 0.75, 1, -0.25, 1.25, 0.125, 1e-9, -0.3, 7.9, nan};
        const double scales[] = {1, 0.5, 2, 0.25, 1.5, 0.75, 2.5, -1, -0.75, 3, 1e-9, 1e12, nan, inf, -inf};
        const double pivots[] = {3, 5, 0, -4.5, 7.25, 1e9, -1e9};
        const double angle = rng() % 3 ? (rng() % 100) / 100.0 : angles[rng() % std::size(angles)];
        const double scale = rng() % 2 ? (rng() % 5 + 1) * 0.5 : scales[rng() % std::size(scales)];
        const double scale_y = rng() % 2 ? scale : rng() % 2 ? scale * 0.75 : scales[rng() % std::size(scales)];
        const double pivot_x = pivots[rng() % std::size(pivots)], pivot_y = pivots[rng() % std::size(pivots)];
        const double cells_w = 0.5 + (n % 4) * 0.75, cells_h = 0.5 + (n % 3) * 0.8;
        const auto draw_once = [&](bool fast) {
            spr_set_fast_paths(fast);
            std::copy(sheet_before.begin(), sheet_before.end(), sheet->bytes());
            Surface* target = g_state->target;
            if (!self) std::copy(background.begin(), background.end(), target->bytes());
            spr_set_sheet(sheet_name);
            switch (form) {
            case 0: spr_draw_cell(n, x, y); break;
            case 1: spr_draw(n, x, y, 1 + n % 3, 1 + n % 2, fx, fy); break;
            case 2: spr_draw(n, x, y, 0.3 + (n % 5) * 0.7, 0.5 + (n % 3) * 0.8, fx, fy); break;
            case 3: spr_draw_part(x / 2, y / 2, sw, sh, x, y); break;
            case 4: spr_draw_part_scaled(x / 2, y / 2, sw, sh, x, y, dw, dh); break;
            case 5: spr_draw_rotated(n, x, y, angle, cells_w, cells_h, scale, scale_y, pivot_x, pivot_y); break;
            case 7:
                for (int j = 0; j < 4; ++j) {
                    if (again_other && j == 2) spr_set_sheet(other_sheet);
                    spr_draw_part_scaled(again_x, y / 4, again_sw, again_sh, x + (j % 2) * 9, y + j,
                                         again_sw * (1 + static_cast<int32_t>(n % 4)), again_sh * 2);
                }
                break;
            default:
                if (n % 2)
                    spr_draw_part_rotated_centred(x / 2, y / 2, sw, sh, x, y, angle, scale, scale_y);
                else
                    spr_draw_part_rotated(x / 2 - 5, y / 2, sw, sh, x, y, angle, scale, scale_y, pivot_x, pivot_y);
            }
            return bytes_of(target);
        };
        const std::vector<uint8_t> literal = draw_once(false);
        ASSERT_EQ(draw_once(true), literal) << "trial " << trial << " form " << form;
    }
}

// Scaled parts wider than the pieces the fast rows take at once, and than
// the block of columns planned at once, each drawn twice at its size: the
// bytes of the literal rule.
TEST_F(SpriteTest, WideScaledPartsMatchTheLiteralRule) {
    constexpr uint32_t kW = 700, kH = 6;
    Surface* sheet = ramp_sheet(37, 29);
    std::mt19937 rng(9);
    for (uint32_t i = 0; i < 37 * 29; ++i) sheet->bytes()[i] = rng() % 3 ? static_cast<uint8_t>(rng() % 24) : 0;
    Surface* t = blank(kW, kH);
    std::vector<uint8_t> background(kW * kH);
    for (uint8_t& b : background) b = static_cast<uint8_t>(rng());
    struct Wide {
        int32_t sx, sw, x, dw;
    };
    const Wide cases[] = {
        {0, 37, 0, 64},      // two pieces of 32
        {3, 20, 5, 96},      // three
        {5, 16, 10, 257},    // one pixel past a block of columns
        {0, 37, 0, 600},     // past a block, not a multiple of 16
        {2, 30, 690, -512},  // mirrored: leftward from the right
        {0, 37, -40, 700},   // cut by the target's left edge
    };
    for (const Wide& c : cases)
        for (const bool clipped : {false, true}) {
            if (clipped)
                draw_set_clip(7, 1, 650, 4, false);
            else
                draw_reset_clip();
            const auto drawn = literal_and_fast(t, background, [&] {
                for (int32_t again = 0; again < 2; ++again) spr_draw_part_scaled(c.sx, 2, c.sw, 3, c.x, again, c.dw, 5);
            });
            ASSERT_EQ(drawn[1], drawn[0]) << c.dw << " from " << c.sx << (clipped ? " clipped" : "");
            ASSERT_NE(drawn[1], background) << c.dw << " from " << c.sx << (clipped ? " clipped" : "");
        }
}
