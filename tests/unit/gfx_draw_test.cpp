// Drawing state setters and the pixel path.
#include <random>

#include "gfx_support.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/pixel.h"

using DrawTest = GfxTest;

// Checks the drawing state (camera, clip, colours, fill pattern, palette, blend table) and the
// writers that turn it into pixels. Scripts or direct calls change g_state; the tests then read
// that state, or the target's bytes, where pixel (x, y) is byte y * width + x. State carries over
// from one run call to the next, so table-driven tests reset it before each case. The random test
// sets the state directly and compares PixelWriter with literal_pixel_rule, which works out the
// expected bytes one pixel at a time.
TEST_F(DrawTest, CameraMovesDrawingCoordinates) {
    Surface* t = make_target(16, 8);
    std::fill_n(t->bytes(), 128, 0);
    // The camera is subtracted from the coordinates: (10, 5) lands on (0, 0) first, then on (10 +
    // 3, 5).
    run("camera(10, 5) pset(10, 5, 1) camera(-3, 0) pset(10, 5, 2)");
    EXPECT_EQ(t->bytes()[0], 1);
    EXPECT_EQ(t->bytes()[5 * 16 + 13], 2);
    EXPECT_EQ(num("pget(10, 5)"), 2);
    // camera rounds down, so -0.2 becomes -1.
    run("camera(2.7, -0.2)");
    EXPECT_EQ(g_state->camera_x, 2);
    EXPECT_EQ(g_state->camera_y, -1);
    // tcamera adds to the camera and drops fractions towards zero instead: 2 + 2.7 gives 4, while
    // -1 - 0.2 stays at -1.
    run("tcamera(2.7, -0.2)");
    EXPECT_EQ(g_state->camera_x, 4);
    EXPECT_EQ(g_state->camera_y, -1);
    run("tcamera() camera()");
    EXPECT_EQ(g_state->camera_x, 0);
    EXPECT_EQ(g_state->camera_y, 0);
    run("camera(7)");
    EXPECT_EQ(g_state->camera_x, 7);
    EXPECT_EQ(g_state->camera_y, 0);
}

TEST_F(DrawTest, ClipRectangles) {
    make_target(320, 180);
    struct Case {
        const char* call;
        // Inclusive bounds, both x before both y. A far bound below the near one is an empty clip.
        int32_t x0, x1, y0, y1;
    };
    // The far edge is start + size - 1: clip(-10, ...) of width 30 ends at 19, and -10.5 rounds
    // down to -11, so width 5 ends at -7. Near edges are only raised to 0 and far edges only
    // lowered to the target's last pixel, which is why a start of 2147483647 stays. With true as
    // fifth argument the camera is subtracted: 110 - 100 = 10.
    const Case cases[] = {
        {"clip(-10, -10, 30, 30)", 0, 19, 0, 19},
        {"clip(300, 0, 100, 10)", 300, 319, 0, 9},
        {"clip(10, 10, 0, 5)", 10, 9, 10, 14},
        {"clip(10.9, 10.9, 4.9, 4.9)", 10, 13, 10, 13},
        {"clip(-10.5, 0, 5, 5)", 0, -7, 0, 4},
        {"camera(100, 100) clip(110, 120, 8, 8, true)", 10, 17, 20, 27},
        {"camera(100, 100) clip(110, 120, 8, 8)", 110, 117, 120, 127},
        {"camera(100, 100) clip(110, 120, 8, 8, false)", 110, 117, 120, 127},
        {"clip(2147483647, 2147483647, 100, 100)", 2147483647, 319, 2147483647, 179},
        {"clip(0, 0, 2147483647, 2147483647)", 0, 319, 0, 179},
        {"clip(-2147483648, 0, 10, 10)", 0, -2147483639, 0, 9},
        // Far edges below the 32-bit range stay there instead of wrapping
        // to a bound far beyond the target.
        {"clip(-2147483648, 0, -1, 16)", 0, INT32_MIN, 0, 15},
        {"clip(0, -2147483648, 16, -2147483648)", 0, 15, 0, INT32_MIN},
        {"clip(0/0, 0/0, -1, -1)", 0, INT32_MIN, 0, INT32_MIN},
        {"camera(2147483647, 0) clip(-1, 0, -1, 16, true)", 0, INT32_MIN, 0, 15},
        {"clip()", 0, 319, 0, 179},
    };
    for (const Case& c : cases) {
        // Some cases move the camera, which would shift the later relative clips.
        run(std::string("camera() clip() ") + c.call);
        EXPECT_EQ(g_state->clip_x0, c.x0) << c.call;
        EXPECT_EQ(g_state->clip_x1, c.x1) << c.call;
        EXPECT_EQ(g_state->clip_y0, c.y0) << c.call;
        EXPECT_EQ(g_state->clip_y1, c.y1) << c.call;
    }
}

TEST_F(DrawTest, ClipsReachingBelowTheInt32RangeDrawNothing) {
    // The target lies between two surfaces: drawing outside it would show there.
    Surface* before = make_target(16, 16, "before");
    Surface* t = make_target(16, 16, "t");
    Surface* after = make_target(16, 16, "after");
    srf_set_target("t");
    // 6 differs from the drawing colour 1 and from the 0 that a clipped pget returns, so either
    // kind of leak shows.
    for (Surface* s : {before, t, after}) std::fill_n(s->bytes(), 256, 6);
    const char* clips[] = {
        "clip(-2147483648, 0, -1, 16)",
        "clip(0, -2147483648, 16, -1)",
        "clip(0/0, 0, -1, 16)",
        "camera(2147483647, 0) clip(-1, 0, -1, 16, true)",
    };
    for (const char* c : clips) {
        run(std::string("camera() clip() ") + c);
        // 2147483646 is where -2147483648 - 1 - 1 would land if it wrapped in 32 bits. Pixels are
        // unsigned bytes, so the sum is 0 only if every read is 0.
        EXPECT_EQ(num("pget(2147483646, 0) + pget(0, 2147483646) + pget(-2, -2) + pget(0, 0)"), 0) << c;
        // The camera goes back to the origin so that these are target coordinates, also after the
        // clip that needed a moved camera.
        run("camera() pset(2147483646, 0, 1) pset(0, 2147483646, 1) pset(-2, -2, 1) pset(0, 0, 1)"
            "rectfill(-2147483648, -2147483648, 2147483647, 2147483647, 1)");
        for (Surface* s : {before, t, after})
            EXPECT_EQ(bytes_of(s), std::vector<uint8_t>(256, 6)) << c << " changed " << s->name;
    }
}

TEST_F(DrawTest, Colours) {
    // A single argument packs both colours, the first in the low byte: 300 is 0x12C, giving 44 and
    // 1. Bits above the low 16 are ignored, so 0x12345 gives 0x45 and 0x23.
    const std::tuple<const char*, int, int> cases[] = {
        {"color(0x1234)", 0x34, 0x12}, {"color(300)", 44, 1},      {"color(7, 9)", 7, 9},
        {"color(-1, 256)", 255, 0},    {"color(-1)", 255, 255},     {"color(40000, 1.5)", 0, 1},
        {"color()", 0, 0},             {"color(0x12345)", 0x45, 0x23}, {"color(2, 3, 4)", 2, 3},
    };
    for (const auto& [call, c1, c2] : cases) {
        // Starting from 255 for both colours shows that each call sets both, even color() without
        // arguments.
        run("color(0xFFFF) " + std::string(call));
        EXPECT_EQ(g_state->colour1, c1) << call;
        EXPECT_EQ(g_state->colour2, c2) << call;
    }
}

// The pattern is a 4 x 4 tile of bits, bit (y % 4) * 4 + x % 4 for a pixel. A clear bit draws the
// first colour; a set bit draws the second, or leaves the pixel alone when fillp's second argument
// is true.
TEST_F(DrawTest, FillPatternsAreAnchoredToTheTarget) {
    Surface* t = make_target(12, 9);
    const auto fill = [&](const std::string& setup) {
        std::fill_n(t->bytes(), 12 * 9, 1);
        run(setup);
        // Built after the setup script has run, so that it works from the new state. Colours 7 and
        // 9 come from the first setup and stay for the later ones.
        PixelWriter writer;
        for (int y = 0; y < 9; ++y) writer.span(y, 0, 11);
    };
    fill("color(7, 9) fillp(1)");
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(t->bytes()[y * 12 + x], x % 4 == 0 && y % 4 == 0 ? 9 : 7) << x << y;
    fill("fillp(1, true)");
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(t->bytes()[y * 12 + x], x % 4 == 0 && y % 4 == 0 ? 1 : 7) << x << y;
    fill("fillp(0x8000)");
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(t->bytes()[y * 12 + x], x % 4 == 3 && y % 4 == 3 ? 9 : 7) << x << y;
    fill("fillp(0x18000)");  // low 16 bits
    EXPECT_EQ(g_state->fill_pattern, 0x8000);
    fill("fillp()");
    EXPECT_EQ(g_state->fill_mode, 1);
    for (int i = 0; i < 12 * 9; ++i) ASSERT_EQ(t->bytes()[i], 7);

    // The camera moves what is drawn, not the pattern.
    std::fill_n(t->bytes(), 12 * 9, 1);
    // The first pset reaches target x = 1, where the bit is clear, and draws 5; a pattern moving
    // with the camera would give 9. The other two both reach x = 4, where the tile starts again,
    // and draw 9.
    run("fillp(1) camera(-1, 0) pset(0, 0, 0x0905) pset(3, 0) camera() pset(4, 0)");
    EXPECT_EQ(t->bytes()[1], 5);
    EXPECT_EQ(t->bytes()[4], 9);
}

TEST_F(DrawTest, PsetAndPgetRespectTheClip) {
    Surface* t = make_target(8, 8);
    std::fill_n(t->bytes(), 64, 6);
    run("clip(2, 2, 3, 3)");
    EXPECT_EQ(num("pget(1, 1)"), 0);
    EXPECT_EQ(num("pget(2, 2)"), 6);
    EXPECT_EQ(num("pget(-1, 100)"), 0);
    // A pset outside the clip draws nothing but still sets the colours, which pset(3, 3) then
    // uses.
    run("pset(1, 1, 0x0304)");
    EXPECT_EQ(t->bytes()[9], 6);
    EXPECT_EQ(g_state->colour1, 4);
    EXPECT_EQ(g_state->colour2, 3);
    run("pset(3, 3)");
    EXPECT_EQ(t->bytes()[27], 4);
    // The second point is on row 7 - 5 = 2, inside the clip, but its x of 2^32 - 1 is beyond
    // int32_t. Pixel (3, 2) has to keep its 6.
    run("pset(2147483647, -2147483648, 5) camera(-2147483648, 5) pset(2147483647, 7)");
    EXPECT_EQ(t->bytes()[2 * 8 + 3], 6);
}

TEST_F(DrawTest, ClearIgnoresEveryDrawingSetting) {
    Surface* t = make_target(5, 4);
    // Any one of these settings would show if cls used it: a one-pixel clip, a pattern that is
    // transparent everywhere, 3 mapped to 9, and 3 over 0 blended to 1.
    run("clip(1, 1, 1, 1) camera(3, 3) fillp(0xFFFF, true) pal(3, 9) blend(3, 0, 1) cls(3)");
    for (int i = 0; i < 20; ++i) ASSERT_EQ(t->bytes()[i], 3);
    run("cls()");
    for (int i = 0; i < 20; ++i) ASSERT_EQ(t->bytes()[i], 0);
    // -1.5 rounds down to -2, whose low byte is 254.
    run("cls(-1.5)");
    EXPECT_EQ(t->bytes()[0], 254);
}

TEST_F(DrawTest, DrawPaletteThenBlendTable) {
    Surface* t = make_target(2, 1);
    t->bytes()[0] = 5;
    // The blend table is indexed by the palette's result and the pixel already there: 7 maps to
    // 12, and 12 over 5 gives 40. Looking up 7 in the table would miss the entry.
    run("pal(7, 12) blend(12, 5, 40) pset(0, 0, 7)");
    EXPECT_EQ(t->bytes()[0], 40);
}

TEST_F(DrawTest, ClippedWritersStayInsideTheClip) {
    Surface* t = make_target(8, 8);
    std::fill_n(t->bytes(), 64, 0);
    // The clip covers columns 2 to 5 and rows 3 to 4. Each writer is called once reaching into it
    // and once fully outside.
    run("color(1) clip(2, 3, 4, 2)");
    draw_span_clipped(3, -5, 100);
    draw_span_clipped(2, 0, 7);
    draw_column_clipped(5, -10, 10);
    draw_column_clipped(6, 0, 7);
    draw_pixel_clipped(1, 3);
    draw_pixel_clipped(4, 4);
    std::vector<uint8_t> expected(64, 0);
    for (int x = 2; x <= 5; ++x) expected[3 * 8 + x] = 1;
    expected[4 * 8 + 5] = 1;
    expected[4 * 8 + 4] = 1;
    EXPECT_EQ(bytes_of(t), expected);
}

// Every fast path against the literal rule, on the same random inputs.
TEST_F(DrawTest, WritersMatchThePixelRuleOnRandomInputs) {
    // 75 is no multiple of 4 or 8, so rows start at varying alignments; 11 rows go through the
    // 4-row pattern more than twice.
    constexpr uint32_t kW = 75, kH = 11;
    Surface* t = make_target(kW, kH);
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 rng(12345);
    const auto random_byte = [&] { return static_cast<uint8_t>(rng()); };
    for (int trial = 0; trial < 3000; ++trial) {
        State& s = *g_state;
        // One time in four a colour is forced to 3, so equal colours come up often enough to be
        // tested.
        s.colour1 = rng() % 4 ? random_byte() : 3;
        s.colour2 = rng() % 4 ? random_byte() : 3;
        const uint16_t patterns[] = {0, 0xFFFF, 0x8421, 0x0F0F, 0x1111, static_cast<uint16_t>(rng())};
        s.fill_pattern = patterns[rng() % 6];
        s.fill_mode = rng() % 2;
        for (int c = 0; c < 256; ++c) s.draw_palette[c] = static_cast<uint8_t>(c);
        if (rng() % 3 == 0)
            for (uint8_t& entry : s.draw_palette) entry = random_byte();
        // Drops the previous trial's entries, so that case 0 below really is plain replacement.
        draw_reset_blend();
        switch (rng() % 4) {
        case 0:
            break;  // plain replacement
        case 1:     // a few entries of the colours in use
            // Entries are set for the colours after the palette, since those are what the table is
            // indexed by.
            for (int i = 0; i < 8; ++i)
                draw_set_blend(s.draw_palette[i % 2 ? s.colour1 : s.colour2], random_byte(), random_byte());
            break;
        case 2:  // entries that change and change back
            // The second call restores the value of plain replacement, so the result must equal
            // that of an untouched table.
            draw_set_blend(s.draw_palette[s.colour1], 9, 1);
            draw_set_blend(s.draw_palette[s.colour1], 9, s.draw_palette[s.colour1]);
            break;
        default:
            for (int i = 0; i < 65536; ++i) draw_set_blend(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), random_byte());
        }
        for (uint32_t i = 0; i < kW * kH; ++i) t->bytes()[i] = rng() % 2 ? random_byte() : static_cast<uint8_t>(rng() % 8);
        // Copied before anything is drawn, because blending depends on the pixels already there.
        std::vector<uint8_t> expected = bytes_of(t);

        // One writer serves all operations of the trial. Overlapping shapes blend over earlier
        // results, so both sides apply them in the same order.
        PixelWriter writer;
        const int ops = 1 + rng() % 6;
        for (int op = 0; op < ops; ++op) {
            const int kind = rng() % 4;
            if (kind == 0) {
                const int32_t y = rng() % kH;
                int32_t x0 = rng() % kW, x1 = rng() % kW;
                // Half the spans are put in order; the rest may have x0 > x1, where the expected
                // loop runs zero times and the writer must draw nothing. std::pair holds copies,
                // so tie does not overwrite a value still to be read.
                if (rng() % 2) std::tie(x0, x1) = std::pair(std::min(x0, x1), std::max(x0, x1));
                writer.span(y, x0, x1);
                for (int32_t x = x0; x <= x1; ++x) literal_pixel_rule(expected, kW, x, y);
            } else if (kind == 1) {
                const int32_t x = rng() % kW;
                int32_t y0 = rng() % kH, y1 = rng() % kH;
                if (rng() % 2) std::tie(y0, y1) = std::pair(std::min(y0, y1), std::max(y0, y1));
                writer.column(x, y0, y1);
                for (int32_t y = y0; y <= y1; ++y) literal_pixel_rule(expected, kW, x, y);
            } else if (kind == 2) {
                const int32_t x = rng() % kW, y = rng() % kH;
                writer.pixel(x, y);
                literal_pixel_rule(expected, kW, x, y);
            } else {
                int32_t x0 = rng() % kW, x1 = rng() % kW, y0 = rng() % kH, y1 = rng() % kH;
                std::tie(x0, x1) = std::pair(std::min(x0, x1), std::max(x0, x1));
                std::tie(y0, y1) = std::pair(std::min(y0, y1), std::max(y0, y1));
                writer.rect(x0, y0, x1, y1);
                for (int32_t y = y0; y <= y1; ++y)
                    for (int32_t x = x0; x <= x1; ++x) literal_pixel_rule(expected, kW, x, y);
            }
        }
        // Compares the whole surface, so a stray write elsewhere in it fails too.
        ASSERT_EQ(bytes_of(t), expected) << "trial " << trial;
    }
}

TEST_F(DrawTest, OneCallWritersAreThePixelWriter) {
    Surface* t = make_target(9, 9);
    std::fill_n(t->bytes(), 81, 2);
    run("color(4, 5) fillp(0x5A5A)");
    draw_span(1, 0, 8);
    draw_column(3, 0, 8);
    draw_pixel(7, 7);
    std::vector<uint8_t> expected(81, 2);
    // The row and the column cross at (3, 1). Without blending, the second write there gives the
    // same colour again.
    for (int x = 0; x < 9; ++x) literal_pixel_rule(expected, 9, x, 1);
    for (int y = 0; y < 9; ++y) literal_pixel_rule(expected, 9, 3, y);
    literal_pixel_rule(expected, 9, 7, 7);
    EXPECT_EQ(bytes_of(t), expected);
}
