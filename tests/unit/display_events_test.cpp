// Window events pushed into SDL's queue and delivered by the event pump: the
// resize and focus hooks, close actions, quitting; and the window-to-screen
// mapping.
#include "display_support.h"

namespace {

// Runs a script whose hooks append every call to the Lua global 'calls', so a test can compare
// both the order and the arguments of what the event pump delivered.
class WindowEventTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        start_script();
        // The hooks are globals found by name, so they are defined once the script is running. The
        // resize hook also records type(w), because the sizes arrive as strings.
        run(R"lua(
            calls = ''
            function _window_resize(name, w, h)
                calls = calls .. 'resize ' .. tostr(name) .. ' ' .. tostr(w) .. ' ' .. tostr(h) .. ' ' .. type(w) .. ';'
            end
            function _window_focus(name, gained) calls = calls .. 'focus ' .. tostr(name) .. ' ' .. tostr(gained) .. ';' end
        )lua");
    }

    std::string calls() { return values("calls"); }
};

TEST_F(WindowEventTest, ResizeRemakesAResizeScreenAndCallsTheHook) {
    // Emptying 'calls' after the window is made leaves only what the pushed event causes. At scale
    // 2, the 641 by 361 window gives a 320 by 180 screen, as the odd pixel is rounded away.
    run("newwin('a', 160, 90, 2, 'resize', 'resize') calls = ''");
    push_window_event(id_of(win_find("a")), SDL_WINDOWEVENT_RESIZED, 641, 361);
    inp_pump();
    EXPECT_EQ(values("winspec('screen')"), "320 180");
    EXPECT_EQ(calls(), "resize a 641 361 string;");
    EXPECT_EQ(win_find("a")->windowed_w, 641);
    // A window too small for one screen pixel still keeps one.
    push_window_event(id_of(win_find("a")), SDL_WINDOWEVENT_RESIZED, 1, 0);
    inp_pump();
    EXPECT_EQ(values("winspec('screen')"), "1 1");
}

TEST_F(WindowEventTest, SettingTheResizeScreenModeResizesAtOnce) {
    run("newwin('a', 100, 50, 2, 'resize', 'fixed') calls = ''");
    // The window stays 200 by 100, yet the hook is called, because the new scales 4 and 5 remake
    // the screen as 200/4 by 100/5.
    run("winspec('smode', 'resize', 4, 5)");
    EXPECT_EQ(values("winspec('screen')"), "50 20");
    EXPECT_EQ(calls(), "resize a 200 100 string;");
    // A zero size is not taken as a resize, so the hook stays silent.
    run("calls = '' winspec('lay', 0, 0, 0, 0)");
    EXPECT_EQ(calls(), "");
    run("winspec('lay', 0, 0, 80, 60)");
    EXPECT_EQ(calls(), "resize a 80 60 string;");
    EXPECT_EQ(values("winspec('screen')"), "20 12");
}

TEST_F(WindowEventTest, FullscreenResizeKeepsTheWindowedSize) {
    run("newwin('a', 100, 50) winspec('wmode', 'fullscreen')");
    // While fullscreen, the new size must not overwrite the remembered 200 by 100, or leaving
    // fullscreen would restore the wrong window.
    push_window_event(id_of(win_find("a")), SDL_WINDOWEVENT_RESIZED, 1024, 768);
    inp_pump();
    EXPECT_EQ(win_find("a")->windowed_w, 200);
    EXPECT_EQ(win_find("a")->windowed_h, 100);
    run("winspec('wmode', 'resize')");
    // The restored window is centred in 1024 by 768: (1024 - 200) / 2 is 412 and (768 - 100) / 2
    // is 334.
    EXPECT_EQ(values("winspec('lay')"), "412 334 200 100");
}

TEST_F(WindowEventTest, FocusCallsTheHookWithTrueOrNil) {
    run("newwin('a', 10, 10) calls = ''");
    const uint32_t id = id_of(win_find("a"));
    // Pushing only queues the events; the hooks run in queue order during inp_pump().
    push_window_event(id, SDL_WINDOWEVENT_FOCUS_GAINED);
    push_window_event(id, SDL_WINDOWEVENT_FOCUS_LOST);
    push_window_event(id + 100, SDL_WINDOWEVENT_FOCUS_GAINED);  // no such window: ignored
    push_window_event(id, SDL_WINDOWEVENT_SHOWN);                // not handled
    inp_pump();
    EXPECT_EQ(calls(), "focus a true;focus a nil;");
}

TEST_F(WindowEventTest, CloseActions) {
    run(R"lua(
        newwin('cb', 10, 10) winspec('on_close', function(name) calls = calls .. 'closing ' .. name .. ';' end)
        newwin('none', 10, 10) winspec('on_close', nil)
        newwin('self', 10, 10) winspec('on_close', function(name) delwin(name) end)
        newwin('last', 10, 10) winspec('on_close', 0)
        calls = ''
    )lua");
    // A close function is kept in a Lua global named after its window, while the value 0 creates
    // none.
    EXPECT_EQ(values("type(___winclose_cb_foo)"), "function");
    EXPECT_EQ(values("type(___winclose_last_foo)"), "nil");
    for (const char* name : {"cb", "none", "self"}) push_window_event(id_of(win_find(name)), SDL_WINDOWEVENT_CLOSE);
    inp_pump();
    EXPECT_EQ(calls(), "closing cb;");
    EXPECT_EQ(win_count(), 1u);
    // The window 'self' is deleted both by its own callback and by the close handling. Whichever
    // comes second finds it gone, which is logged but does no harm to the script.
    EXPECT_TRUE(log().has(" !! Could not delete inexistant window 'self'."));
    EXPECT_TRUE(scr_is_running());
    EXPECT_FALSE(inp_is_quitting());
    // Closing the last window asks to quit, even without stopping the script.
    push_window_event(id_of(win_find("last")), SDL_WINDOWEVENT_CLOSE);
    inp_pump();
    EXPECT_EQ(win_count(), 0u);
    EXPECT_TRUE(scr_is_running());
    EXPECT_TRUE(inp_is_quitting());
}

TEST_F(WindowEventTest, NoCloseCallbackAfterAnErrorStoppedTheScriptInTheSamePump) {
    // Level 0 keeps Lua from putting a source position before the message, so the log holds
    // exactly "ERR boom". Both events are queued before one pump, so the stop caused by 'a' must
    // be noticed before the callback of 'b' is tried.
    run(R"lua(
        newwin('a', 10, 10) winspec('on_close', function() calls = calls .. 'a;' error('boom', 0) end)
        newwin('b', 10, 10) winspec('on_close', function() calls = calls .. 'b;' end)
        calls = ''
    )lua");
    push_window_event(id_of(win_find("a")), SDL_WINDOWEVENT_CLOSE);
    push_window_event(id_of(win_find("b")), SDL_WINDOWEVENT_CLOSE);
    inp_pump();
    EXPECT_EQ(calls(), "a;");
    EXPECT_TRUE(log().has("ERR boom"));
    EXPECT_FALSE(scr_is_running());
}

TEST_F(WindowEventTest, DefaultCloseStopsTheScriptWhileOthersRemain) {
    // No on_close is set here, so closing either window stops the script and asks to quit, even
    // though 'b' stays open.
    run("newwin('a', 10, 10) newwin('b', 10, 10)");
    push_window_event(id_of(win_find("a")), SDL_WINDOWEVENT_CLOSE);
    inp_pump();
    EXPECT_EQ(win_find("a"), nullptr);
    EXPECT_EQ(win_count(), 1u);
    EXPECT_FALSE(scr_is_running());
    EXPECT_TRUE(inp_is_quitting());
}

TEST_F(WindowEventTest, FailingCloseCallbackStillDeletesTheWindow) {
    run("newwin('a', 10, 10) newwin('b', 10, 10) winspec('on_close', function() error('boom') end)");
    push_window_event(id_of(win_find("b")), SDL_WINDOWEVENT_CLOSE);
    inp_pump();
    EXPECT_EQ(win_find("b"), nullptr);
    // Without level 0, Lua puts the position before the message, so the two parts are searched for
    // separately.
    EXPECT_NE(log().text().find("ERR [string"), std::string::npos);
    EXPECT_NE(log().text().find("boom"), std::string::npos);
    EXPECT_FALSE(scr_is_running());  // an error stops the script as a crash
}

TEST_F(WindowEventTest, QuitEventRequestsQuit) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    inp_pump();
    EXPECT_TRUE(inp_is_quitting());
}

using ScreenTransformTest = DisplayTest;

TEST_F(ScreenTransformTest, PlacesScreenPixelZeroOnTheDesktop) {
    // x and y are the desktop position of the screen's top left pixel; sx and sy are how many
    // window pixels one screen pixel covers each way.
    struct Case {
        const char* setup;
        int32_t x, y;
        double sx, sy;
    };
    // In the first row, 320 by 180 fits three whole times into 1000 by 700. The 960 by 540 picture
    // leaves margins of 20 and 80, which added to the window position 100, 50 give 120, 130.
    // Stretch has no margins: 300/100 is 3 and 200/50 is 4.
    const Case cases[] = {
        {"newwin('a', 320, 180, 1, 'resize', 'intscale') winspec('lay', 100, 50, 1000, 700)", 120, 130, 3, 3},
        {"newwin('a', 100, 100, 1, 'resize', 'fixed') winspec('smode', 'fixed', 2, 2) winspec('lay', 0, 0, 300, 300)",
         50, 50, 2, 2},
        {"newwin('a', 100, 50, 1, 'resize', 'stretch') winspec('lay', 10, 20, 300, 200)", 10, 20, 3, 4},
        // Degenerate factors are given as 1: intscale draws such a window at scale 1.
        {"newwin('a', 320, 180, 1, 'resize', 'intscale') winspec('lay', 0, 0, 300, 100)", -10, -40, 1, 1},
        {"newwin('a', 100, 100, 1, 'resize', 'fixed') winspec('smode', 'fixed', 0, 0) winspec('lay', 0, 0, 300, 300)",
         100, 100, 1, 1},
    };
    for (const Case& c : cases) {
        run(c.setup);
        int32_t x = 0, y = 0;
        // Starting from zero makes a call that writes nothing fail, since no row expects a scale
        // of 0.
        double sx = 0, sy = 0;
        win_get_screen_transform(&x, &y, &sx, &sy);
        EXPECT_EQ(x, c.x) << c.setup;
        EXPECT_EQ(y, c.y) << c.setup;
        // Exact comparison works because the expected scales are whole numbers, which a double
        // holds without rounding.
        EXPECT_EQ(sx, c.sx) << c.setup;
        EXPECT_EQ(sy, c.sy) << c.setup;
    }
}

}  // namespace
