// Players and buttons read frame by frame from keys, the pointer and the wheel
// that the test seam stands in for: presses, releases, values, clearing,
// thresholds, focus, the any-key input, and control texts.
#include "input_support.h"

namespace {

using ButtonTest = InputTest;

// What the four button queries answer for one button in one frame.
struct Reads {
    bool held, pressed, released;
    double value;
};

Reads reads(const char* name, int32_t player = 0) {
    return {inp_is_held(name, player), inp_is_pressed(name, player), inp_is_released(name, player),
            inp_get_value(name, player)};
}

// Compares field by field, so a failure names the query that differs as well as the button and the
// row of the caller's table.
void expect_reads(const char* name, const Reads& expected, int frame, int32_t player = 0) {
    const Reads got = reads(name, player);
    EXPECT_EQ(got.held, expected.held) << name << " frame " << frame;
    EXPECT_EQ(got.pressed, expected.pressed) << name << " frame " << frame;
    EXPECT_EQ(got.released, expected.released) << name << " frame " << frame;
    EXPECT_EQ(got.value, expected.value) << name << " frame " << frame;
}

// The button is down while any of its inputs is. Letting go of space in the fourth row gives no
// release because W still holds it; the release shows for one frame, once both are up.
TEST_F(ButtonTest, PressHoldAndReleaseAcrossFrames) {
    inp_define_button("jump", 0, "k:space,k:w");
    const struct {
        bool space, w;
        Reads jump;
    } frames[] = {
        {false, false, {false, false, false, 0}},
        {true, false, {true, true, false, 1}},
        {true, true, {true, false, false, 1}},   // a second input changes nothing
        {false, true, {true, false, false, 1}},
        {false, false, {false, false, true, 0}},
        {false, false, {false, false, false, 0}},
        {true, false, {true, true, false, 1}},
    };
    int n = 0;
    for (const auto& f : frames) {
        // The inputs are set before the frame runs, since that is when the buttons are evaluated.
        key(SDL_SCANCODE_SPACE, f.space);
        key(SDL_SCANCODE_W, f.w);
        frame();
        expect_reads("jump", f.jump, n++);
    }
}

TEST_F(ButtonTest, DefinitionsNormaliseTheirIdsAndKeepTheButtonsState) {
    // Blanks around the pieces are dropped and capitals lowered, as the description further down
    // shows.
    inp_define_button("jump", 0, " K:Space , c:A ");
    const Button* jump = inp_player(0).buttons.find("jump");
    // The fatal forms stop the test here, before a null button or a short binding list is read
    // below.
    ASSERT_NE(jump, nullptr);
    ASSERT_EQ(jump->bindings.size(), 2u);
    EXPECT_EQ(jump->bindings[0], (InputCode{1, 44, 1}));
    EXPECT_EQ(jump->bindings[1], (InputCode{4, 0x08000000, 4}));
    EXPECT_EQ(inp_describe_button("jump", 0), "jump>k:space,c:a");

    // An empty piece warns once and the rest is kept.
    log().clear();
    inp_define_button("jump", 0, "k:space,,k:w");
    EXPECT_EQ(log().text(), " !! Malformed input id '': must be '[k/m/c]:[key/button/[axis:direction]]'.\n");
    EXPECT_EQ(inp_describe_button("jump", 0), "jump>k:space,k:w");

    // Redefining a held button keeps it held until the next frame.
    key(SDL_SCANCODE_SPACE, true);
    frame();
    // Defining does not evaluate: the state carries over, and the next frame looks at X, finds it
    // up and reports a release although space is still down.
    inp_define_button("jump", 0, "k:x");
    EXPECT_TRUE(inp_is_held("jump", 0));
    frame();
    EXPECT_FALSE(inp_is_held("jump", 0));
    EXPECT_TRUE(inp_is_released("jump", 0));

    // All ids malformed: no bindings, never down, no line.
    inp_define_button("broken", 0, "k:nope");
    EXPECT_EQ(inp_describe_button("broken", 0), "");
    EXPECT_EQ(inp_describe_button("missing", 4), "");
    EXPECT_NE(inp_find_player(4), nullptr);  // describing makes the player, not the button
    EXPECT_TRUE(inp_player(4).buttons.empty());
}

// The first query defines the button but answers false, as the new button has not been through a
// frame yet. After the next frame it reads normally and logs nothing more.
TEST_F(ButtonTest, AnUnknownNameThatIsAnIdBecomesAButtonFromTheNextCall) {
    inp_define_button("jump", 0, "k:space");
    key(SDL_SCANCODE_A, true);
    frame();
    log().clear();
    EXPECT_FALSE(inp_is_held("k:a", 0));
    EXPECT_EQ(log().text(),
              " !! Not recognizing button 'k:a', attempting to parse it as input code.\n"
              "  . Added 'k:a' button for player 0.\n");
    frame();
    log().clear();
    EXPECT_TRUE(inp_is_held("k:a", 0));
    EXPECT_EQ(log().text(), "");

    // A name that is no id is an error, which stops a running script.
    start_script();
    run("defbtn('jump', 0, 'k:space')");
    log().clear();
    // Button names keep their case, so 'Jump' does not find 'jump'. It is then tried as an input
    // id, which fails for lack of a device prefix.
    EXPECT_EQ(values("btn('Jump')"), "(error)");
    EXPECT_TRUE(log().has(" !! Not recognizing button 'Jump', attempting to parse it as input code."));
    EXPECT_TRUE(log().has(" !! Malformed input id 'Jump': must be '[k/m/c]:[key/button/[axis:direction]]'."));
    EXPECT_TRUE(log().has("ERR Button Jump for player 0 doesn't exist."));
    EXPECT_FALSE(scr_is_running());
}

TEST_F(ButtonTest, ReadingAMissingPlayerIsAnError) {
    const char* reads_of_player_3[] = {"btn('jump', 3)", "btnp('jump', 3.9)", "btnr('jump', 3)", "btnv('jump', 3)",
                                       "allinputs(3)",   "btnclr('jump', 3)"};
    // Each error stops the script, so every read needs a fresh one, and a cleared log to show that
    // the message is its own.
    for (const char* read : reads_of_player_3) {
        start_script();
        log().clear();
        EXPECT_EQ(values(read), "(error)") << read;
        EXPECT_TRUE(log().has("ERR Player 3 doesn't exist.")) << read;
    }
    // Describing a button makes the player, with no button.
    start_script();
    // With no ids given, defbtn describes instead of defining. That is enough to create player 3,
    // so the allinputs(3) that failed in the loop now answers false.
    EXPECT_EQ(values("defbtn('jump', 3)"), "");
    EXPECT_EQ(values("allinputs(3)"), "false");
    EXPECT_TRUE(scr_is_running());
    // Player numbers truncate toward zero; NaN reads as player 0.
    run("defbtn('n', -1.5, 'k:b') defbtn('z', 0/0, 'k:z')");
    EXPECT_NE(inp_player(-1).buttons.find("n"), nullptr);
    EXPECT_NE(inp_player(0).buttons.find("z"), nullptr);
}

// A clear outlasts the frame: the button reads up for as long as its inputs stay down. Letting
// them go lifts the clear without a release being reported, and the next press counts as usual.
TEST_F(ButtonTest, AClearedButtonReadsReleasedUntilItsInputsAreLetGo) {
    inp_define_button("jump", 0, "k:space");
    const struct {
        bool space, clear;
        Reads jump;
    } frames[] = {
        {true, false, {true, true, false, 1}},
        {true, true, {false, false, false, 0}},  // cleared within the frame
        {true, false, {false, false, false, 0}},
        {false, false, {false, false, false, 0}},  // released: no btnr
        {true, false, {true, true, false, 1}},
    };
    int n = 0;
    for (const auto& f : frames) {
        key(SDL_SCANCODE_SPACE, f.space);
        frame();
        // The clear comes after the frame and before the reads, so the second row checks that it
        // takes effect at once.
        if (f.clear) inp_clear_button("jump", 0);
        expect_reads("jump", f.jump, n++);
    }
    // btnclr() clears every button of every player, the engine's own too.
    inp_define_button("console", -999, "k:space");
    frame();
    EXPECT_TRUE(inp_is_held("console", -999));
    run("btnclr()");
    EXPECT_FALSE(inp_is_held("console", -999));
    EXPECT_FALSE(inp_is_held("jump", 0));
}

TEST_F(ButtonTest, TheDefaultThresholdReachesEveryButton) {
    inp_define_button("a", 0, "k:a");
    inp_define_button("b", 1, "k:b");
    // Without a button name the level becomes the default: it overwrites the buttons that exist,
    // here on two players, and is kept for those defined later, such as 'c' below.
    run("ctrlr('sensibility', 0.2)");
    EXPECT_EQ(inp_player(0).buttons.find("a")->threshold, 0.2);
    EXPECT_EQ(inp_player(1).buttons.find("b")->threshold, 0.2);
    // With a name and a player the level applies to that button and leaves the default alone,
    // which is why the redefinition below goes back to 0.2.
    run("ctrlr('sensibility', 'a', 0, 0.9)");
    EXPECT_EQ(inp_player(0).buttons.find("a")->threshold, 0.9);
    run("ctrlr('sensibility', 'b', 1)");  // three arguments: the level reads as 0
    EXPECT_EQ(inp_player(1).buttons.find("b")->threshold, 0);
    inp_define_button("a", 0, "k:a");  // a redefinition takes the default again
    EXPECT_EQ(inp_player(0).buttons.find("a")->threshold, 0.2);
    inp_define_button("c", 2, "k:c");
    EXPECT_EQ(inp_player(2).buttons.find("c")->threshold, 0.2);
}

// The keyboard is polled for this input if a binding asked for it in the frame before. Only the
// first row lags for that reason; the second key in the fourth row and the release in the last one
// are read in the frame they happen.
TEST_F(ButtonTest, TheAnyKeyInputReadsThePollOfTheFrameBefore) {
    inp_define_button("any", 0, "k:anypress");
    const struct {
        bool a, b;
        Reads any;
    } frames[] = {
        {true, false, {false, false, false, 0}},  // the first evaluation asks for a poll
        {true, false, {true, true, false, 1}},
        {true, false, {true, false, false, 1}},
        {true, true, {true, true, false, 1}},     // a second key down reads as a new press
        {false, true, {true, false, false, 1}},
        {false, false, {false, false, true, 0}},
    };
    int n = 0;
    for (const auto& f : frames) {
        key(SDL_SCANCODE_A, f.a);
        key(SDL_SCANCODE_B, f.b);
        frame();
        expect_reads("any", f.any, n++);
    }
    // Once no binding asks for it, the poll stops and its last result stays.
    inp_define_button("any", 0, "k:x");
    // This frame passes with no key down, so that is the result which stays when the asking stops.
    frame();
    key(SDL_SCANCODE_C, true);
    frame();
    // C went down while nobody asked. The first frame after the return still reads the old result
    // and asks again, and the second one sees C as a new press.
    inp_define_button("any", 0, "k:anypress");
    frame();
    EXPECT_FALSE(inp_is_held("any", 0));
    frame();
    EXPECT_TRUE(inp_is_pressed("any", 0));
}

// Adds a window with a known place and scale, so that desktop positions turn into exact screen
// ones: x is (px - 100) / 2 and y is (py - 50) / 2, both truncated toward zero.
class MouseButtonTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // A 160 x 90 screen at scale 2 in a 320 x 180 window at (100, 50): the
        // screen's pixel (0, 0) is the desktop's (100, 50).
        run("newwin('a', 160, 90, 2)");
        window_ = win_find("a");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use window_
        // without checking it.
        ASSERT_NE(window_, nullptr);
        SDL_SetWindowPosition(window_->sdl_window, 100, 50);
    }
    Window* window_ = nullptr;
};

// A pointer axis counts as down in the frames where it moved, whatever its value. In the second
// row nothing moves: x is released but still reads 10, while dx falls back to 0. In the last row x
// is held with value 0, because it came from 12.
TEST_F(MouseButtonTest, PointerAxesAndButtons) {
    inp_define_button("x", 0, "m:x");
    inp_define_button("y", 0, "m:y");
    inp_define_button("dx", 0, "m:dx");
    inp_define_button("dy", 0, "m:dy");
    // The mask holds button n in bit n - 1, so 1 is the left button and 16 the fifth. Swapping one
    // for the other between the second and third rows leaves click held, with no new press.
    inp_define_button("click", 0, "m:lb,m:xb2");
    const struct {
        int32_t px, py;
        uint32_t mask;
        Reads x, dx, dy, click;
    } frames[] = {
        {121, 91, 0, {true, true, false, 10}, {true, true, false, 10}, {true, true, false, 20}, {false, false, false, 0}},
        {121, 91, 1, {false, false, true, 10}, {false, false, true, 0}, {false, false, true, 0}, {true, true, false, 1}},
        {125, 91, 16, {true, true, false, 12}, {true, true, false, 2}, {false, false, false, 0}, {true, false, false, 1}},
        {99, 45, 0, {true, false, false, 0}, {true, false, false, -12}, {true, true, false, -22},
         {false, false, true, 0}},  // -0.5 truncates to 0; -2.5 to -2
    };
    int n = 0;
    for (const auto& f : frames) {
        seam_fake_mouse(f.px, f.py, f.mask);
        frame();
        expect_reads("x", f.x, n);
        expect_reads("dx", f.dx, n);
        expect_reads("dy", f.dy, n);
        expect_reads("click", f.click, n++);
    }
    // (45 - 50) / 2 is -2.5, which truncates to -2; the last dy is the step from 20 to there, -22.
    EXPECT_EQ(inp_get_value("y", 0), -2);
}

TEST_F(MouseButtonTest, MouseButtonCodesOutsideOneTo32ReadReleased) {
    // A plain decimal number is accepted as an id too. The device sits from bit 28 up, and even
    // 100000 fits below it, so each code here still names the mouse.
    const int32_t mouse = 3 << 28;
    inp_define_button("b32", 0, std::to_string(mouse + 32));
    inp_define_button("b33", 0, std::to_string(mouse + 33));
    inp_define_button("b0", 0, std::to_string(mouse + 0));
    inp_define_button("b300", 0, std::to_string(mouse + 300));
    inp_define_button("b100000", 0, std::to_string(mouse + 100000));
    // With all 32 buttons down, a button that reads up can only do so because its number is out of
    // range.
    seam_fake_mouse(0, 0, 0xFFFFFFFF);
    frame();
    EXPECT_TRUE(inp_is_held("b32", 0));
    EXPECT_FALSE(inp_is_held("b33", 0));
    EXPECT_FALSE(inp_is_held("b0", 0));
    EXPECT_FALSE(inp_is_held("b300", 0));
    EXPECT_FALSE(inp_is_held("b100000", 0));
}

// Queues a wheel event for the next frame. The event starts zeroed, which leaves its direction at
// SDL's normal one, and SDL copies it into the queue, so a local is enough.
void push_wheel(int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    SDL_PushEvent(&event);
}

// The later event replaces the earlier one rather than adding to it: -5 then -3 reads as 3, not 8.
// Negative y is up and positive y is down, and each direction reports a positive amount.
TEST_F(MouseButtonTest, TheWheelReadsTheLastEventOfTheFrame) {
    inp_define_button("up", 0, "m:scroll:up");
    inp_define_button("down", 0, "m:scrolldown");
    inp_define_button("left", 0, "m:scroll:left");
    inp_define_button("right", 0, "m:scrollright");
    push_wheel(0, -5);
    push_wheel(2, -3);
    frame();
    EXPECT_EQ(inp_get_value("up", 0), 3);
    EXPECT_FALSE(inp_is_held("down", 0));
    EXPECT_EQ(inp_get_value("right", 0), 2);
    EXPECT_FALSE(inp_is_held("left", 0));
    push_wheel(-1, 4);
    frame();
    EXPECT_EQ(inp_get_value("down", 0), 4);
    EXPECT_EQ(inp_get_value("left", 0), 1);
    EXPECT_TRUE(inp_is_released("up", 0));
    // No event was queued for this frame, so the wheel drops back to rest instead of keeping its
    // last value.
    frame();
    EXPECT_FALSE(inp_is_held("down", 0));
}

TEST_F(MouseButtonTest, AnUnfocusedPlayerReadsOnlyPointerAxes) {
    inp_define_button("jump", 0, "k:space,m:lb");
    inp_define_button("x", 0, "m:x");
    key(SDL_SCANCODE_SPACE, true);
    seam_fake_mouse(110, 50, 1);
    frame();
    EXPECT_TRUE(inp_is_pressed("jump", 0));
    // Sets up the check further down: the clear has to survive the loss of focus, since space and
    // the left button are never let go in between.
    inp_clear_button("jump", 0);
    seam_fake_focus(window_->sdl_window, false, true);
    frame();
    EXPECT_FALSE(inp_is_held("jump", 0));
    seam_fake_mouse(130, 50, 1);
    frame();
    // (130 - 100) / 2: the pointer is followed without keyboard focus, and the move from 5 counts
    // as down.
    EXPECT_EQ(inp_get_value("x", 0), 15);
    EXPECT_TRUE(inp_is_held("x", 0));
    // Still cleared when focus returns while the inputs are held.
    seam_fake_focus(window_->sdl_window, true, true);
    frame();
    EXPECT_FALSE(inp_is_held("jump", 0));
    // allinputs reads everything whatever the focus.
    key(SDL_SCANCODE_SPACE, false);
    seam_fake_mouse(130, 50, 0);
    frame();
    seam_fake_focus(window_->sdl_window, false, false);
    run("allinputs(0, true)");
    // Without a player number the call asks about player 0.
    EXPECT_EQ(values("allinputs()"), "true");
    key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_TRUE(inp_is_pressed("jump", 0));
    // An explicit nil switches the setting off, unlike a missing second argument, which only reads
    // it.
    run("allinputs(0, nil)");
    EXPECT_EQ(values("allinputs(0)"), "false");
}

TEST_F(MouseButtonTest, UntrackedRecordsKeepTheirPositionAndReadNoButtons) {
    inp_define_button("x", 0, "m:x");
    inp_define_button("click", 0, "m:lb");
    seam_fake_mouse(120, 60, 1);
    frame();
    EXPECT_EQ(inp_get_value("x", 0), 10);
    seam_fake_focus(window_->sdl_window, true, false);  // the pointer left the window
    seam_fake_mouse(140, 60, 1);
    frame();
    // The pointer is at 140, which would read 20; the old 10 shows that the position is frozen,
    // and the click is ignored although the button is down.
    EXPECT_EQ(inp_get_value("x", 0), 10);
    EXPECT_FALSE(inp_is_held("click", 0));
    // Global mode follows the pointer outside the window, so the same pointer state now gives both
    // the position and the button.
    run("mouse('global', true)");
    EXPECT_EQ(values("mouse('global')"), "true");
    frame();
    EXPECT_EQ(inp_get_value("x", 0), 20);
    EXPECT_TRUE(inp_is_held("click", 0));
}

TEST_F(MouseButtonTest, AScaleOfZeroOrLessKeepsThePosition) {
    inp_define_button("x", 0, "m:x");
    seam_fake_mouse(120, 60, 0);
    frame();
    EXPECT_EQ(inp_get_value("x", 0), 10);
    // 0/0 is NaN, which compares false with everything, so a plain test for zero or less would let
    // it through.
    for (const char* scale : {"-2", "0/0"}) {
        run(std::string("winspec('smode', 'fixed', ") + scale + ", " + scale + ")");
        seam_fake_mouse(150, 60, 0);
        frame();
        // At the original scale of 2 the pointer at 150 would read 25.
        EXPECT_EQ(inp_get_value("x", 0), 10) << scale;
    }
}

// A player without a window takes the current one when a frame runs, not when its button is
// defined, and then keeps it: making 'c' current does not move player 1 away from 'b'.
TEST_F(MouseButtonTest, PlayersTakeTheCurrentWindowWhenTheyHaveNone) {
    run("delwin('a')");
    inp_define_button("x", 1, "m:x");
    EXPECT_EQ(inp_player(1).window, nullptr);
    frame();
    // With no window at all the axis has nothing to be measured against and reads 0.
    EXPECT_EQ(inp_get_value("x", 1), 0);
    run("newwin('b', 100, 100, 1)");
    Window* b = win_find("b");
    frame();
    EXPECT_EQ(inp_player(1).window, b);
    run("newwin('c', 100, 100, 1)");
    frame();
    EXPECT_EQ(inp_player(1).window, b);
    // mouse('window', p) gives a player the current one; a deleted window is forgotten.
    run("mouse('window', 1)");
    EXPECT_EQ(inp_player(1).window, win_find("c"));
    // window('b') makes 'b' current again, and mouse('window') without a number hands it to player
    // 0.
    run("window('b') mouse('window')");
    EXPECT_EQ(inp_player(0).window, b);
    run("delwin('b')");
    // No frame runs in between: deleting the window clears the player's pointer at once.
    EXPECT_EQ(inp_player(0).window, nullptr);
}

using ControlTextTest = InputTest;

// Blanks vanish even inside a name, so "my button" becomes "mybutton". Names keep their case while
// ids are lowered, and comment lines are skipped.
TEST_F(ControlTextTest, TextsDefineButtonsAndReadBack) {
    const struct {
        const char* text;
        const char* listing;
        // Counts the lines that define a button, even one left without bindings: "bad" is counted
        // but missing from the listing, which shows buttons with bindings.
        int count;
    } cases[] = {
        {"jump > k:space, c:a\nfire>k:x", "jump>k:space,c:a\nfire>k:x", 2},
        {"jump>k:space,c:a\nfire>k:x\n", "jump>k:space,c:a\nfire>k:x", 2},
        {"jump>k:space,c:a\r\nfire>k:x\r\n", "jump>k:space,c:a\nfire>k:x", 2},
        {"# comment\njump>k:space\n", "jump>k:space", 1},
        {"Jump>K:SPACE\nmy button>k:a", "Jump>k:space\nmybutton>k:a", 2},
        {"bad>k:nope\nok>m:lb", "ok>m:lb", 2},
        {"two>k:a>k:b", "", 1},  // the second ">" makes the id malformed
        {"", "", 0},
    };
    for (const auto& c : cases) {
        // Players from the case before would otherwise still show their buttons in the listings,
        // player 7's included.
        inp_clear_players();
        log().clear();
        inp_define_controls(c.text, 1);
        EXPECT_TRUE(log().has("  . Defined " + std::to_string(c.count) + " buttons for player 1.")) << c.text;
        EXPECT_EQ(inp_describe_controls(1), c.listing) << c.text;
        // The listing defines the same buttons again, for any player.
        inp_define_controls(inp_describe_controls(1), 7);
        EXPECT_EQ(inp_describe_controls(7), c.listing) << c.text;
    }
    inp_clear_players();
    // Defining from an empty text does not create the player, whereas describing one does, so the
    // order of these checks matters.
    inp_define_controls("", 2);
    EXPECT_EQ(inp_find_player(2), nullptr);
    EXPECT_EQ(inp_describe_controls(2), "");
    EXPECT_NE(inp_find_player(2), nullptr);
}

TEST_F(ControlTextTest, ScriptFormsOfControlsAndDefbtn) {
    // The doubled backslash leaves \n for the script's own string to turn into a line break.
    run("controls('jump>k:space\\nfire>k:x')");
    EXPECT_EQ(inp_describe_controls(0), "jump>k:space\nfire>k:x");
    run("controls('fire>m:rb', 2)");
    // A number as the first argument asks for that player's listing, where a text defines buttons;
    // with no argument the listing is player 0's.
    EXPECT_EQ(values("controls(2)"), "fire>m:rb");
    EXPECT_EQ(values("controls()"), "jump>k:space\nfire>k:x");
    EXPECT_EQ(values("defbtn('fire')"), "fire>k:x");
    EXPECT_EQ(values("defbtn('fire', 2)"), "fire>m:rb");
    // The colons inside an id are part of it, and both ids read back exactly as written. The new
    // definition replaces the m:rb binding instead of adding to it.
    run("defbtn('fire', 2, 'c:dpad:up,c:hat:1')");
    EXPECT_EQ(values("defbtn('fire', 2)"), "fire>c:dpad:up,c:hat:1");
}

}  // namespace
