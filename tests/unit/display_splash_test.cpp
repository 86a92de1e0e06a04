// The boot splash in the first window: what it sets up while it plays, what it
// puts back, and how a close or a stop during it ends it.
#include <algorithm>
#include <vector>

#include "display_support.h"
#include "talvo/display/splash.h"
#include "talvo/gfx/palette.h"

namespace {

// What a hook saw while the splash played.
struct Seen {
    int calls = 0;
    std::string sheet;
    uint32_t grid_w = 0, grid_h = 0, cell_w = 0;
    uint16_t palette_count = 0;
    double t = -1;
} seen;

int probe(lua_State*) {
    const State& s = *g_state;
    ++seen.calls;
    seen.sheet = s.spritesheet ? s.spritesheet->name : "";
    seen.grid_w = s.spritesheet ? s.spritesheet->grid_w : 0;
    seen.grid_h = s.spritesheet ? s.spritesheet->grid_h : 0;
    seen.cell_w = s.cell_w;
    seen.palette_count = pal_get().count;
    seen.t = time_now();
    return 0;
}

class SplashTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        seen = Seen{};
        lua_register(scr_state(), "probe", probe);
        // The id SDL gives the next window.
        SDL_Window* probe_window = SDL_CreateWindow("", 0, 0, 1, 1, 0);
        next_id_ = SDL_GetWindowID(probe_window) + 1;
        SDL_DestroyWindow(probe_window);
    }

    uint32_t next_id_ = 0;
};

TEST_F(SplashTest, PlaysOnceAndPutsTheScriptsSettingsBack) {
    seam_set_splash_seconds(0.2);
    start_script();
    run("function _window_focus() probe() end");
    run("palette({0x102030, 0x405060, 0xFFFFFF}) sleep(0.3)");
    g_state->cell_w = g_state->cell_h = 16;
    push_window_event(next_id_, SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(values("newwin('a', 100, 60, 1)"), "true");
    ASSERT_EQ(id_of(win_find("a")), next_id_);

    // While it played: its own sheet with an 8 x 8 grid, the default palette,
    // the frame clock started again.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.sheet, "__boot_sheet__");
    EXPECT_EQ(seen.grid_w, 8u);
    EXPECT_EQ(seen.grid_h, 8u);
    EXPECT_EQ(seen.cell_w, 8u);
    EXPECT_EQ(seen.palette_count, 34);
    EXPECT_GE(seen.t, 0.0);
    EXPECT_LT(seen.t, 0.3);

    // Afterwards: the script's palette and grid, no sheet, the clock restarted.
    EXPECT_EQ(values("#palette(), palette()[1], palette()[3]"), "3 1056816 16777215");
    EXPECT_EQ(g_state->cell_w, 16u);
    EXPECT_EQ(g_state->cell_h, 16u);
    EXPECT_EQ(g_state->spritesheet, nullptr);
    EXPECT_EQ(srf_find("__boot_sheet__"), nullptr);
    EXPECT_LT(time_now(), 0.3);
    EXPECT_EQ(g_state->target, win_find("a")->screen);
    EXPECT_EQ(values("winspec('title')"), "a");

    // No splash for the second window, nor for a later run's first window.
    run("newwin('b', 10, 10)");
    gfx_reset();
    run("newwin('c', 10, 10)");
    const std::string text = log().text();
    size_t made = 0;
    for (size_t at = 0; (at = text.find("Created the 96 x 24 surface '__boot_sheet__'.", at)) != std::string::npos; ++at)
        ++made;
    EXPECT_EQ(made, 1u);
    EXPECT_TRUE(log().has("  . Deleted surface '__boot_sheet__'."));
}

TEST_F(SplashTest, ACompleteSplashEndsOnABlackScreen) {
    seam_set_splash_seconds(-1);  // as shipped: four seconds
    start_script();
    run("function _window_focus() probe() end");
    push_window_event(next_id_, SDL_WINDOWEVENT_FOCUS_GAINED);
    run("newwin('a', 100, 60, 1)");
    const Surface& screen = *win_find("a")->screen;
    // The dithered fade has wiped the whole logo by its last frame.
    EXPECT_TRUE(std::all_of(screen.bytes(), screen.bytes() + 100 * 60, [](uint8_t p) { return p == 0; }));
    EXPECT_EQ(g_state->colour1, 0);
    EXPECT_EQ(g_state->colour2, 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_LT(seen.t, 0.5);  // the focus event arrived in its first frame
}

TEST_F(SplashTest, ClosingTheWindowEndsTheSplashAndNewwinFails) {
    seam_set_splash_seconds(-1);
    run("palette({0x102030, 0x405060})");
    push_window_event(next_id_, SDL_WINDOWEVENT_CLOSE);
    // Outside a running script: the default close only deletes the window.
    EXPECT_FALSE(win_create("a", 100, 60, 1, "resize", "intscale", -1, false));
    EXPECT_TRUE(log().has("  . Window closed before the end of the boot sequence."));
    EXPECT_EQ(win_count(), 0u);
    EXPECT_TRUE(inp_is_quitting());
    EXPECT_EQ(pal_get().count, 2);
    EXPECT_EQ(srf_find("__boot_sheet__"), nullptr);
    EXPECT_LT(time_now(), 0.5);
}

TEST_F(SplashTest, AnErrorDuringTheSplashStillPutsEverythingBack) {
    seam_set_splash_seconds(-1);
    start_script();
    run("palette({0x102030, 0x405060})");
    // A screen following the window's size cannot grow that large.
    push_window_event(next_id_, SDL_WINDOWEVENT_RESIZED, 20000, 100);
    run("newwin('a', 100, 60, 1, 'resize', 'resize') log('not reached')");
    EXPECT_FALSE(log().has("  . not reached"));
    EXPECT_TRUE(log().has("ERR Screen size 20000 x 100 is out of range."));
    EXPECT_FALSE(scr_is_running());
    // The window was not fully registered: it is gone, not half made.
    EXPECT_EQ(win_count(), 0u);
    EXPECT_EQ(g_state->window, nullptr);
    EXPECT_EQ(pal_get().count, 2);
    EXPECT_EQ(srf_find("__boot_sheet__"), nullptr);
    EXPECT_LT(time_now(), 0.5);
}

TEST_F(SplashTest, DefaultCloseDuringTheSplashStopsTheScript) {
    seam_set_splash_seconds(-1);
    start_script();
    run("palette({0x102030, 0x405060})");
    push_window_event(next_id_, SDL_WINDOWEVENT_CLOSE);
    run("newwin('a', 100, 60, 1) log('not reached')");
    EXPECT_FALSE(log().has("  . not reached"));
    EXPECT_FALSE(scr_is_running());
    EXPECT_TRUE(inp_is_quitting());
    EXPECT_EQ(win_count(), 0u);
    EXPECT_EQ(pal_get().count, 2);
    EXPECT_EQ(srf_find("__boot_sheet__"), nullptr);
}

TEST(SplashSheet, GlyphsLieInTheirCells) {
    const std::string& text = boot_sheet_text();
    ASSERT_EQ(text.size(), 4u + 96 * 24);
    ASSERT_EQ(text.substr(0, 4), "h96:");
    const auto at = [&](int x, int y) { return text[4 + y * 96 + x] - '0'; };
    for (int j = 0; j < 6; ++j) {
        int filled = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 16; ++x) {
                const int p = at(16 * j + x, y);
                ASSERT_GE(p, 0);
                ASSERT_LE(p, 3);
                if (y >= 17 || x == 15) EXPECT_EQ(p, 0) << j << " " << x << " " << y;
                filled += p >= 2;
            }
        EXPECT_GT(filled, 20) << j;
    }
}

}  // namespace
