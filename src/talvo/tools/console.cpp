// The developer console: starting it, its keys, line editing, history, paste,
// running entered lines, focus, the remembered geometry and shut-down.
#include "talvo/tools/console.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "talvo/core/app.h"
#include "talvo/core/chunk.h"
#include "talvo/core/clock.h"
#include "talvo/core/log.h"
#include "talvo/core/maths.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/display/window.h"
#include "talvo/files/dat.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/surface.h"
#include "talvo/input/input.h"
#include "talvo/input/players.h"
#include "talvo/platform/seams.h"
#include "talvo/tools/console_internal.h"

namespace {

constexpr char kWindowName[] = "talvo_console";
constexpr char kChunkName[] = "__talvo_console";
constexpr char kMemory[] = "memory";
constexpr int32_t kPlayer = -999;
constexpr int64_t kDefaultWidth = 384, kDefaultHeight = 768;
// In seconds: a held key acts on the press, again after the delay, then about once per period.
// con_key_pressed picks the frames.
constexpr double kRepeatDelay = 0.5, kRepeatPeriod = 0.05;
constexpr double kStartPause = 0.05;
constexpr int32_t kTextTop = 28;
constexpr int32_t kInputX = 13;

Console console;

struct KeyBinding {
    const char* name;
    const char* ids;
};
// con_bind_key gives each of these a held-time entry, which is what lets con_key_pressed repeat
// it. Escape and R have entries too, but con_update asks inp_is_pressed for them, so holding them
// does not go through the repeat.
constexpr KeyBinding kRepeatingKeys[] = {
    {"backspace", "k:backspace"}, {"up", "k:up"},         {"down", "k:down"}, {"left", "k:left"},
    {"right", "k:right"},         {"erase", "k:delete"},  {"enter", "k:return"}, {"v", "k:v"},
    {"r", "k:r"},                 {"escape", "k:escape"},
};

// The engine's name as the console shows it: 91 x 19 pixels, '.' palette
// index 0, '+' index 28, '#' index 33.
constexpr int kLogoWidth = 91;
// Each row must be kLogoWidth characters long, because draw_logo indexes the rows by that width.
constexpr const char* kLogo[] = {
    "...........................................................................................",
    ".###############......#########......###...............###.........###......#########......",
    ".###############+.....#########+.....###+..............###+........###+.....#########+.....",
    ".###############++....#########++....###++.............###++.......###++....#########++....",
    "..+++++###++++++++.###.++++++++###...###++.............###++.......###++.###.++++++++###...",
    "...++++###++++++++.###+.+++++++###+..###++.............###++.......###++.###+.+++++++###+..",
    ".......###++.......###++.......###++.###++.............###++.......###++.###++.......###++.",
    ".......###++.......###############++.###++.............###++.......###++.###++.......###++.",
    ".......###++.......###############++.###++.............###++.......###++.###++.......###++.",
    ".......###++.......###############++.###++.............###++.......###++.###++.......###++.",
    ".......###++.......###+++++++++###++.###++..............++###...###.++++.###++.......###++.",
    ".......###++.......###+++++++++###++.###++...............+###+..###+.+++.###++.......###++.",
    ".......###++.......###++.......###++.###++................###++.###++....###++.......###++.",
    ".......###++.......###++.......###++.###############.......++###.++++.....++#########.++++.",
    ".......###++.......###++.......###++.###############+.......+###+.+++......+#########+.+++.",
    ".......###++.......###++.......###++.###############++.......###++..........#########++....",
    "........++++........++++........++++..++++++++++++++++........++++...........++++++++++....",
    ".........+++.........+++.........+++...+++++++++++++++.........+++............+++++++++....",
    "...........................................................................................",
};

// Makes State 0 current when the scope ends, however it ends.
class BackToStateZero {
public:
    BackToStateZero() = default;
    ~BackToStateZero() { state_select(0); }
    BackToStateZero(const BackToStateZero&) = delete;
    BackToStateZero& operator=(const BackToStateZero&) = delete;
};

// A remembered number: the whole block a decimal integer within [lo, hi].
bool read_memory(const char* key, int64_t lo, int64_t hi, int64_t* value) {
    // The text is kept in a local because from_chars works on pointers into it. A minus sign is
    // accepted; a leading blank, a plus sign or anything after the digits is not, so "768" passes
    // and "768px" fails. On failure *value is left as it was.
    const std::string text = dat_get(kMemory, key);
    const char* end = text.data() + text.size();
    int64_t number = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end || number < lo || number > hi) return false;
    *value = number;
    return true;
}

std::vector<ConsoleRect> display_bounds() {
    std::vector<ConsoleRect> displays;
    // SDL reports an error as a negative count, which skips the loop. The list is then empty, and
    // con_place leaves the window where it was.
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) == 0) displays.push_back({r.x, r.y, r.w, r.h});
    }
    return displays;
}

// The window's rectangle from "memory": the stored size, and the stored
// position placed against the displays; false for the position when none is
// stored (the window system then chooses).
bool stored_geometry(ConsoleRect& rect) {
    // Size and position are independent: con_start uses the size even when this returns false.
    // Width and height count only as a pair, so one bad value brings back both defaults.
    rect = {0, 0, kDefaultWidth, kDefaultHeight};
    int64_t w = 0, h = 0, x = 0, y = 0;
    // Each way the window holds at least one and at most kMaxScreenSide screen pixels.
    if (read_memory("w", 2, 2 * kMaxScreenSide, &w) && read_memory("h", 2, 2 * kMaxScreenSide, &h)) {
        rect.w = w;
        rect.h = h;
    }
    // Positions are limited to 32 bits because con_start casts them to int32_t; they may be
    // negative, as a display can lie left of or above the first one.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    if (!read_memory("x", kMin, kMax, &x) || !read_memory("y", kMin, kMax, &y)) return false;
    rect.x = x;
    rect.y = y;
    rect = con_place(rect, display_bounds());
    return true;
}

void draw_logo() {
    const ConsoleScreen screen = con_screen();
    const ChunkScope scope(screen.chunk);
    // Cut to the screen: a narrow screen must not wrap the picture into the next rows.
    const int columns = std::clamp(screen.w - 2, 0, kLogoWidth);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The picture takes rows 4 to 22, which leaves it clear of the text starting at row kTextTop.
    // Rows below a short screen's edge are dropped.
    for (int r = 0; r < static_cast<int>(std::size(kLogo)) && 4 + r < screen.h; ++r) {
        std::string hex;
        for (int col = 0; col < columns; ++col) {
            const char pixel = kLogo[r][col];
            const uint8_t index = pixel == '#' ? 33 : pixel == '+' ? 28 : 0;
            // Two hex digits make one pixel byte, high half first: '#' is 33, written "21", and
            // '+' is 28, written "1C".
            hex += kDigits[index >> 4];
            hex += kDigits[index & 15];
        }
        // The screen is addressed row after row, screen.w bytes each, so row r of the picture
        // starts (4 + r) * w + 2 bytes in.
        chk_write_hex(static_cast<uint32_t>(screen.address + (4 + r) * screen.w + 2), hex, false);
    }
}

// A pair of numbers about the console's own window, saved with the second.
bool remember(const Window* window, const char* first, int32_t a, const char* second, int32_t b) {
    // is_active becomes true only once con_start has its window and keys, so nothing reported
    // before that overwrites the remembered values. For a window other than the console's the
    // result is false and nothing is stored.
    if (!console.is_active || !window || window != console.console_window) return false;
    dat_set(kMemory, first, std::to_string(a), false);
    dat_set(kMemory, second, std::to_string(b), true);
    return true;
}

// One step of the start's show: the console window presented, then a pause.
void present_and_pause() {
    // Selected anew each time, so the step does not depend on which State the printing before it
    // left current.
    state_select(console.state_slot);
    win_present_current();
    time_freeze(kStartPause);
}

// The start failed: the program ends after this frame.
void start_failed() { inp_request_quit(); }

void insert_at_cursor(std::string_view text) {
    // The cursor is a byte offset that must stay within 0 and the line's length;
    // std::string::insert throws for a position beyond the end.
    console.input_line.insert(console.input_cursor, text);
    console.input_cursor += static_cast<uint32_t>(text.size());
}

bool held(std::string_view name) { return inp_is_held(name, kPlayer); }

bool is_command_byte(unsigned char c) {
    return c == '\n' || c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.' || c == '/' || c == '\\';
}

void edit_line() {
    Console& c = console;
    const auto length = [&c] { return static_cast<uint32_t>(c.input_line.size()); };
    // The cursor is unsigned, so the test for 0 keeps the subtraction from wrapping round to a
    // huge offset.
    if (con_key_pressed("left")) c.input_cursor = held("ctrl") || c.input_cursor == 0 ? 0 : c.input_cursor - 1;
    if (con_key_pressed("right")) c.input_cursor = held("ctrl") ? length() : std::min(c.input_cursor + 1, length());
    if (con_key_pressed("up")) {
        // history_index runs from 0 to history.size(), the latter meaning the fresh line below the
        // newest entry. Going up at 0 loads the oldest entry again, and an empty history leaves
        // the typed text alone.
        if (c.history_index > 0) --c.history_index;
        if (!c.history.empty()) {
            c.input_line = c.history[c.history_index];
            c.input_cursor = length();
        }
    }
    // Stepping past the newest entry gives an empty line; once there, the key does nothing, so
    // text typed on the fresh line is kept. Recalled lines are copies, and editing them leaves the
    // history as it was.
    if (con_key_pressed("down") && c.history_index < c.history.size()) {
        ++c.history_index;
        if (c.history_index < c.history.size()) {
            c.input_line = c.history[c.history_index];
            c.input_cursor = length();
        } else {
            c.input_line.clear();
            c.input_cursor = 0;
        }
    }
    if (con_key_pressed("v") && held("ctrl")) insert_at_cursor(app_get_clipboard());
    if (con_key_pressed("backspace") && c.input_cursor > 0) {
        if (held("ctrl")) {
            c.input_line.erase(0, c.input_cursor);
            c.input_cursor = 0;
        } else {
            // Stepping back first makes the cursor point at the byte to remove, which is also
            // where it must stand afterwards.
            c.input_line.erase(--c.input_cursor, 1);
        }
    }
    if (con_key_pressed("erase") && c.input_cursor < length()) {
        if (held("ctrl"))
            c.input_line.resize(c.input_cursor);
        else
            c.input_line.erase(c.input_cursor, 1);
    }
}

void enter_line() {
    Console& c = console;
    // A line equal to the newest entry is not stored twice in a row, though an older duplicate may
    // remain. The index then goes past the end, so the next "up" recalls this very line.
    if (c.history.empty() || c.history.back() != c.input_line) c.history.push_back(c.input_line);
    c.history_index = static_cast<uint32_t>(c.history.size());
    // The result moves text_y on, which makes the line a lasting part of the output. con_update
    // draws the line being typed with the same call but drops the result, so that one stays in
    // place.
    c.text_y = con_print_wrapped(c.input_line, kInputX, -1);
    // Running the line may print, and so reach the console again.
    const std::string line = std::move(c.input_line);
    // A moved-from string has unspecified content, so it has to be cleared explicitly.
    c.input_line.clear();
    c.input_cursor = 0;
    con_execute(line);
}

}  // namespace

Console& con_data() { return console; }
const Console& con_get() { return console; }

bool con_can_draw() { return console.is_active && console.console_window; }

// Neither call names a window: the answer is for whatever is current, so the console's State must
// be selected before this is used for the console.
ConsoleScreen con_screen() {
    ConsoleScreen screen;
    srf_get_target_mem(&screen.address, &screen.size, &screen.chunk);
    win_get_screen_size(&screen.w, &screen.h);
    return screen;
}

// A window that lies wholly on one display is returned unchanged. Otherwise it goes to the display
// it overlaps most, the earlier one on a tie and the first one without any overlap, and is shrunk
// and shifted to fit. With one display of 1920 x 1080 at 0,0, a 384 x 768 window at 1800,500
// overlaps by 120 x 580 and moves to 1536,312.
ConsoleRect con_place(ConsoleRect window, const std::vector<ConsoleRect>& displays) {
    int64_t best_area = -1;
    size_t best = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const ConsoleRect& d = displays[i];
        const int64_t ow = std::min(d.x + d.w, window.x + window.w) - std::max(d.x, window.x);
        const int64_t oh = std::min(d.y + d.h, window.y + window.h) - std::max(d.y, window.y);
        if (ow == window.w && oh == window.h) return window;
        if (ow > 0 && oh > 0 && ow * oh > best_area) {
            best_area = ow * oh;
            best = i;
        }
    }
    // With no display at all there is nothing to place it against.
    if (displays.empty()) return window;
    const ConsoleRect& d = displays[best];
    // The size is cut before the position is clamped; a window larger than the display would
    // otherwise make the upper limit fall below the lower one, which std::clamp does not allow.
    window.w = std::min(window.w, d.w);
    window.h = std::min(window.h, d.h);
    window.x = std::clamp(window.x, d.x, d.x + d.w - window.w);
    window.y = std::clamp(window.y, d.y, d.y + d.h - window.h);
    return window;
}

void con_start() {
    Console& c = console;
    const State* previous = g_state;
    // Success shows in g_state, which a created State replaces; the slot number alone is not
    // tested.
    const uint32_t slot = state_create();
    // No free State: drawing with another's would wreck the game's.
    if (g_state == previous) return start_failed();
    c.state_slot = static_cast<uint8_t>(slot);
    // Declared only after the new State exists; from here on every return, failed or not, goes
    // back to State 0.
    const BackToStateZero back;
    if (!chk_create(0, kChunkName)) return start_failed();

    ConsoleRect rect;
    // The position has to be set before win_create makes the window.
    if (stored_geometry(rect)) win_set_next_position(static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y));
    // Screen pixels are two window pixels wide and high, hence the halves: the default 384 x 768
    // gives a screen of 192 x 384.
    if (!win_create(kWindowName, rect.w / 2, rect.h / 2, 2, "resize", "resize", 0, true)) return start_failed();
    win_select(kWindowName);
    win_set_title("TALVO");
    win_set_close_callback(con_on_close);
    // Takes the window from g_state, so it must follow win_create while the console's State is
    // still current.
    con_bind_keys();
    c.is_active = true;

    draw_logo();
    c.text_y = kTextTop;
    win_present_current();
    time_freeze(kStartPause);
    con_print(std::string("TALVO\xAD ") + kTalvoVersion);
    con_print("Type help for help.");
    present_and_pause();
    con_separator("::");
    present_and_pause();
}

void con_update() {
    Console& c = console;
    if (!c.is_active) return;
    // Before the focus test: Ctrl+R runs the game from any window.
    if (inp_is_pressed("r", kPlayer) && held("ctrl")) scr_run();
    // The rest, Escape included, acts only while the console window has the input focus.
    if (!con_has_focus()) return;
    // Must come before edit_line, since the repeat test compares held times that already include
    // this frame.
    con_update_key_timers();
    edit_line();
    if (con_key_pressed("enter")) {
        if (held("shift"))
            insert_at_cursor("\n");
        else
            enter_line();
    }
    if (inp_is_pressed("escape", kPlayer)) scr_stop(false);
    // Drawn last, so the frame shows the line as this frame's keys left it.
    con_print_wrapped(c.input_line, kInputX, c.input_cursor);
}

void con_text_input(std::string_view text) {
    if (!console.is_active || !con_has_focus()) return;
    insert_at_cursor(text);
}

void con_focus() {
    if (!console.is_active || !console.console_window) return;
    state_select(console.state_slot);
    win_raise(true);
    state_select(0);
}

bool con_has_focus() {
    const Window* window = console.is_active ? console.console_window : nullptr;
    return window && (seam_window_flags(win_get_sdl_window(window)) & SDL_WINDOW_INPUT_FOCUS);
}

bool con_store_size(const Window* window, int32_t w, int32_t h) { return remember(window, "w", w, "h", h); }

bool con_store_position(const Window* window, int32_t x, int32_t y) { return remember(window, "x", x, "y", y); }

// Once the pointer is null, drawing, focus and storing the geometry all stop, and con_shutdown
// skips the window while still doing the rest.
void con_forget_window(const Window* window) {
    if (window && window == console.console_window) console.console_window = nullptr;
}

void con_on_close(const std::string&) { con_shutdown(); }

// The farewell is printed and presented while the window still exists, then window and chunk go.
// is_active falls last, and a later call returns at once.
void con_shutdown() {
    Console& c = console;
    if (!c.is_active) return;
    con_print("Good bye! :)");
    if (c.console_window) {
        win_present_named(kWindowName);
        win_delete(kWindowName);
    }
    if (chk_find(kChunkName)) chk_delete(kChunkName);
    log_info("Console was shut down.");
    inp_request_quit();
    c.is_active = false;
}

// A line made only of command bytes is a command, any other is script code: "help" calls the hook
// of that name, "man export" calls man with one word, and "x=1" is executed as script because of
// the '='. Script code is dropped when there is no script state.
void con_execute(const std::string& line) {
    if (!std::all_of(line.begin(), line.end(), [](char b) { return is_command_byte(static_cast<unsigned char>(b)); })) {
        if (scr_state()) scr_execute(line);
        return;
    }
    constexpr const char* kSeparators = " \n";
    size_t at = line.find_first_of(kSeparators);
    if (at == std::string::npos) {
        scr_call_hook(line.c_str());
        return;
    }
    const std::string name = line.substr(0, at);
    std::vector<std::string> words;
    // at stands on the separator before the next word. "man a  b " gives "a", "b" and "": the gap
    // between the two blanks is skipped, while the end after the last blank counts as an empty
    // word.
    while (at != std::string::npos) {
        const size_t next = line.find_first_of(kSeparators, at + 1);
        const size_t end = next == std::string::npos ? line.size() : next;
        // An empty word between two separators is skipped; one at the end is kept.
        if (end > at + 1 || next == std::string::npos) words.push_back(line.substr(at + 1, end - at - 1));
        at = next;
    }
    scr_call_command(name.c_str(), words);
}

void con_bind_key(const std::string& name, const std::string& ids) {
    inp_define_button(name, kPlayer, ids);
    console.key_held_time.set(name, 0);
}

// Shift and Ctrl are defined without a held-time entry, because they are only asked for as held
// and need no repeat.
void con_bind_keys() {
    console.console_window = g_state->window;
    for (const KeyBinding& key : kRepeatingKeys) con_bind_key(key.name, key.ids);
    inp_define_button("shift", kPlayer, "k:lshift, k:rshift");
    inp_define_button("ctrl", kPlayer, "k:lctrl, k:rctrl");
    inp_set_allinputs(kPlayer, true);
}

void con_update_key_timers() {
    const double dt = time_delta();
    // Letting go resets the time to 0, so the next press waits the full delay again.
    for (auto& [name, seconds] : console.key_held_time) seconds = held(name) ? seconds + dt : 0;
}

bool con_key_pressed(std::string_view name) {
    if (inp_is_pressed(name, kPlayer)) return true;
    const double* seconds = console.key_held_time.find(name);
    if (!seconds) return false;
    // True in the frame where the time since the delay passes a multiple of the period. With
    // frames of 0.016 s, a key held for 0.512 s gives t = 0.012, below 0.016, and fires; 0.528 and
    // 0.544 do not; 0.560 leaves a remainder of 0.010 and fires again. A frame longer than the
    // period still fires only once.
    const double t = *seconds - kRepeatDelay;
    return t >= 0 && time_delta() > math_mod(t, kRepeatPeriod);
}

// Resets the record only, history and held times included; closing the window and deleting the
// chunk is con_shutdown's work.
void con_clear_all() { console = Console{}; }
