// Windows on the dummy video driver: newwin's forms, winspec, modes and their
// errors, replacement, deletion, screens and their chunks.
#include "display_support.h"
#include "talvo/core/chunk.h"
#include "talvo/display/display.h"
#include "talvo/gfx/palette.h"

namespace {

using WindowTest = DisplayTest;

// The dummy display is 1024 x 768 and centres new windows.
std::string centred_layout(int w, int h) {
    // The integer halves must match SDL's own centring: a 320 x 180 window gives "352 294 320
    // 180", the order in which winspec('lay') returns x, y, width and height.
    return std::to_string((1024 - w) / 2) + " " + std::to_string((768 - h) / 2) + " " + std::to_string(w) + " " +
           std::to_string(h);
}

// All the cases reuse the name 'a', so each newwin also replaces the window of the case before.
// The log is not cleared between them, which lets the shader message of the last case be checked
// after the loop.
TEST_F(WindowTest, NewwinFormsGiveTheirWindows) {
    // The first four fields point at string literals. The layout is an owned string because
    // centred_layout builds it at run time.
    struct Case {
        const char* call;
        const char* wmode;
        const char* smode;
        const char* screen;
        std::string layout;
    };
    // Without a scale the window gets twice its screen's size. 'intscale' cuts 1.9 down to 1, and
    // in fullscreen it takes the largest whole factor that fits both ways: 1024 / 100 gives 10 and
    // 768 / 50 gives 15, so 10. An unknown window mode falls back to 'fixed'. The last argument is
    // an address, with or without a shader before it; the final case must keep 1000, since the
    // check after the loop reads the window it leaves.
    const Case cases[] = {
        {"newwin('a', 160, 90)", "resize", "intscale 2 2", "160 90", centred_layout(320, 180)},
        {"newwin('a', 160, 90, 3)", "resize", "intscale 3 3", "160 90", centred_layout(480, 270)},
        {"newwin('a', 160, 90, 1.9)", "resize", "intscale 1 1", "160 90", centred_layout(160, 90)},
        {"newwin('a', 100, 50, 2, 'fullscreen')", "fullscreen", "intscale 10 10", "100 50", "0 0 1024 768"},
        {"newwin('a', 100, 50, 2, 'borderless', 'stretch')", "borderless", "stretch 2 2", "100 50",
         centred_layout(200, 100)},
        {"newwin('a', 100, 50, 2, 'no such mode', 'scale')", "fixed", "scale 2 2", "100 50", centred_layout(200, 100)},
        {"newwin('a', 100, 50, 3, 'fixed', 'fixed')", "fixed", "fixed 3 3", "100 50", centred_layout(300, 150)},
        {"newwin('a', 100, 50, 2, 'resize', 'resize')", "resize", "resize 2 2", "100 50", centred_layout(200, 100)},
        {"newwin('a', 64, 32, 1, 'fixed', 'stretch', 1000)", "fixed", "stretch 1 1", "64 32", centred_layout(64, 32)},
        {"newwin('a', 64, 32, 1, 'fixed', 'stretch', 'void main() {}', 1000)", "fixed", "stretch 1 1", "64 32",
         centred_layout(64, 32)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values(c.call), "true") << c.call;
        EXPECT_EQ(values("winspec('wmode')"), c.wmode) << c.call;
        EXPECT_EQ(values("winspec('smode')"), c.smode) << c.call;
        EXPECT_EQ(values("winspec('screen')"), c.screen) << c.call;
        EXPECT_EQ(values("winspec('lay')"), c.layout) << c.call;
        EXPECT_EQ(values("winspec('name')"), "a") << c.call;
        EXPECT_EQ(values("winspec('title')"), "a") << c.call;
        EXPECT_EQ(values("winspec('display')"), "0 0 1024 768") << c.call;
        EXPECT_EQ(values("winspec('overlay')"), "nil") << c.call;
        EXPECT_EQ(values("winspec('top')"), "false") << c.call;
        EXPECT_EQ(values("winspec('trsp')"), "-1") << c.call;
        EXPECT_EQ(values("winspec('focus')"), "false") << c.call;
        EXPECT_EQ(values("srfsize()"), c.screen) << c.call;  // the new screen is the target
        // One window after every case shows that the earlier 'a' was deleted and not left beside
        // the new one.
        EXPECT_EQ(win_count(), 1u) << c.call;
    }
    // An address places the screen's bytes; a shader falls back to the renderer.
    EXPECT_EQ(win_find("a")->screen->address, 1000);
    EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, resorting to SDL rendering instead."));
}

// The steps run on one window and each starts from what the one before left, so their order
// matters: moving or dropping one changes the expected text of those after it.
TEST_F(WindowTest, ModeChangesShowInWinspec) {
    run("newwin('a', 160, 90)");
    // With a 160 x 90 screen, a 400 x 300 layout stretches by 2.5 and 3.33; 'scale' takes the
    // smaller, 2.5, and 'intscale' its whole part, 2. At 150 x 80 the screen no longer fits once,
    // so 'intscale' gives 0. Leaving fullscreen brings back the earlier layout, a size of 0 x 0 in
    // 'lay' moves the window without resizing it, and a vertical scale left out beside a given
    // horizontal one reads as 0. The last step leaves 150 / 2 by 80 / 4, the 75 x 20 screen
    // checked below.
    const std::pair<const char*, const char*> steps[] = {
        {"winspec('wmode', 'fullscreen')", "fullscreen intscale 6 6 0 0 1024 768"},
        {"winspec('wmode', 'resize')", "resize intscale 2 2 " "352 294 320 180"},
        {"winspec('wmode', 'borderless')", "borderless intscale 2 2 352 294 320 180"},
        {"winspec('smode', 'stretch')", "borderless stretch 2 2 352 294 320 180"},
        {"winspec('lay', 10, 20, 400, 300)", "borderless stretch 2.5 3.3333333333333 10 20 400 300"},
        {"winspec('smode', 'scale')", "borderless scale 2.5 2.5 10 20 400 300"},
        {"winspec('smode', 'fixed')", "borderless fixed 3 3 10 20 400 300"},
        {"winspec('smode', 'fixed', 2)", "borderless fixed 2 0 10 20 400 300"},
        {"winspec('smode', 'fixed', 0.5, 0.5)", "borderless fixed 0.5 0.5 10 20 400 300"},
        {"winspec('lay', 30, 40, 0, 0)", "borderless fixed 0.5 0.5 30 40 400 300"},
        {"winspec('wmode', 'fixed')", "fixed fixed 0.5 0.5 30 40 400 300"},
        {"winspec('smode', 'intscale')", "fixed intscale 2 2 30 40 400 300"},
        {"winspec('lay', 30, 40, 150, 80)", "fixed intscale 0 0 30 40 150 80"},
        {"winspec('smode', 'resize', 2, 4)", "fixed resize 2 4 30 40 150 80"},
    };
    for (const auto& [call, expected] : steps) {
        run(call);
        // Three queries are joined by blanks into one line, so a step that should change only one
        // setting also proves that it left the other two alone.
        EXPECT_EQ(values("winspec('wmode')") + " " + values("winspec('smode')") + " " + values("winspec('lay')"),
                  expected)
            << call;
    }
    // The resize screen mode re-made the screen at the window's size over the scale.
    EXPECT_EQ(values("winspec('screen')"), "75 20");
}

TEST_F(WindowTest, ModeErrorsLeaveTheModes) {
    run("newwin('a', 160, 90, 2, 'fixed', 'stretch')");
    // Taken before the first refused call, as the value every later layout must still equal.
    const std::string layout = values("winspec('lay')");
    // The 'resize' call with a single scale is refused because the missing vertical scale counts
    // as 0. Sizes are refused on either side of the range, 0 as well as 16385. Deleting an unknown
    // window is only a warning, while selecting or flipping one is an error.
    const std::pair<const char*, const char*> cases[] = {
        {"winspec('wmode', 'huge')", "ERR Window mode 'huge' doesn't exist."},
        {"winspec('smode', 'tiny')", "ERR Screen mode 'tiny' doesn't exist."},
        {"winspec('smode', 'resize', 2)", "ERR Cannot set screen mode as 'resize' with scale of 0 or less."},
        {"winspec('smode', 'resize', -1, 2)", "ERR Cannot set screen mode as 'resize' with scale of 0 or less."},
        {"winspec('screen', 0, 10)", "ERR Screen size 0 x 10 is out of range."},
        {"winspec('screen', 16385, 10)", "ERR Screen size 16385 x 10 is out of range."},
        // SDL would ask for a window buffer of terabytes.
        {"winspec('lay', 10, 20, 100, 2^31 - 1)", "ERR Window size 100 x 2147483647 is out of range."},
        {"winspec('lay', 10, 20, 16385, 1)", "ERR Window size 16385 x 1 is out of range."},
        {"winspec()", "ERR Please use a valid specification for winspec() call."},
        {"winspec('')", "ERR Please use a valid specification for winspec() call."},
        {"winspec('on_close')", "ERR 'on_close' is not a valid specification to get."},
        {"winspec('name', 'x')", "ERR 'name' is not a valid specification to set."},
        {"winspec('display', 1)", "ERR 'display' is not a valid specification to set."},
        {"window('nope')", "ERR Window 'nope' doesn't exist."},
        {"flip('nope')", "ERR Window 'nope' doesn't exist."},
        {"delwin('nope')", " !! Could not delete inexistant window 'nope'."},
    };
    for (const auto& [call, message] : cases) {
        // Cleared for each case, because several share a message and an earlier one would
        // otherwise satisfy the check.
        log().clear();
        run(call);
        EXPECT_TRUE(log().has(message)) << call << "\n" << log().text();
        EXPECT_EQ(values("winspec('wmode')") + " " + values("winspec('smode')") + " " + values("winspec('screen')"),
                  "fixed stretch 2 2 160 90")
            << call;
        EXPECT_EQ(values("winspec('name')"), "a") << call;
        EXPECT_EQ(values("winspec('lay')"), layout) << call;
    }
}

// These calls go straight to win_create, outside any script, so a refusal comes back as false
// instead of ending a script call.
TEST_F(WindowTest, NewwinRefusesWhatItCannotMake) {
    // The first member is the size to parse. An empty one stands for the case with an empty name,
    // which keeps the valid 4 x 4 size so that only the name can be at fault.
    const std::pair<const char*, const char*> cases[] = {
        {"", "ERR Could not create window: name cannot be empty."},
        {"0 x 5", "ERR Could not create window: width and height cannot be 0."},
        {"-3 x 5", "ERR Screen size -3 x 5 is out of range."},
        {"20000 x 5", "ERR Screen size 20000 x 5 is out of range."},
    };
    for (const auto& [size, message] : cases) {
        log().clear();
        int64_t w = 4, h = 4;
        if (*size) std::sscanf(size, "%ld x %ld", &w, &h);
        EXPECT_FALSE(win_create(*size ? "a" : "", w, h, 2, "resize", "intscale", -1, false)) << size;
        EXPECT_TRUE(log().has(message)) << size;
        EXPECT_EQ(win_count(), 0u) << size;
    }
    // A failed newwin after a same-named window leaves no window of that name.
    ASSERT_TRUE(win_create("a", 8, 8, 1, "resize", "intscale", -1, false));
    // A scale of 1e6 asks for a window 8,000,000 pixels wide. The old 'a' is deleted before the
    // new one is attempted, so the failure leaves neither of them.
    EXPECT_FALSE(win_create("a", 8, 8, 1e6, "resize", "intscale", -1, false));
    EXPECT_TRUE(log().has(" !! Window 'a' already exists, deleting it."));
    EXPECT_TRUE(log().has("ERR Could not create 'a' window: Window is too large."));
    EXPECT_EQ(win_count(), 0u);
    EXPECT_EQ(g_state->window, nullptr);
    // With no window left, drawing goes to the srf_pixel() surface, so the target is not left on
    // the deleted screen.
    EXPECT_EQ(g_state->target, srf_pixel());
}

// Unlike an unknown window mode, an unknown screen mode is an error in newwin. It comes when 'b'
// already exists, hence the logged deletion, and the State must go back to 'a' and its screen.
TEST_F(WindowTest, AnErrorDuringRegistrationLeavesNoWindow) {
    run("newwin('a', 8, 8) newwin('b', 8, 8, 1, 'resize', 'nonsense')");
    EXPECT_TRUE(log().has("ERR Screen mode 'nonsense' doesn't exist."));
    EXPECT_TRUE(log().has("  . Deleting window 'b'."));
    EXPECT_EQ(win_find("b"), nullptr);
    EXPECT_EQ(g_state->window, win_find("a"));
    EXPECT_EQ(g_state->target, win_find("a")->screen);
}

TEST_F(WindowTest, SameNameReplacesTheWindow) {
    run("newwin('a', 160, 90) newwin('b', 10, 10) window('a')");
    // The id is copied now because the Window behind it is deleted by the next newwin. Comparing
    // ids tells a replaced window from one that was merely changed.
    const uint32_t first = id_of(win_find("a"));
    EXPECT_EQ(values("newwin('a', 160, 90, 3)"), "true");
    EXPECT_TRUE(log().has(" !! Window 'a' already exists, deleting it."));
    EXPECT_TRUE(log().has("  . Deleting window 'a'."));
    EXPECT_NE(id_of(win_find("a")), first);
    EXPECT_EQ(values("winspec('lay')"), centred_layout(480, 270));
    // The replacement comes after the windows that stayed.
    EXPECT_EQ(win_first(), win_find("b"));
    EXPECT_EQ(win_count(), 2u);
}

TEST_F(WindowTest, DeletingMovesStatesToTheFirstRemainingWindow) {
    // Creation order matters here: 'a' is the first remaining window once 'c' goes, and the last
    // one created, 'c', is the selected one.
    run("newwin('a', 16, 8) newwin('b', 20, 10) newwin('c', 30, 15)");
    Window* a = win_find("a");
    Window* b = win_find("b");
    state_create();  // slot 1 on c
    win_select("b");
    state_select(0);  // slot 0 on c, slot 1 on b
    run("delwin('c')");
    // Slot 0 was on the deleted 'c' and moves to 'a', with its clip reset to the 16-pixel-wide
    // screen: the right edge is inclusive, so 15. Slot 1 was on 'b' and must not be touched.
    EXPECT_EQ(state_slot(0).window, a);
    EXPECT_EQ(state_slot(0).target, a->screen);
    EXPECT_EQ(state_slot(0).clip_x1, 15);
    EXPECT_EQ(state_slot(1).window, b);
    // Deleting 'a' first pushes slot 0 on to 'b', so both slots share the last window when it
    // goes.
    run("delwin('a') delwin('b')");
    for (int i : {0, 1}) {
        EXPECT_EQ(state_slot(i).window, nullptr) << i;
        EXPECT_EQ(state_slot(i).target, srf_pixel()) << i;
    }
    // Without a window, window operations do nothing and getters give nothing.
    run("flip() winspec('wmode', 'fullscreen') winspec('title', 'x') winspec('screen', 5, 5)");
    EXPECT_EQ(values("winspec('name')"), "");
    // The leading blank is the separator after an empty mode name; two zero scales follow it.
    EXPECT_EQ(values("winspec('smode')"), " 0 0");
    EXPECT_EQ(values("winspec('screen')"), "0 0");
    EXPECT_EQ(values("winspec('lay')"), "0 0 0 0");
    EXPECT_EQ(values("winspec('display')"), "0 0 0 0");
    EXPECT_EQ(values("winspec('overlay')"), "nil");
    EXPECT_EQ(values("winspec('trsp')"), "-1");
}

TEST_F(WindowTest, GraphicsResetKeepsSystemWindows) {
    // The last argument marks a system window, which gfx_reset() passes over. Windows made by
    // newwin do not have the mark and are deleted.
    ASSERT_TRUE(win_create("sys", 8, 8, 1, "resize", "intscale", -1, true));
    run("newwin('a', 8, 8) newwin('b', 8, 8)");
    gfx_reset();
    EXPECT_EQ(win_count(), 1u);
    EXPECT_NE(win_find("sys"), nullptr);
    EXPECT_TRUE(log().has("  . Deleting window 'a'."));
    EXPECT_TRUE(log().has("  . Deleting window 'b'."));
}

TEST_F(WindowTest, ScreenResizeTakesTheOldScreensPlace) {
    run("newwin('a', 16, 16)");
    // A screen takes one byte per pixel: 16 x 16 is 256 bytes and 8 x 8 is 64. The address stays
    // 500 because the new screen goes where the old one was.
    EXPECT_EQ(values("srfmem()"), "500 256 _talvo_");
    run("winspec('screen', 8, 8)");
    EXPECT_EQ(values("srfmem()"), "500 64 _talvo_");
    EXPECT_EQ(values("srfsize()"), "8 8");

    // A screen that cannot be placed (the chunk would pass its largest size)
    // leaves the old one where it was, with its pixels and its States.
    chk_create(kChunkMaxSize, "c");
    run("newwin('b', 16, 16)");
    // The filler covers everything from address 1000 to the chunk's end, leaving only 744 bytes
    // free behind the 256-byte screen. The 4096 bytes of a 64 x 64 screen fit nowhere, and adding
    // them to the full 1073741824 gives the size in the error message.
    ASSERT_NE(chk_request(1000, kChunkMaxSize - 1000, "filler", false), nullptr);
    Window* b = win_find("b");
    Surface* old = b->screen;
    old->bytes()[3] = 7;
    // The clip is smaller than the screen on purpose: a State that had been moved or reset would
    // show 15 as its right edge, not 4.
    run("clip(1, 1, 4, 4) winspec('screen', 64, 64)");
    EXPECT_TRUE(log().has("ERR Failed to resize 'c' to 1073745920 bytes."));
    EXPECT_EQ(b->screen, old);
    EXPECT_EQ(values("srfmem()"), "0 256 c");
    EXPECT_EQ(old->bytes()[3], 7);
    EXPECT_EQ(g_state->target, old);
    EXPECT_EQ(g_state->clip_x1, 4);
    // Outside a script call the report returns, with the same outcome.
    win_resize_screen(64, 64);
    EXPECT_EQ(b->screen, old);
    EXPECT_EQ(old->bytes()[3], 7);
    EXPECT_EQ(values("srfmem()"), "0 256 c");
    // The chunk still refuses to go while the window has its screen.
    chk_select("_talvo_");
    chk_delete("c");
    EXPECT_TRUE(log().has("ERR Cannot delete chunk 'c': it holds window 'b'."));
    // Presenting here runs the drawing path over the screens that survived the failed resizes and
    // the refused deletion.
    win_present_all();
}

TEST_F(WindowTest, ScreenResizeMovesTheStatesToTheNewScreen) {
    run("newwin('a', 16, 8, 4, 'resize', 'scale')");
    Window* a = win_find("a");
    Surface* old = a->screen;
    old->bytes()[3] = 7;
    run("winspec('screen', 16, 8)");  // the same size keeps the screen and its pixels
    EXPECT_EQ(a->screen, old);
    EXPECT_EQ(a->screen->bytes()[3], 7);

    state_create();  // a second State drawing on the screen
    state_select(0);
    run("winspec('screen', 40, 10)");
    EXPECT_EQ(values("winspec('screen')"), "40 10");
    // Both States follow, not just the selected one, and their clips open to the whole new screen:
    // 40 x 10 gives inclusive edges 39 and 9.
    for (int i : {0, 1}) {
        EXPECT_EQ(state_slot(i).target, a->screen) << i;
        EXPECT_EQ(state_slot(i).clip_x1, 39) << i;
        EXPECT_EQ(state_slot(i).clip_y1, 9) << i;
    }
    // Only the new screen's request is left, and the picture keeps its aspect.
    std::vector<std::string> names;
    chk_list_requests(&names, nullptr, nullptr);
    // A second entry of this name would mean that the old screen's memory was never given back to
    // the chunk.
    EXPECT_EQ(std::count(names.begin(), names.end(), "a_screen_srf"), 1);
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(a->renderer, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 10);
}

TEST_F(WindowTest, ChunksHoldingAScreenOrAnOverlayStay) {
    // A new chunk becomes the current one, so the window's screen lands in 'A' and the overlay
    // surface, made after the second call, in 'B'.
    chk_create(16, "A");
    run("newwin('a', 8, 8)");
    chk_create(16, "B");
    run("newsrf(4, 4, 'o') winspec('overlay', 'o', 0)");
    chk_select("_talvo_");
    chk_delete("A");
    EXPECT_TRUE(log().has("ERR Cannot delete chunk 'A': it holds window 'a'."));
    chk_delete("B");
    EXPECT_TRUE(log().has("ERR Cannot delete chunk 'B': it holds surface 'o'."));
    EXPECT_NE(chk_find("A"), nullptr);
    EXPECT_NE(chk_find("B"), nullptr);
    // Once it is no longer an overlay, 'o' does not hold its chunk: 'B' can go although the
    // surface itself was never deleted.
    run("winspec('overlay', '', 0) delwin('a')");
    chk_delete("A");
    chk_delete("B");
    EXPECT_EQ(chk_find("A"), nullptr);
    EXPECT_EQ(chk_find("B"), nullptr);
}

TEST_F(WindowTest, OverlayIsProtectedWhileSet) {
    run("newwin('a', 8, 8) newsrf(4, 4, 'o')");
    run("winspec('overlay', 'o', 300)");
    EXPECT_TRUE(log().has("  . Set o as overlay surface for a"));
    EXPECT_EQ(values("winspec('overlay')"), "o");
    // The key is kept as a byte: 300 - 256 = 44.
    EXPECT_EQ(win_find("a")->overlay_key, 44);
    run("delsrf('o')");
    EXPECT_TRUE(log().has(" !! Cannot delete protected surface 'o'."));
    // The name is looked up before the current overlay is let go, so a failed call leaves 'o' set
    // and still protected.
    run("winspec('overlay', 'missing', 0)");
    EXPECT_TRUE(log().has("ERR Cannot use inexistant surface 'missing' as sreen overlay."));
    EXPECT_EQ(values("winspec('overlay')"), "o");
    run("winspec('overlay', '', 0)");
    EXPECT_TRUE(log().has("  . Removed overlay on a"));
    EXPECT_EQ(values("winspec('overlay')"), "nil");
    run("delsrf('o')");
    EXPECT_TRUE(log().has("  . Deleted surface 'o'."));
    // Deleting the window of an overlay leaves the surface deletable.
    run("newsrf(4, 4, 'p') winspec('overlay', 'p', 0) delwin('a') delsrf('p')");
    EXPECT_TRUE(log().has("  . Deleted surface 'p'."));
}

// Protection has to last until the final window lets go. If the first release ended it, delsrf
// would free a surface that 'b' still draws.
TEST_F(WindowTest, AnOverlayOfTwoWindowsStaysProtectedWhileEitherHasIt) {
    // Each way window 'a' can let go of the overlay that 'b' still draws.
    const char* drops[] = {
        "window('a') winspec('overlay', 'p', 0)",
        "window('a') winspec('overlay', '', 0)",
        "delwin('a')",
    };
    for (const char* drop : drops) {
        run("newwin('a', 8, 8) newwin('b', 8, 8) newsrf(4, 4, 'o') newsrf(4, 4, 'p')");
        run("window('a') winspec('overlay', 'o', 0) window('b') winspec('overlay', 'o', 0)");
        run(drop);
        run("delsrf('o')");
        EXPECT_NE(srf_find("o"), nullptr) << drop;
        EXPECT_EQ(win_find("b")->overlay, srf_find("o")) << drop;
        // Draws 'b' with the shared overlay after the attempted deletion, so its pixels must still
        // be there.
        win_present_all();
        run("window('b') winspec('overlay', '', 0) delsrf('o')");
        EXPECT_EQ(srf_find("o"), nullptr) << drop;
        // Leaves nothing for the next round. After delwin('b') the State falls back to 'a' if it
        // still exists, so the overlay call frees 'p' for deletion; when 'a' is already gone, that
        // call does nothing and delwin only warns.
        run("delwin('b') winspec('overlay', '', 0) delwin('a') delsrf('p')");
    }
}

TEST_F(WindowTest, AlwaysOnTopRecreatesTheWindowKeepingItsState) {
    run("newwin('a', 100, 50, 2, 'borderless', 'fixed') winspec('title', 'Game') winspec('lay', 12, 34, 300, 200)");
    run("newsrf(4, 4, 'o') winspec('overlay', 'o', 0)");
    // The pointer is held across the change on purpose: the SDL window is replaced, giving a new
    // id, but the Window object must stay at the same address.
    const Window* a = win_find("a");
    const uint32_t old_id = id_of(a);
    run("winspec('top', true)");
    EXPECT_EQ(values("winspec('top')"), "true");
    EXPECT_NE(id_of(a), old_id);
    EXPECT_EQ(win_find("a"), a);
    EXPECT_EQ(values("winspec('title')"), "Game");
    EXPECT_EQ(values("winspec('lay')"), "12 34 300 200");
    EXPECT_EQ(values("winspec('wmode'), winspec('smode')"), "borderless fixed 2 2");
    EXPECT_TRUE(SDL_GetWindowFlags(a->sdl_window) & SDL_WINDOW_BORDERLESS);
    // SDL textures belong to their renderer, so a new SDL window needs its overlay texture made
    // again.
    EXPECT_NE(a->overlay_texture, nullptr);
    run("winspec('top', false)");
    EXPECT_EQ(values("winspec('top')"), "false");
    EXPECT_TRUE(SDL_GetWindowFlags(a->sdl_window) & SDL_WINDOW_BORDERLESS);
    run("flip()");
}

TEST_F(WindowTest, ColourKeyKeepsIndexAndClickThrough) {
    run("newwin('a', 8, 8)");
    // An index of 0 or more is cut to a whole number and wrapped to a byte, so 300 gives 44 and
    // 2.9 gives 2, while -5 is kept as given. The last case must leave index 2, which the colour
    // check below reads.
    const std::pair<const char*, const char*> cases[] = {
        {"winspec('trsp', 7, true)", "7"},
        {"winspec('trsp', 300)", "44"},
        {"winspec('trsp', -5)", "-5"},
        {"winspec('trsp', 2.9)", "2"},
    };
    for (const auto& [call, expected] : cases) {
        run(call);
        EXPECT_EQ(values("winspec('trsp')"), expected) << call;
    }
    // The key is the colour the index had when it was set.
    EXPECT_EQ(win_find("a")->key_rgb, pal_get().entries[2] & 0xFFFFFF);
    run("flip()");  // the dummy driver has no colour-key layer: nothing to shape
    EXPECT_EQ(win_find("a")->shape, nullptr);
}

}  // namespace
