#pragma once
// The developer console: a window of its own ("talvo_console") with a
// scrolling text screen and one input line below the text, in which the
// developer runs commands and Lua code in the program's one script state. Its
// keys are buttons of the reserved input player -999, read whatever window has
// the focus. Every entry point does nothing until con_start has opened it; the
// runtime itself never starts it, so there every operation returns at once and
// printed text goes nowhere.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/core/ordered_map.h"

struct Window;

struct Console {
    Window* console_window = nullptr;  // null once the window is gone
    bool is_active = false;
    uint8_t state_slot = 0;     // the State the console draws with
    uint32_t history_index = 0;
    std::deque<std::string> history;  // entered lines, oldest first
    uint8_t last_bright = 1;    // palette indices the screen's text and
    uint8_t last_dark = 0;      // background were last drawn with
    uint32_t input_cursor = 0;  // byte index in input_line
    std::string input_line;
    int32_t text_y = 0;  // top of the next permanent line
    OrderedMap<double> key_held_time;  // seconds each repeating key has been held
};

// The console as it stands (read-only).
const Console& con_get();

// Start, the frame's update, and shut-down.
void con_start();
void con_update();
void con_shutdown();
// Typed text (UTF-8), taken while the console window has the focus.
void con_text_input(std::string_view text);
// Raises the console window (a running script was stopped).
void con_focus();
bool con_has_focus();
// Window moves and resizes: the console remembers its own window's geometry in
// the data file "memory" and answers true for its window (whose resize then
// calls no script hook).
bool con_store_size(const Window* window, int32_t w, int32_t h);
bool con_store_position(const Window* window, int32_t x, int32_t y);
// A window is being destroyed: when it is the console's, the console stops
// drawing (it has no screen any more).
void con_forget_window(const Window* window);
// The console window's close action: shuts the console down.
void con_on_close(const std::string& name);
// Runs one entered line: a command (a global function and words) or Lua code.
void con_execute(const std::string& line);

// Keys: buttons of player -999; the repeating ones keep a held time.
void con_bind_key(const std::string& name, const std::string& ids);
void con_bind_keys();
void con_update_key_timers();
// Pressed this frame, or held past the repeat delay in a frame the repeat falls in.
bool con_key_pressed(std::string_view name);

// Placing a remembered window rectangle against the displays: kept when one
// display holds it whole, else cut to the display it overlaps most (display 0
// when it overlaps none) and moved inside it.
struct ConsoleRect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};
ConsoleRect con_place(ConsoleRect window, const std::vector<ConsoleRect>& displays);

// Output. Text is laid out in cells of 6 x 12 pixels and drawn in the palette's
// brightest colour on its darkest; everything from text_y down is redrawn
// whenever text is drawn. con_print is callable from anywhere at any time.
void con_print(std::string_view text, const char* separator_pattern = nullptr);
void con_separator(std::string_view pattern);
// Draws the text word-wrapped from text_y, each piece starting at x, with the
// edit cursor at byte `cursor` (-1 for none); returns the y below it.
int32_t con_print_wrapped(std::string_view text, int32_t x, int64_t cursor);
// Internal to the output: one screen line of a text, and making room for it.
int32_t con_draw_piece(int32_t x, int32_t y, std::string_view text, size_t pos, size_t count, int64_t cursor,
                       uint8_t colour, int32_t screen_w, int32_t screen_h);
int32_t con_scroll(int32_t y, int32_t screen_h, int32_t screen_w);

// Back to program-load state (tests only).
void con_clear_all();
