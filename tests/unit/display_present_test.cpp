// Presented frames, read back from the dummy driver's window surface (where
// the software renderer presents): the screen rectangle of every screen
// mode, and the colours through the screen palette, the palette and the
// overlay. Also the colour-key layer's shape for a picture.
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display_support.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/palette.h"

namespace {

class PresentTest : public DisplayTest {
protected:
    // The colour (0xRRGGBB) of a pixel of the window's last presented frame.
    static uint32_t shown(const Window* window, int x, int y) {
        SDL_Surface* frame = SDL_GetWindowSurface(window->sdl_window);
        const auto* row = static_cast<const uint8_t*>(frame->pixels) + static_cast<ptrdiff_t>(y) * frame->pitch;
        uint32_t pixel = 0;
        std::memcpy(&pixel, row + x * frame->format->BytesPerPixel, frame->format->BytesPerPixel);
        uint8_t r, g, b;
        SDL_GetRGB(pixel, frame->format, &r, &g, &b);
        return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    }

    // The smallest rectangle holding every pixel that is not black.
    static ScreenRect lit_area(const Window* window) {
        int W = 0, H = 0;
        SDL_GetWindowSize(window->sdl_window, &W, &H);
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (shown(window, x, y) != 0) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        return x1 < 0 ? ScreenRect{} : ScreenRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
};

TEST_F(PresentTest, EachScreenModePlacesThePicture) {
    struct Case {
        const char* setup;  // then the screen is filled with white and presented
        ScreenRect lit;     // the part of the window showing the screen
        ScreenRect rect;    // the whole picture, which may pass the window's edges
    };
    const Case cases[] = {
        {"newwin('a', 100, 50, 1, 'resize', 'stretch') winspec('lay', 0, 0, 300, 200)", {0, 0, 300, 200},
         {0, 0, 300, 200}},
        {"newwin('a', 320, 180, 1, 'resize', 'intscale') winspec('lay', 0, 0, 1000, 700)", {20, 80, 960, 540},
         {20, 80, 960, 540}},
        {"newwin('a', 320, 180, 1, 'resize', 'intscale') winspec('lay', 0, 0, 300, 100)", {0, 0, 300, 100},
         {-10, -40, 320, 180}},
        {"newwin('a', 100, 50, 1, 'resize', 'scale') winspec('lay', 0, 0, 300, 300)", {0, 75, 300, 150},
         {0, 75, 300, 150}},
        {"newwin('a', 100, 50, 1, 'resize', 'scale') winspec('lay', 0, 0, 500, 200)", {50, 0, 400, 200},
         {50, 0, 400, 200}},
        {"newwin('a', 100, 100, 2, 'resize', 'fixed') winspec('lay', 0, 0, 300, 300)", {50, 50, 200, 200},
         {50, 50, 200, 200}},
        {"newwin('a', 100, 100, 1, 'resize', 'fixed') winspec('smode', 'fixed', 0.5, 1.5) winspec('lay', 0, 0, 300, 300)",
         {125, 75, 50, 150}, {125, 75, 50, 150}},
        {"newwin('a', 10, 10, 1, 'resize', 'resize') winspec('smode', 'resize', 3, 3) winspec('lay', 0, 0, 301, 200)",
         {0, 1, 300, 198}, {0, 1, 300, 198}},
        // Registered outside a script call, after the report of an unknown screen mode.
        {"", {0, 0, 100, 80}, {0, 0, 100, 80}},
    };
    for (const Case& c : cases) {
        if (*c.setup)
            run(c.setup);
        else
            win_create("a", 50, 40, 2, "resize", "nonsense", -1, false);
        run("cls(33) flip()");
        const Window* window = win_find("a");
        const ScreenRect lit = lit_area(window);
        EXPECT_EQ(std::vector<int64_t>({lit.x, lit.y, lit.w, lit.h}),
                  std::vector<int64_t>({c.lit.x, c.lit.y, c.lit.w, c.lit.h}))
            << c.setup;
        int W = 0, H = 0;
        SDL_GetWindowSize(window->sdl_window, &W, &H);
        const ScreenRect rect = win_screen_rect(*window, W, H);
        EXPECT_EQ(std::vector<int64_t>({rect.x, rect.y, rect.w, rect.h}),
                  std::vector<int64_t>({c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
            << c.setup;
    }
}

TEST_F(PresentTest, ColoursGoThroughScreenPaletteAndPalette) {
    run(R"lua(
        newwin('a', 4, 1, 1, 'fixed', 'stretch')
        palette({0x000000, 0x110000, 0x220000, 0x330000, 0x000000, 0x550000, 0x660000, 0x770000, 0x880000, 0x990000})
        pset(0, 0, 5) pset(1, 0, 4) pset(2, 0, 2) pset(3, 0, 12)
        pal(5, 9, true)
        flip()
    )lua");
    const Window* a = win_find("a");
    // Remapped 5 -> 9; index 12 repeats the 10 active colours (12 -> 2).
    EXPECT_EQ(shown(a, 0, 0), 0x990000u);
    EXPECT_EQ(shown(a, 1, 0), 0x000000u);
    EXPECT_EQ(shown(a, 2, 0), 0x220000u);
    EXPECT_EQ(shown(a, 3, 0), 0x220000u);
}

TEST_F(PresentTest, OverlayKeyIsTheRemappedIndex) {
    run(R"lua(
        newwin('a', 4, 1, 1, 'fixed', 'stretch')
        palette({0x000000, 0x110000, 0x220000, 0x330000, 0x000000})
        cls(1)
        newsrf(4, 1, 'o') target('o') pset(0, 0, 0) pset(1, 0, 3) pset(2, 0, 4) pset(3, 0, 0) target()
        winspec('overlay', 'o', 0)
        flip()
    )lua");
    const Window* a = win_find("a");
    EXPECT_EQ(shown(a, 0, 0), 0x110000u);  // key: the screen shows through
    EXPECT_EQ(shown(a, 1, 0), 0x330000u);
    EXPECT_EQ(shown(a, 2, 0), 0x000000u);  // the key's colour under another index covers
    EXPECT_EQ(pal_get().entries[0] >> 24, 0xFFu);
    // Remapped on the screen palette, the key's pixels show colour 3.
    run("pal(0, 3, true) flip()");
    EXPECT_EQ(shown(a, 0, 0), 0x330000u);
    EXPECT_EQ(shown(a, 3, 0), 0x330000u);
}

// A picture passing the window's edges shows the screen pixels under each
// window pixel, at any scale (SDL once got wrapped rectangles, or scaled the
// whole picture first: gigabytes).
TEST_F(PresentTest, PicturesPassingTheWindowsEdgesShowWhatLiesUnderThem) {
    const struct {
        const char* setup;
        int side, window;  // the screen's and the window's side
        int64_t at, size;   // the picture's rectangle, each way
    } cases[] = {
        {"winspec('smode', 'fixed', 3, 3)", 100, 250, -25, 300},
        {"winspec('smode', 'fixed', 1e9, 1e9)", 16, 64, (64 - 16000000000) / 2, 16000000000},
        {"winspec('smode', 'fixed', 2^40, 2^40)", 16, 64, (64 - 17592186044416) / 2, 17592186044416},
    };
    for (const auto& c : cases) {
        const std::string side = std::to_string(c.side), window = std::to_string(c.window);
        run("newwin('a', " + side + ", " + side + ", 1, 'resize', 'fixed') winspec('lay', 0, 0, " + window + ", " +
            window + ") " + c.setup);
        run("for y = 0, " + side + " - 1 do for x = 0, " + side + " - 1 do pset(x, y, (x + 3 * y) % 7 + 1) end end flip()");
        const Window* a = win_find("a");
        const auto under = [&](int x) { return static_cast<int>((__int128{x} - c.at) * c.side / c.size); };
        for (int y = 0; y < c.window; ++y)
            for (int x = 0; x < c.window; ++x)
                ASSERT_EQ(shown(a, x, y), pal_get().entries[(under(x) + 3 * under(y)) % 7 + 1] & 0xFFFFFFu)
                    << c.setup << " at " << x << "," << y;
        run("delwin('a')");
    }
    // Scales that place the picture nowhere (its size converts to the most
    // negative number, its corner to half of it) show nothing.
    for (const char* scale : {"1/0", "-1/0", "0/0", "0", "-1"}) {
        run("newwin('a', 16, 16, 1, 'resize', 'fixed') winspec('smode', 'fixed', " + std::string(scale) + ", " + scale +
            ") cls(7) flip()");
        EXPECT_EQ(lit_area(win_find("a")).w, 0) << scale;
        run("delwin('a')");
    }
}

TEST_F(PresentTest, ScreenshotsAtHugeScalesShowTheScreensMiddle) {
    // At a scale of 1e17 the 64 x 64 picture lies deep inside the drawn
    // rectangle, at the middle of the 16 x 16 screen: every pixel is (8, 8).
    const char* setups[] = {
        "newwin('a', 16, 16, 1, 'resize', 'fixed') winspec('smode', 'fixed', 1e17, 1e17)",
        "newwin('a', 16, 16, 1, 'resize', 'fixed') winspec('smode', 'resize', 1e17, 1e17) winspec('screen', 16, 16)",
    };
    for (const char* setup : setups) {
        run(setup);
        run("cls(1) pset(8, 8, 7) srfshot('huge', 64, 64)");
        unsigned char* rgba = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, (root() + "huge.png").c_str()), 0u) << setup;
        const std::unique_ptr<unsigned char, decltype(&std::free)> owner(rgba, std::free);
        ASSERT_EQ(w * h, 64u * 64u);
        const uint32_t seven = pal_get().entries[7];
        size_t wrong = 0;
        for (size_t i = 0; i < size_t{w} * h; ++i)
            wrong += (uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2]) !=
                     (seven & 0xFFFFFFu);
        EXPECT_EQ(wrong, 0u) << setup;
        run("delwin('a')");
    }
}

TEST_F(PresentTest, ColourKeyShapeLeavesOutTheKeyColour) {
    // A 3 x 2 screen drawn at scale 2 in a 10 x 6 window: black bars of 2
    // pixels left and right, of 1 above and below.
    run(R"lua(
        newwin('a', 3, 2, 2, 'fixed', 'fixed') winspec('lay', 0, 0, 10, 6)
        palette({0x000000, 0x110000, 0x220000, 0x110000})
        pset(0, 0, 1) pset(1, 0, 2) pset(2, 0, 3)
        pset(0, 1, 2) pset(1, 1, 2) pset(2, 1, 2)
        winspec('trsp', 1)
    )lua");
    const Window& a = *win_find("a");
    std::vector<ShapeRect> rects;
    win_visible_rects(a, 10, 6, rects);
    // Colour 1 (and index 3 of the same colour) is cut; the black bars stay.
    const std::vector<ShapeRect> expected = {
        {0, 0, 10, 1},                             // the bar above
        {0, 1, 2, 2}, {4, 1, 2, 2}, {8, 1, 2, 2},  // screen row 0: bar, index 2, bar
        {0, 3, 10, 3},                             // screen row 1 (all index 2), then the bar below
    };
    EXPECT_EQ(rects, expected);
    // With black as the key, the bars are cut too.
    run("winspec('trsp', 0)");
    win_visible_rects(*win_find("a"), 10, 6, rects);
    const std::vector<ShapeRect> black_cut = {{2, 1, 6, 4}};
    EXPECT_EQ(rects, black_cut);
}

// The shape by the plain rule, for comparison: every output pixel on its
// own (black around the picture, the overlay over the screen unless it shows
// its key), the rows' runs of visible pixels, equal rows merged into bands.
std::vector<ShapeRect> shape_pixel_by_pixel(const Window& w, int64_t W, int64_t H) {
    const ScreenRect r = win_screen_rect(w, W, H);
    const uint32_t* colours = pal_get().entries;
    std::vector<ShapeRect> rects, row;
    size_t band_start = 0;
    for (int64_t y = 0; y < H; ++y) {
        row.clear();
        int64_t start = -1;
        for (int64_t x = 0; x <= W; ++x) {
            bool visible = false;
            if (x < W) {
                uint32_t colour = 0;
                // In 128 bits: the picture may be far larger than the window.
                const auto at = [&](const Surface& s) {
                    return s.bytes()[static_cast<int64_t>((__int128{y} - r.y) * s.height / r.h) * s.width +
                                     static_cast<int64_t>((__int128{x} - r.x) * s.width / r.w)];
                };
                if (x >= r.x && x < __int128{r.x} + r.w && y >= r.y && y < __int128{r.y} + r.h) {
                    colour = colours[w.screen_palette[at(*w.screen)]];
                    if (w.overlay) {
                        const uint8_t shown = w.screen_palette[at(*w.overlay)];
                        if (shown != w.overlay_key) colour = colours[shown];
                    }
                }
                visible = (colour & 0xFFFFFFu) != w.key_rgb;
            }
            if (visible && start < 0) start = x;
            if (!visible && start >= 0) {
                row.push_back(
                    {static_cast<int32_t>(start), static_cast<int32_t>(y), static_cast<int32_t>(x - start), 1});
                start = -1;
            }
        }
        bool same = y > 0 && rects.size() - band_start == row.size();
        for (size_t i = 0; same && i < row.size(); ++i)
            same = rects[band_start + i].x == row[i].x && rects[band_start + i].w == row[i].w;
        if (same) {
            for (size_t i = band_start; i < rects.size(); ++i) ++rects[i].h;
        } else {
            band_start = rects.size();
            rects.insert(rects.end(), row.begin(), row.end());
        }
    }
    return rects;
}

TEST_F(PresentTest, ColourKeyShapeMatchesThePixelRuleOnRandomPictures) {
    std::mt19937 rng(11);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Few colours, some repeated, so that other indices share the key's colour.
    run("palette({0x000000, 0x110000, 0x220000, 0x110000, 0x000000, 0x330000})");
    for (int c = 0; c < 300; ++c) {
        const int sw = pick(1, 9), sh = pick(1, 9);
        run("newwin('a', " + std::to_string(sw) + ", " + std::to_string(sh) + ", 1, 'fixed', 'fixed')");
        Window& w = *win_find("a");
        for (uint32_t i = 0; i < w.screen->width * w.screen->height; ++i) w.screen->bytes()[i] = pick(0, 7);
        if (pick(0, 2) > 0) {
            run("newsrf(" + std::to_string(pick(1, 9)) + ", " + std::to_string(pick(1, 9)) + ", 'o')");
            Surface& o = *srf_find("o");
            for (uint32_t i = 0; i < o.width * o.height; ++i) o.bytes()[i] = pick(0, 7);
            run("winspec('overlay', 'o', " + std::to_string(pick(0, 5)) + ")");
        }
        if (pick(0, 3) == 0) run("pal(" + std::to_string(pick(0, 7)) + ", " + std::to_string(pick(0, 7)) + ", true)");
        run("winspec('trsp', " + std::to_string(pick(0, 5)) + ")");
        w.screen_mode = pick(1, 5);
        // Mostly ordinary scales; some that place the picture far beyond the
        // window or nowhere.
        const double odd[] = {1e17, 3.5e18, 1e300, INFINITY, -INFINITY, NAN, -2, 0, 0.01};
        w.scale_x = pick(0, 3) ? pick(1, 16) / 4.0 : odd[pick(0, 8)];
        w.scale_y = pick(0, 3) ? pick(1, 16) / 4.0 : odd[pick(0, 8)];
        const int W = pick(1, 40), H = pick(1, 40);
        std::vector<ShapeRect> rects;
        win_visible_rects(w, W, H, rects);
        ASSERT_EQ(rects, shape_pixel_by_pixel(w, W, H))
            << "case " << c << ": screen " << sw << "x" << sh << " mode " << w.screen_mode << " in " << W << "x" << H;
        run("winspec('overlay', '') delwin('a')");
        if (srf_find("o")) run("delsrf('o')");
    }
}

}  // namespace
