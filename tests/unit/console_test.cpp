// The developer console: its start (window, State, chunk, remembered
// geometry), keys with their repeat, line editing, history, paste, running
// entered lines, focus, and shut-down.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "console_support.h"
#include "talvo/core/app.h"
#include "talvo/files/project.h"
#include "talvo/gfx/font.h"
#include "talvo/input/input.h"

namespace {

// The test walks through what con_start() leaves behind: the window, the State in slot 1, the
// memory chunk, the button table and the logo. start() has already asserted is_active, but an
// ASSERT inside a helper returns only from that helper, so the window is checked again here before
// it is dereferenced.
TEST_F(ConsoleTest, StartOpensItsOwnWindowStateAndChunk) {
    start();
    const Console& c = con_get();
    Window* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(c.console_window, w);
    EXPECT_EQ(w->system, 1);
    EXPECT_EQ(screen_w(), 192);
    EXPECT_EQ(screen_h(), 384);
    EXPECT_EQ(w->scale_x, 2);
    EXPECT_EQ(w->window_mode, 1);  // resize
    EXPECT_EQ(w->screen_mode, 5);  // resize
    EXPECT_STREQ(SDL_GetWindowTitle(w->sdl_window), "TALVO");
    EXPECT_EQ(w->on_close, con_on_close);
    // A State of its own, a copy of the program's, which stays current.
    EXPECT_EQ(c.state_slot, 1);
    EXPECT_EQ(state_slot(1).window, w);
    EXPECT_EQ(state_slot(1).chunk, chk_find("__talvo_console"));
    EXPECT_EQ(state_slot(1).font, fnt_default());
    EXPECT_EQ(g_state, &state_slot(0));
    EXPECT_EQ(state_slot(0).window, nullptr);
    // Its screen is the start of its chunk.
    EXPECT_EQ(w->screen->chunk_name, "__talvo_console");
    EXPECT_EQ(w->screen->address, 0);
    // The keys are buttons of player -999, read whatever window has the focus.
    const std::pair<const char*, const char*> keys[] = {
        {"backspace", "k:backspace"}, {"up", "k:up"},       {"down", "k:down"},
        {"left", "k:left"},           {"right", "k:right"}, {"erase", "k:delete"},
        {"enter", "k:return"},        {"v", "k:v"},         {"r", "k:r"},
        {"escape", "k:escape"}};
    // This iterator walks key_held_time in step with the table above, so the test fixes the number
    // and the order of the timers as well as their names. Shift and ctrl are checked apart because
    // they have no timer.
    auto timer = c.key_held_time.begin();
    for (const auto& [name, ids] : keys) {
        EXPECT_EQ(inp_describe_button(name, kPlayer), std::string(name) + ">" + ids);
        // Stops before an end iterator is dereferenced when there are fewer timers than keys.
        ASSERT_NE(timer, c.key_held_time.end());
        EXPECT_EQ(timer->first, name);
        ++timer;
    }
    EXPECT_EQ(timer, c.key_held_time.end());
    EXPECT_EQ(inp_describe_button("shift", kPlayer), "shift>k:lshift,k:rshift");
    EXPECT_EQ(inp_describe_button("ctrl", kPlayer), "ctrl>k:lctrl,k:rctrl");
    EXPECT_TRUE(inp_get_allinputs(kPlayer));
    // The logo lies at (2, 4), 91 x 19 pixels of the indices 0, 28 and 33.
    std::set<uint8_t> logo;
    // The scan ends at row 28, where the banner text begins. Inside the logo's rectangle, x 2 to
    // 92 and y 4 to 22, the indices are collected; outside it each pixel must be 0.
    for (int32_t y = 0; y < 28; ++y)
        for (int32_t x = 0; x < screen_w(); ++x)
            if (y >= 4 && y < 23 && x >= 2 && x < 93)
                logo.insert(pixel(x, y));
            else
                ASSERT_EQ(pixel(x, y), 0) << x << ", " << y;
    // Comparing whole sets demands that all three indices occur, besides ruling out others.
    EXPECT_EQ(logo, (std::set<uint8_t>{0, 28, 33}));
    EXPECT_TRUE(log().has("  . Created new memory chunk '__talvo_console'."));
    // A system window: the reset before a run keeps it.
    gfx_reset();
    EXPECT_EQ(window(), w);
}

// Positions follow from the 1024 x 768 display. A window without a full remembered position is
// centred: 500 x 300 gives x = (1024 - 500) / 2 = 262 and y = (768 - 300) / 2 = 234. The default
// size 384 x 768 gives 320 and 0.
struct GeometryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;
    int x, y, w, h;  // the window; the dummy driver centres one without a position
};

TEST_F(ConsoleTest, TheWindowTakesItsRememberedGeometry) {
    const GeometryCase cases[] = {
        {"nothing remembered", {}, 320, 0, 384, 768},
        {"a size without a position", {{"w", "500"}, {"h", "300"}}, 262, 234, 500, 300},
        {"off every display: display 0", {{"x", "-5000"}, {"y", "100"}, {"w", "768"}, {"h", "384"}}, 0, 100, 768, 384},
        {"larger than the display", {{"x", "10"}, {"y", "10"}, {"w", "2000"}, {"h", "1000"}}, 0, 0, 1024, 768},
        {"wholly inside", {{"x", "100"}, {"y", "50"}, {"w", "400"}, {"h", "300"}}, 100, 50, 400, 300},
        {"a size that is no number", {{"w", "12x"}, {"h", "300"}}, 320, 0, 384, 768},
        {"a size too small for one screen pixel", {{"w", "1"}, {"h", "300"}}, 320, 0, 384, 768},
        {"a position without y", {{"x", "100"}, {"w", "400"}, {"h", "300"}}, 312, 234, 400, 300},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // start() writes just the keys a case names, so without this a width or position from the
        // case before would still be remembered.
        dat_clear("memory");
        start(c.stored);
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window()->sdl_window, &x, &y);
        SDL_GetWindowSize(window()->sdl_window, &w, &h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // The console is drawn at scale 2, so its screen has half the window's width and height:
        // 500 x 300 becomes 250 x 150.
        EXPECT_EQ(screen_w(), c.w / 2);
        EXPECT_EQ(screen_h(), c.h / 2);
        con_shutdown();
        // The slot outlives the console; the next start needs one.
        state_free(con_get().state_slot);
    }
}

// con_place() gets the displays as a list, so this needs neither a window nor the fixture. The
// overlap is an area: {1700, 500, 400, 800} covers 220 x 580 = 127600 of the first display and 180
// x 524 = 94320 of the second. It goes to the first and is pushed back inside: x = 1920 - 400 =
// 1520, y = 1080 - 800 = 280.
TEST(ConsolePlacement, AWindowOffItsDisplaysMovesToTheOneItOverlapsMost) {
    const std::vector<ConsoleRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* name;
        ConsoleRect window, placed;
    } cases[] = {
        {"wholly on the second display", {2000, 100, 400, 800}, {2000, 100, 400, 800}},
        {"mostly on the second display", {1800, 100, 400, 800}, {1920, 100, 400, 800}},
        {"mostly on the first display", {1700, 500, 400, 800}, {1520, 280, 400, 800}},
        {"equal overlaps: the earlier display", {1720, 100, 400, 800}, {1520, 100, 400, 800}},
        {"on none: display 0", {-5000, 100, 768, 384}, {0, 100, 768, 384}},
        {"larger than the display it overlaps", {2000, -50, 2000, 2000}, {1920, 0, 1280, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConsoleRect placed = con_place(c.window, two);
        EXPECT_EQ(placed.x, c.placed.x);
        EXPECT_EQ(placed.y, c.placed.y);
        EXPECT_EQ(placed.w, c.placed.w);
        EXPECT_EQ(placed.h, c.placed.h);
    }
    // With no displays to choose from, the window keeps the x it asked for.
    const ConsoleRect alone = con_place({-5000, 100, 768, 384}, {});
    EXPECT_EQ(alone.x, -5000);
}

TEST_F(ConsoleTest, OnlyItsOwnWindowsGeometryIsRemembered) {
    start();
    start_script();
    run("calls = '' function _window_resize(name) calls = calls .. name .. ';' end");
    // The record is emptied after newwin, so that it holds only what the events below cause.
    run("newwin('game', 100, 50, 2, 'resize', 'resize') calls = ''");
    push_window_event(id_of(window()), SDL_WINDOWEVENT_RESIZED, 500, 300);
    push_window_event(id_of(window()), SDL_WINDOWEVENT_MOVED, 40, 60);
    push_window_event(id_of(win_find("game")), SDL_WINDOWEVENT_RESIZED, 300, 200);
    push_window_event(id_of(win_find("game")), SDL_WINDOWEVENT_MOVED, 7, 8);
    inp_pump();
    // The console's resize calls no hook; its screen follows the window.
    EXPECT_EQ(values("calls"), "game;");
    EXPECT_EQ(screen_w(), 250);
    EXPECT_EQ(screen_h(), 150);
    // Saved with the last block of each pair.
    dat_close("memory");
    // Reading after a close and a reopen shows that the values reached the file. They are window
    // sizes, not screen pixels: 500 is kept while the screen is 250 wide.
    dat_open(root() + "memory", "memory");
    EXPECT_EQ(dat_get("memory", "w"), "500");
    EXPECT_EQ(dat_get("memory", "h"), "300");
    EXPECT_EQ(dat_get("memory", "x"), "40");
    EXPECT_EQ(dat_get("memory", "y"), "60");
}

// One step of an editing case. An empty member is skipped; if both were given, the text would go
// in before the keys act.
struct EditStep {
    std::string typed;           // text input, or
    std::set<std::string> keys;  // keys down for a frame
};
// The steps run on an empty line; line and cursor are what must stand afterwards, with the cursor
// counted in bytes from the start.
struct EditCase {
    const char* name;
    std::vector<EditStep> steps;
    std::string line;
    uint32_t cursor;
};

TEST_F(ConsoleTest, LineEditing) {
    // In the first case "hello" leaves the cursor at 5, two lefts bring it to 3, and XY goes in
    // there, leaving it at 5. Left and backspace in one frame turn "abc" into "ac" because left
    // acts first; the other order would give "ab". In the last case backspace takes one byte of a
    // two-byte character and leaves the other.
    const EditCase cases[] = {
        {"text goes in at the cursor", {{"hello", {}}, {"", {"left"}}, {"", {"left"}}, {"XY", {}}}, "helXYlo", 5},
        {"left stops at the start", {{"ab", {}}, {"", {"left"}}, {"", {"left"}}, {"", {"left"}}, {"X", {}}}, "Xab", 1},
        {"right stops at the end",
         {{"ab", {}}, {"", {"ctrl", "left"}}, {"", {"right"}}, {"", {"right"}}, {"", {"right"}}, {"X", {}}},
         "abX",
         3},
        {"ctrl moves to either end",
         {{"hello", {}}, {"", {"ctrl", "left"}}, {"<", {}}, {"", {"ctrl", "right"}}, {">", {}}},
         "<hello>",
         7},
        {"backspace removes the byte before", {{"hello", {}}, {"", {"left"}}, {"", {"backspace"}}}, "helo", 3},
        {"ctrl+backspace removes all before",
         {{"hello", {}}, {"", {"left"}}, {"", {"left"}}, {"", {"ctrl", "backspace"}}},
         "lo",
         0},
        {"backspace at the start does nothing", {{"ab", {}}, {"", {"ctrl", "left"}}, {"", {"backspace"}}}, "ab", 0},
        {"delete removes the byte at the cursor", {{"hello", {}}, {"", {"ctrl", "left"}}, {"", {"erase"}}}, "ello", 0},
        {"ctrl+delete cuts the line",
         {{"hello", {}}, {"", {"left"}}, {"", {"left"}}, {"", {"ctrl", "erase"}}},
         "hel",
         3},
        {"delete at the end does nothing", {{"ab", {}}, {"", {"erase"}}}, "ab", 2},
        {"shift+enter puts in a newline", {{"ab", {}}, {"", {"left"}}, {"", {"shift", "enter"}}}, "a\nb", 2},
        {"ctrl+v pastes at the cursor", {{"ab", {}}, {"", {"left"}}, {"", {"ctrl", "v"}}}, "aPASTEb", 6},
        {"v alone is only text", {{"ab", {}}, {"", {"v"}}}, "ab", 2},
        {"keys of one frame act in order", {{"abc", {}}, {"", {"left", "backspace"}}}, "ac", 1},
        {"UTF-8 is kept as bytes", {{"\xC3\xA9", {}}, {"", {"backspace"}}}, "\xC3", 1},
    };
    app_set_clipboard("PASTE");
    start();
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One console serves every case, so the last line has to go first. Ctrl+backspace removes
        // just what lies before the cursor, hence the move to the end before it.
        tap({"ctrl", "right"});
        tap({"ctrl", "backspace"});
        ASSERT_EQ(con_get().input_line, "");
        for (const EditStep& step : c.steps) {
            if (!step.typed.empty()) con_text_input(step.typed);
            // tap() releases the keys again, so that the next step counts as a new press and not
            // as a held key.
            if (!step.keys.empty()) tap(step.keys);
        }
        EXPECT_EQ(con_get().input_line, c.line);
        EXPECT_EQ(con_get().input_cursor, c.cursor);
    }
    // Nothing was entered.
    EXPECT_TRUE(con_get().history.empty());
}

TEST_F(ConsoleTest, WithoutFocusOnlyCtrlRActs) {
    start();
    con_text_input("ab");
    give_focus(false);
    EXPECT_FALSE(con_has_focus());
    con_text_input("cd");
    tap({"left"});
    tap({"backspace"});
    tap({"enter"});
    EXPECT_EQ(con_get().input_line, "ab");
    EXPECT_EQ(con_get().input_cursor, 2u);
    EXPECT_TRUE(con_get().history.empty());
    // Ctrl+R comes before the focus test.
    tap({"ctrl", "r"});
    // No project is loaded in this test, so this error is the sign that Ctrl+R did reach the run
    // command.
    EXPECT_TRUE(log().has("ERR Can't run: nothing is loaded."));
}

TEST_F(ConsoleTest, TypedTextArrivesThroughTheEventPump) {
    start();
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = id_of(window());
    std::snprintf(event.text.text, sizeof event.text.text, "%s", "h\xC3\xA9");
    SDL_PushEvent(&event);
    inp_pump();
    EXPECT_EQ(con_get().input_line, "h\xC3\xA9");
    // The cursor counts bytes: one for the h and two for the accented letter.
    EXPECT_EQ(con_get().input_cursor, 3u);
}

TEST_F(ConsoleTest, HeldKeysRepeatAfterHalfASecond) {
    start();
    // The line is longer than the number of moves below, so the cursor cannot stop at the start
    // and hide a repeat: 11 moves take it from 40 to 29.
    con_text_input(std::string(40, 'x'));
    // Frames last 0.033 s: a held key acts on the press, then from 0.5 s on
    // whenever the time since the delay, modulo 0.05 s, is below the frame's.
    const std::set<int> acting = {1, 16, 17, 19, 20, 22, 23, 25, 26, 28, 29};
    uint32_t cursor = 40;
    // After frame f the key has been held for f * 0.033 s. Frame 15 gives 0.495, still inside the
    // delay. Frame 16 gives 0.528, 0.028 past it and below 0.033, so it acts. Frame 18 gives
    // 0.594, and 0.094 modulo 0.05 is 0.044, so it does not.
    for (int f = 1; f <= 30; ++f) {
        frame({"left"});
        if (acting.count(f)) --cursor;
        EXPECT_EQ(con_get().input_cursor, cursor) << "frame " << f;
    }
    // Released, the timer starts again.
    frame();
    EXPECT_EQ(*con_get().key_held_time.find("left"), 0);
    frame({"left"});
    frame({"left"});
    // Two frames are 0.066 s, well inside the delay, so only the new press has moved the cursor.
    EXPECT_EQ(con_get().input_cursor, cursor - 1);
    // Ctrl+R acts on the press only.
    frame();
    // The same 30 frames in which a held left key acted 11 times.
    for (int f = 0; f < 30; ++f) frame({"ctrl", "r"});
    const std::string text = log().text();
    size_t runs = 0;
    for (size_t at = text.find("Can't run"); at != std::string::npos; at = text.find("Can't run", at + 1)) ++runs;
    EXPECT_EQ(runs, 1u);
}

// Entering the newest line again does not store it, so three entries leave two. The index 2 is one
// past the newest and stands for the empty line below the history; up stops at the oldest line and
// down stops at that empty one.
TEST_F(ConsoleTest, HistoryRecallsEnteredLines) {
    start();
    enter("one");
    enter("two");
    enter("two");
    EXPECT_EQ(con_get().history, (std::deque<std::string>{"one", "two"}));
    EXPECT_EQ(con_get().history_index, 2u);
    const std::pair<const char*, const char*> steps[] = {
        {"up", "two"}, {"up", "one"}, {"up", "one"}, {"down", "two"}, {"down", ""}, {"down", ""}, {"up", "two"},
    };
    for (const auto& [key, line] : steps) {
        tap({key});
        EXPECT_EQ(con_get().input_line, line) << key;
        EXPECT_EQ(con_get().input_cursor, std::string(line).size());
    }
    // An empty line is stored; entering a recalled line stores it again unless it is the newest.
    tap({"down"});
    // This stores "" as the newest line. Two ups then recall "" and "two", and entering "two"
    // stores it again because the newest is "". The last up and enter find "two" already newest
    // and add nothing.
    tap({"enter"});
    tap({"up"});
    tap({"up"});
    tap({"enter"});
    tap({"up"});
    tap({"enter"});
    EXPECT_EQ(con_get().history, (std::deque<std::string>{"one", "two", "", "two"}));
}

// Each line's global calls, recorded by the function rec and its library hook.
class ConsoleLineTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        start();
        // Each argument is put in brackets, so that an empty argument, "[]", can be told from no
        // argument. The function in _librec leaves its own mark, which shows when the hook runs
        // and that it comes after rec.
        run(R"lua(
            calls = ''
            function rec(...)
                local words = {...}
                calls = calls .. 'rec('
                for i = 1, #words do calls = calls .. '[' .. words[i] .. ']' end
                calls = calls .. ');'
            end
            _librec = { function() calls = calls .. 'lib;' end }
        )lua");
    }
};

TEST_F(ConsoleLineTest, EnteredLinesRunAsCommandsOrLua) {
    // A line that starts with the name of a global function is a command, and the rest is split
    // into string arguments at blanks and newlines. Several blanks before an argument count as
    // one, but a blank at the end adds an empty argument. A leading blank prevents the command.
    // The library hook follows only the bare name: rec with arguments and the Lua call rec(1) do
    // not reach it.
    const std::pair<const char*, const char*> cases[] = {
        {"rec", "rec();lib;"},
        {"rec game.lua", "rec([game.lua]);"},
        {"rec  game.lua", "rec([game.lua]);"},
        {"rec game.lua ", "rec([game.lua][]);"},
        {"rec a\nb", "rec([a][b]);"},
        {"rec ../levels levels\\main.lua", "rec([../levels][levels\\main.lua]);"},
        {" rec", ""},
        {"nosuch a b", ""},
        {"", ""},
        {"rec(1)", "rec([1]);"},
        {"calls = 'lua'", "lua"},
        {"rec\tx", ""},  // a tab is no separator: Lua, and a syntax error
    };
    for (const auto& [line, calls] : cases) {
        SCOPED_TRACE(line);
        // The record is cleared through run() and not through the console, so that clearing it is
        // not itself an entered line.
        run("calls = ''");
        enter(line);
        EXPECT_EQ(values("calls"), calls);
    }
    // A colon makes a Lua line; its syntax error is reported and the console goes on.
    log().clear();
    enter("rec C:/main.lua");
    EXPECT_NE(log().text().find("ERR "), std::string::npos);
    // A good line after the failed one shows that the console still takes commands. The record was
    // last cleared before the final case of the table, which called nothing.
    enter("rec");
    EXPECT_EQ(values("calls"), "rec();lib;");
}

TEST_F(ConsoleLineTest, EnteredLinesAreEchoedWithThePrompt) {
    const int32_t y0 = text_y();
    // The line is one word, so it is cut after 29 bytes and 6 go to a second piece: two lines of
    // 12 rows, 24 in all. Its failure as Lua adds no line to the console.
    enter(std::string(35, 'a'));
    // 29 bytes fit at x = 13; only the first piece has the prompt.
    EXPECT_EQ(text_y(), y0 + 24);
    EXPECT_EQ(differs(y0, y0 + 24, {{1, y0, "> "}, {13, y0, std::string(29, 'a')}, {13, y0 + 12, std::string(6, 'a')}}),
              "");
    // What the line prints follows its echo.
    enter("print(1)");
    EXPECT_EQ(differs(y0 + 24, y0 + 48, {{1, y0 + 24, "> "}, {13, y0 + 24, "print(1)"}, {2, y0 + 36, "1"}}), "");
    enter("help");
    // Only the first line of the help text is compared; the rows below it are left open.
    EXPECT_EQ(differs(y0 + 48, y0 + 72, {{1, y0 + 48, "> "}, {13, y0 + 48, "help"}, {2, y0 + 60, "Commands:"}}), "");
}

TEST_F(ConsoleTest, TheInputLineShowsABlinkingCursorOnEveryPieceItTouches) {
    start();
    // 29 bytes fill the first piece: the cursor after them shows at its end
    // and at the start of the next.
    con_text_input(std::string(29, 'a') + "b");
    // The cursor moves from 30 to 29, exactly the boundary between the two pieces.
    tap({"left"});
    const int32_t y = text_y();
    const std::vector<Text> texts = {{1, y, "> "}, {13, y, std::string(29, 'a')}, {13, y + 12, "b"}};
    bool seen[2] = {false, false};
    // The blink follows the running clock, so the loop draws frames until it has met both phases.
    // The limit of 200 tries keeps it from running for ever if one phase does not come.
    for (int tries = 0; tries < 200 && !(seen[0] && seen[1]); ++tries) {
        const double t0 = time_now();
        frame();
        const double t1 = time_now();
        // When a quarter of a second ends during the frame, it is unknown which phase the console
        // drew, so that frame is not judged.
        if (std::floor(4 * t0) != std::floor(4 * t1)) continue;
        // The cursor shows in the odd quarters of a second: at 1.30 s, 4 * t is 5.2 and floors to
        // 5, shown; at 1.10 s it floors to 4, hidden.
        const bool shown = static_cast<int64_t>(std::floor(4 * t0)) % 2 != 0;
        seen[shown] = true;
        const std::vector<Box> boxes =
            shown ? std::vector<Box>{{186, y, 192, y + 12}, {12, y + 12, 18, y + 24}} : std::vector<Box>{};
        // Box corners are inclusive, so the lower cursor reaches row y + 24 and the comparison has
        // to run to y + 25. With 6 pixels a character, the first piece ends at 13 + 29 * 6 = 187,
        // and the upper cursor starts one pixel before that.
        EXPECT_EQ(differs(y, y + 25, texts, 33, 0, boxes), "") << (shown ? "shown" : "hidden");
        SDL_Delay(20);
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // The input line is drawn below the permanent text without moving the place where that goes
    // on.
    EXPECT_EQ(text_y(), y);
}

TEST_F(ConsoleTest, CtrlRRunsFromAnyWindowAndEscapeStopsFromTheConsole) {
    std::string bytes, error;
    // The project is built and loaded in memory, with a main file whose log line proves that the
    // run took place.
    ASSERT_TRUE(prj_write({"T", "D", "game.lua"}, {{"game.lua", "log('main ran')"}}, "p", &bytes, &error));
    ASSERT_TRUE(prj_load_bytes(bytes, "data.tvo", &error)) << error;
    scr_set_main("game.lua");
    start();
    give_focus(false);
    tap({"ctrl", "r"});
    EXPECT_TRUE(log().has("  . main ran"));
    EXPECT_TRUE(scr_is_running());
    EXPECT_NE(window(), nullptr);
    // Escape needs the console's focus.
    tap({"escape"});
    EXPECT_TRUE(scr_is_running());
    give_focus(true);
    const int32_t y0 = text_y();
    tap({"escape"});
    EXPECT_FALSE(scr_is_running());
    EXPECT_TRUE(inp_is_quitting());
    EXPECT_EQ(differs(y0, y0 + 12, {{2, y0, "Stopped."}}), "");
    EXPECT_EQ(g_state, &state_slot(0));
    // The project and the main file belong to this test alone; ConsoleTest::TearDown() does not
    // undo them.
    prj_unload();
    scr_set_main("");
}

// The newest frame the dummy driver saved for a window, as 0xRRGGBB pixels.
std::vector<uint32_t> last_saved_frame(const std::string& folder, uint32_t id, int* w, int* h) {
    std::string newest;
    // The dash keeps window 1 from matching the files of window 10.
    const std::string prefix = "SDL_window" + std::to_string(id) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Comparing names as text finds the newest because the dummy driver pads its frame number
        // with zeros.
        if (name.rfind(prefix, 0) == 0 && name > newest) newest = name;
    }
    std::vector<uint32_t> pixels;
    SDL_Surface* loaded = newest.empty() ? nullptr : SDL_LoadBMP((folder + newest).c_str());
    // With no picture, w and h stay as the caller set them. The caller starts them at 0, so its
    // size checks fail before it indexes the empty vector.
    if (!loaded) return pixels;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    *w = rgb->w;
    *h = rgb->h;
    for (int y = 0; y < rgb->h; ++y) {
        // The pitch is in bytes and may be more than four times the width, so the row is found by
        // bytes before the cast.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch);
        for (int x = 0; x < rgb->w; ++x) pixels.push_back(row[x] & 0xFFFFFF);
    }
    SDL_FreeSurface(rgb);
    return pixels;
}

TEST_F(ConsoleTest, ShutDownSaysGoodbyeAndLeavesNothing) {
    start();
    // The id names the saved pictures and has to be taken now, since the window is gone after the
    // shut-down.
    const uint32_t id = id_of(window());
    const int32_t y0 = text_y();
    const std::vector<uint8_t> goodbye = reference(192, y0 + 12, {{2, y0, "Good bye! :)"}});
    log().clear();
    // While this variable is set, SDL's dummy driver writes the frames it presents to BMP files.
    // It is set just around the shut-down, so the newest picture is the last one presented there.
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    con_shutdown();
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    // The goodbye was presented once more before the window went (scale 2).
    int w = 0, h = 0;
    const std::vector<uint32_t> saved = last_saved_frame(root(), id, &w, &h);
    ASSERT_EQ(w, 384);
    ASSERT_EQ(h, 768);
    // At scale 2 each screen pixel is a 2 x 2 block, and the top left pixel of the block is read.
    // Ink 33 must come out white and all else black.
    for (int32_t y = y0; y < y0 + 12; ++y)
        for (int32_t x = 0; x < 192; ++x)
            ASSERT_EQ(saved[(2 * y) * w + 2 * x], goodbye[y * 192 + x] == 33 ? 0xFFFFFFu : 0u) << x << ", " << y;
    // has_lines() also checks the order: the window goes before the chunk, and quitting is asked
    // for last.
    EXPECT_TRUE(
        has_lines(log().text(), {"  . Deleting window 'talvo_console'.", "  . Deleted memory chunk '__talvo_console'.",
                                 "  . Console was shut down.", "  . Quitting required."}));
    EXPECT_FALSE(con_get().is_active);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(chk_find("__talvo_console"), nullptr);
    EXPECT_TRUE(inp_is_quitting());
    // Everything is inert again.
    log().clear();
    con_print("after");
    con_text_input("x");
    con_focus();
    frame({"enter"});
    con_shutdown();
    EXPECT_FALSE(con_store_size(nullptr, 1, 1));
    EXPECT_EQ(log().text(), "");
    EXPECT_EQ(con_get().input_line, "");
}

TEST_F(ConsoleTest, ClosingTheWindowShutsTheConsoleDown) {
    start();
    push_window_event(id_of(window()), SDL_WINDOWEVENT_CLOSE);
    inp_pump();
    EXPECT_FALSE(con_get().is_active);
    EXPECT_EQ(window(), nullptr);
    // The warning comes last because the shut-down has already deleted the window by the time the
    // closing itself tries to delete it.
    EXPECT_TRUE(has_lines(log().text(), {"  . Console was shut down.", "  . Quitting required.",
                                         " !! Could not delete inexistant window 'talvo_console'."}));
    EXPECT_TRUE(inp_is_quitting());
}

// A script may delete the console's window, or make another of its name: the
// console then has nothing to draw on and draws nowhere else.
TEST_F(ConsoleTest, WithoutItsWindowTheConsoleDrawsNowhere) {
    start();
    // Both windows are filled with one colour, 5 here and 6 below, so that a single pixel drawn by
    // the console would show in the comparisons.
    run("newwin('game', 64, 32) cls(5)");
    Window* game = win_find("game");
    const std::vector<uint8_t> before(game->screen->bytes(), game->screen->bytes() + 64 * 32);
    run("newwin('talvo_console', 50, 50) cls(6)");
    EXPECT_EQ(con_get().console_window, nullptr);
    EXPECT_TRUE(con_get().is_active);
    // A search by name now finds the script's window, which is why the console has to go by its
    // own pointer, null by now.
    Window* impostor = window();
    con_print("hello", "::");
    con_text_input("typed");
    frame({"enter"});
    con_focus();
    EXPECT_EQ(std::vector<uint8_t>(game->screen->bytes(), game->screen->bytes() + 64 * 32), before);
    EXPECT_EQ(std::vector<uint8_t>(impostor->screen->bytes(), impostor->screen->bytes() + 50 * 50),
              std::vector<uint8_t>(50 * 50, 6));
    // Neither geometry is taken from a window that only shares the name, so the remembered values
    // stay as they are.
    EXPECT_FALSE(con_store_size(impostor, 10, 10));
    EXPECT_FALSE(con_store_position(impostor, 10, 10));
    EXPECT_EQ(g_state, &state_slot(0));
    con_shutdown();
    // The shut-down deletes the console's chunk but leaves the script's window of the same name
    // alone.
    EXPECT_NE(win_find("talvo_console"), nullptr);
    EXPECT_EQ(chk_find("__talvo_console"), nullptr);
    EXPECT_TRUE(log().has("  . Console was shut down."));
}

TEST_F(ConsoleTest, AStartThatCannotHaveItsChunkOrAStateEndsTheProgram) {
    // With the name already taken, the console cannot create its chunk.
    chk_create(1, "__talvo_console");
    // Selects a known chunk, so that the check below can tell whether the failed start put it
    // back.
    chk_select("_talvo_");
    con_start();
    EXPECT_FALSE(con_get().is_active);
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(inp_is_quitting());
    EXPECT_EQ(g_state, &state_slot(0));
    EXPECT_EQ(g_state->chunk, chk_find("_talvo_"));
    chk_delete("__talvo_console");

    // The quit request of the first start must not be what satisfies the check at the end of the
    // second.
    inp_reset();
    // Takes every free State. Slot 0 is the program's own, so 0 can serve as the answer when none
    // is left.
    while (state_create() != 0) {
    }
    // The failed start is to be judged from slot 0, whichever State the loop left selected.
    state_select(0);
    log().clear();
    con_start();
    EXPECT_TRUE(log().has(" !! All 8 available concurrent states are already in use."));
    EXPECT_FALSE(con_get().is_active);
    // A start that fails for want of a State leaves no chunk behind either.
    EXPECT_EQ(chk_find("__talvo_console"), nullptr);
    EXPECT_TRUE(inp_is_quitting());
    EXPECT_EQ(g_state, &state_slot(0));
}

}  // namespace
