// The event pump with events pushed into SDL's queue: quitting, typed text and
// newly pressed inputs reaching the script's callbacks, errors in callbacks,
// pumps started inside a pump, the reset, and warping the pointer.
#include <cstring>

#include "input_support.h"

namespace {

class PumpTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        start_recording("function record(id, which) calls = calls .. id .. (which and ('@' .. which) or '') .. ';' end");
    }

    static void push(const SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 1); }
    static void push_key(SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        push(event);
    }
    static void push_text(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        push(event);
    }
};

TEST_F(PumpTest, AQuitEventEndsTheFrameWithoutUpdatingButtons) {
    run("defbtn('jump', 0, 'k:space')");
    key(SDL_SCANCODE_SPACE, true);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    push_text("a");
    run("txtinp(function(t) calls = calls .. t end)");
    EXPECT_EQ(values("quitting()"), "false");
    frame();
    EXPECT_EQ(values("quitting()"), "true");
    EXPECT_TRUE(log().has("  . Quitting required."));
    EXPECT_EQ(calls(), "a");  // the rest of the queue is still taken
    EXPECT_EQ(values("btn('jump')"), "false");
    inp_reset();
    EXPECT_FALSE(inp_is_quitting());
    log().clear();
    run("quit() quit()");
    EXPECT_EQ(log().text(), "  . Quitting required.\n  . Quitting required.\n");
    EXPECT_EQ(values("quitting()"), "true");
}

TEST_F(PumpTest, NewInputsAndTextReachTheCallbacks) {
    run("getinp(record) txtinp(function(t) calls = calls .. '[' .. t .. ']' end)");
    push_key(SDL_SCANCODE_SPACE);
    push_text("\xC3\xA9");
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = 6;
    push(event);
    event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = 1;
    push(event);
    event = {};
    event.type = SDL_MOUSEWHEEL;  // no movement: no input
    push(event);
    event = {};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = 3;
    event.jaxis.axis = 2;
    event.jaxis.value = 24575;  // not beyond three quarters
    push(event);
    event.jaxis.value = -24577;
    push(event);
    event = {};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = 3;
    event.caxis.axis = 1;
    event.caxis.value = 24576;
    push(event);
    event = {};
    event.type = SDL_JOYHATMOTION;
    event.jhat.which = 4;
    event.jhat.hat = 1;
    event.jhat.value = SDL_HAT_RIGHT;
    push(event);
    event.jhat.value = SDL_HAT_CENTERED;
    push(event);
    event = {};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.which = 0;
    event.cbutton.button = 7;
    push(event);
    frame();
    EXPECT_EQ(calls(), "k:space;m:scroll:right;m:scroll:down;c:2-@3;c:1+@3;c:hat:18@4;c:7@0;[\xC3\xA9]");
}

TEST_F(PumpTest, OnlyTheFirst16InputEventsAreOffered) {
    run("getinp(record)");
    for (int i = 0; i < 20; ++i) push_key(SDL_SCANCODE_A);
    frame();
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "k:a;";
    EXPECT_EQ(calls(), expected);
}

TEST_F(PumpTest, CallbacksCanBeClearedOneByOne) {
    // A callback that clears itself receives nothing more in the same pump.
    run("getinp(function(id) record(id) getinp(nil) end)");
    push_key(SDL_SCANCODE_A);
    push_key(SDL_SCANCODE_B);
    frame();
    EXPECT_EQ(calls(), "k:a;");

    run("calls = '' getinp(record) txtinp(record) txtinp(nil)");
    EXPECT_EQ(values("type(___getinp_foo), type(___txtinp_foo)"), "function nil");
    push_key(SDL_SCANCODE_C);
    push_text("c");
    frame();
    EXPECT_EQ(calls(), "k:c;");

    run("calls = '' txtinp(record) getinp()");
    push_key(SDL_SCANCODE_D);
    push_text("d");
    frame();
    EXPECT_EQ(calls(), "d;");

    // A script may replace the reserved global itself.
    run("calls = '' ___txtinp_foo = function(t) calls = calls .. 'new ' .. t end");
    push_text("e");
    frame();
    EXPECT_EQ(calls(), "new e");

    // A script that refuses new globals through a metatable still gets its
    // callback kept.
    run("calls = '' ___getinp_foo = nil "
        "setmetatable(_G, {__newindex = function(_, key) error('undeclared ' .. key, 0) end}) "
        "getinp(record) setmetatable(_G, nil)");
    push_key(SDL_SCANCODE_F);
    frame();
    EXPECT_EQ(calls(), "k:f;");

    // After a reset nothing is called until a run installs callbacks again.
    run("calls = '' getinp(record)");
    inp_reset();
    push_key(SDL_SCANCODE_E);
    push_text("e");
    frame();
    EXPECT_EQ(calls(), "");
}

TEST_F(PumpTest, AnErrorInACallbackStopsTheGameAndNoFurtherCallbackRuns) {
    run(R"lua(
        getinp(function(id) record(id) error('boom', 0) end)
        txtinp(record)
    )lua");
    push_key(SDL_SCANCODE_A);
    push_key(SDL_SCANCODE_B);
    push_text("t");
    frame();
    EXPECT_EQ(calls(), "k:a;");
    EXPECT_TRUE(log().has("ERR boom"));
    EXPECT_FALSE(scr_is_running());
    EXPECT_TRUE(inp_is_quitting());

    // An error value without a text form.
    inp_reset();
    start_script();
    run("calls = '' txtinp(function(t) record(t) error({}) end) getinp(nil)");
    push_text("u");
    push_text("v");
    frame();
    EXPECT_EQ(calls(), "u;");
    EXPECT_TRUE(log().has("ERR (error object is a table value)"));
}

TEST_F(PumpTest, APumpInsideACallbackOffersEveryInputOnce) {
    // Opening the first window plays the splash, whose frames pump too.
    win_reset_first_window();
    seam_set_splash_seconds(0.05);
    run(R"lua(
        getinp(function(id)
            record(id)
            if not opened then opened = true newwin('a', 16, 16, 1) end
        end)
    )lua");
    push_key(SDL_SCANCODE_A);
    push_key(SDL_SCANCODE_B);
    push_key(SDL_SCANCODE_C);
    frame();
    EXPECT_EQ(calls(), "k:a;k:b;k:c;");
    EXPECT_NE(win_find("a"), nullptr);
    EXPECT_TRUE(scr_is_running());
}

TEST_F(PumpTest, APumpInsideAnEventOffersOnlyInputsNotOfferedYet) {
    // A typed text that opens the first window plays the splash while the
    // keys behind it in the queue were offered already: the splash's pump
    // takes them without offering them again.
    win_reset_first_window();
    seam_set_splash_seconds(0.05);
    run(R"lua(
        getinp(record)
        txtinp(function(t)
            calls = calls .. '[' .. t .. ']'
            if not opened then opened = true newwin('a', 16, 16, 1) end
        end)
    )lua");
    push_text("t");
    push_key(SDL_SCANCODE_A);
    push_text("u");
    push_key(SDL_SCANCODE_B);
    frame();
    EXPECT_EQ(calls(), "k:a;k:b;[t][u]");
    EXPECT_NE(win_find("a"), nullptr);
    run("calls = ''");
    push_key(SDL_SCANCODE_C);
    push_text("v");
    frame();
    EXPECT_EQ(calls(), "k:c;[v]");
}

TEST_F(PumpTest, AnErrorInACallbackOfAPumpInsideAScriptCallEndsThatCall) {
    win_reset_first_window();
    seam_set_splash_seconds(0.05);
    push_key(SDL_SCANCODE_A);
    push_key(SDL_SCANCODE_B);
    // The splash pumps inside the script call that opens the first window:
    // the error ends that call, unwinding through the pump.
    run("getinp(function(id) record(id) error('inner', 0) end) newwin('a', 16, 16, 1) calls = calls .. 'after'");
    EXPECT_EQ(calls(), "k:a;");
    EXPECT_TRUE(log().has("ERR inner"));
    EXPECT_FALSE(scr_is_running());
    // The next pump offers every queued input from the first, those the
    // ended call left in the queue too.
    inp_reset();
    start_recording("function record(id) calls = calls .. id .. ';' end getinp(record)");
    push_key(SDL_SCANCODE_X);
    frame();
    EXPECT_EQ(calls(), "k:a;k:b;k:x;");
}

TEST_F(PumpTest, AConnectionHookThatPlaysTheSplashOpensTheControllerOnce) {
    win_reset_first_window();
    seam_set_splash_seconds(0.05);
    run(R"lua(
        function _ctrlr_connect(n) calls = calls .. 'connect ' .. n .. ';' newwin('a', 16, 16, 1) end
        defbtn('fire', 0, 'c:a')
    )lua");
    const int32_t n = number_of(attach_pad());
    frame();
    EXPECT_EQ(calls(), "connect " + std::to_string(n) + ";");
    EXPECT_EQ(inp_controller_count(), 1);
    EXPECT_EQ(inp_get_player_controller(0), n);
    SDL_JoystickSetVirtualButton(pad(n), 0, 1);
    frame();
    EXPECT_EQ(values("btnp('fire')"), "true");
}

TEST_F(PumpTest, AControllerButtonIsOfferedByBothOfItsEvents) {
    run("getinp(record)");
    const int32_t n = number_of(attach_pad());
    frame();
    frame();  // the triggers' rest at the low end of the joystick axes
    run("calls = ''");
    SDL_JoystickSetVirtualButton(pad(n), 1, 1);
    frame();
    const std::string id = "c:1@" + std::to_string(n) + ";";
    EXPECT_EQ(calls(), id + id);
}

TEST_F(PumpTest, TheResetShowsTheCursorAndDropsPlayersAndRecords) {
    run("newwin('a', 10, 10) defbtn('jump', 0, 'k:space') defbtn('x', 1, 'm:x') mouse('global', true)");
    inp_define_button("console", -999, "k:f1");
    run("mouse('show', false)");
    EXPECT_EQ(values("mouse('show')"), "false");
    inp_reset();
    EXPECT_EQ(values("mouse('show'), mouse('lock'), mouse('global')"), "true false false");
    EXPECT_EQ(inp_find_player(0), nullptr);
    EXPECT_EQ(inp_find_player(1), nullptr);
    EXPECT_NE(inp_find_player(-999), nullptr);
}

TEST_F(PumpTest, WarpingPutsThePointerOnAScreenPixel) {
    run("newwin('a', 160, 90, 2)");
    Window* window = win_find("a");
    SDL_SetWindowPosition(window->sdl_window, 100, 50);
    run("defbtn('x', 0, 'm:x') defbtn('y', 0, 'm:y')");
    // Without focus and tracking nothing moves.
    seam_fake_focus(window->sdl_window, false, false);
    run("mouse('setpos', 10, 20)");
    int x = -1, y = -1;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // The dummy driver has no global warp: the pointer is placed in the window.
    seam_fake_focus(window->sdl_window, true, true);
    run("mouse('setpos', 10.9, 20)");
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 40);
}

}  // namespace

