// Console output: permanent lines, separator lines and the input line with its
// prompt and blinking cursor, word-wrapped in cells of 6 x 12 pixels and
// scrolled in place inside the console's chunk.
#include <algorithm>
#include <cmath>
#include <limits>

#include "talvo/core/chunk.h"
#include "talvo/core/clock.h"
#include "talvo/core/state.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/shapes.h"
#include "talvo/gfx/text.h"
#include "talvo/tools/console_internal.h"

namespace {

constexpr int32_t kCell = 6, kLine = 12;
constexpr int32_t kTextX = 2, kPromptX = 1;

// Draws with the console's State; State 0 is current again afterwards, also
// when an error unwinds through.
class ConsoleDrawing {
public:
    ConsoleDrawing() { state_select(con_data().state_slot); }
    ~ConsoleDrawing() { state_select(0); }
    ConsoleDrawing(const ConsoleDrawing&) = delete;
    ConsoleDrawing& operator=(const ConsoleDrawing&) = delete;
};

int32_t clamp_i32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Shown for 0.25 s, hidden for 0.25 s.
bool cursor_shown() { return static_cast<int64_t>(std::floor(4 * time_now())) % 2 != 0; }

// Text already on the screen takes the palette's new brightest and darkest
// indices when they moved.
void recolour(uint8_t bright, uint8_t dark) {
    Console& c = con_data();
    if (bright == c.last_bright && dark == c.last_dark) return;
    const ConsoleScreen screen = con_screen();
    const uint8_t from[2] = {c.last_bright, c.last_dark}, to[2] = {bright, dark};
    const ChunkScope scope(screen.chunk);
    chk_substitute(static_cast<uint32_t>(screen.address), screen.size, from, to, 2);
    c.last_bright = bright;
    c.last_dark = dark;
}

}  // namespace

void con_print(std::string_view text, const char* separator_pattern) {
    if (!con_get().is_active) return;
    if (separator_pattern) con_separator(separator_pattern);
    con_data().text_y = con_print_wrapped(text, kTextX, -1);
}

int32_t con_scroll(int32_t y, int32_t screen_h, int32_t screen_w) {
    const int64_t d = int64_t{y} - screen_h + kLine;
    if (d <= 0) return y;
    Console& c = con_data();
    c.text_y = clamp_i32(int64_t{c.text_y} - d);
    const ConsoleScreen screen = con_screen();
    // A line far below the screen scrolls the whole screen out, no more.
    const auto shift = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(d) * screen_w, screen.size));
    const auto address = static_cast<uint32_t>(screen.address);
    const ChunkScope scope(screen.chunk);
    chk_copy(address, address + shift, screen.size - shift);
    chk_fill(address + screen.size - shift, shift, 0);
    return screen_h - kLine;
}

int32_t con_draw_piece(int32_t x, int32_t y, std::string_view text, size_t pos, size_t count, int64_t cursor,
                       uint8_t colour, int32_t screen_w, int32_t screen_h) {
    y = con_scroll(y, screen_h, screen_w);
    // Text needs a font; the layout does not.
    if (g_state->font) {
        if (x > kCell && pos == 0) fnt_print8_color("> ", kPromptX, y, colour);
        fnt_print8_color(text.substr(pos, std::min(count, text.size() - pos)), x, y, colour);
    }
    const int64_t k = cursor - static_cast<int64_t>(pos);
    if (k >= 0 && k <= static_cast<int64_t>(count) && cursor_shown()) {
        const int64_t left = int64_t{x} + kCell * k;
        draw_rectfill_color(clamp_i32(left - 1), y, clamp_i32(left + kCell - 1), clamp_i32(int64_t{y} + kLine), colour);
    }
    return clamp_i32(int64_t{y} + kLine);
}

int32_t con_print_wrapped(std::string_view text, int32_t x, int64_t cursor) {
    Console& c = con_data();
    if (!con_can_draw()) return c.text_y;
    const ConsoleDrawing drawing;
    pal_reset_remaps();
    uint8_t dark = 0, bright = 0;
    pal_get_darkest_brightest(&dark, &bright);
    const ConsoleScreen screen = con_screen();
    recolour(bright, dark);
    draw_reset_clip();
    draw_rectfill_color(0, c.text_y, screen.w - 1, screen.h - 1, dark);

    int32_t y = c.text_y;
    const auto n = static_cast<int64_t>(text.size());
    int64_t start = 0, pen = x, brk = -1;
    const auto draw = [&](int64_t end) {
        y = con_draw_piece(x, y, text, static_cast<size_t>(start), static_cast<size_t>(end - start), cursor, bright,
                           screen.w, screen.h);
    };
    for (int64_t i = 0; i < n; ++i) {
        const char byte = text[static_cast<size_t>(i)];
        const bool is_break = byte == ' ' || byte == '\t' || byte == '\n';
        if (byte != '\n') pen += kCell;
        if (is_break) brk = i;
        if (byte != '\n' && pen < screen.w) continue;
        // The piece ends at the last break, whose byte is dropped; without
        // one, the byte that no longer fits begins the next piece.
        const int64_t end = brk >= start ? brk : i;
        draw(end);
        start = end == brk ? end + 1 : end;
        pen = x + kCell * (i - start + 1);
    }
    draw(n);
    return y;
}

void con_separator(std::string_view pattern) {
    Console& c = con_data();
    if (!con_can_draw()) return;
    const ConsoleDrawing drawing;
    draw_reset_clip();
    const ConsoleScreen screen = con_screen();
    con_scroll(c.text_y, screen.h, screen.w);
    uint8_t dark = 0, bright = 0;
    pal_get_darkest_brightest(&dark, &bright);
    draw_rectfill_color(0, c.text_y, screen.w - 1, screen.h - 1, dark);
    draw_set_color(bright);
    if (!pattern.empty() && g_state->font) {
        int64_t pen = 0;
        size_t i = 0;
        do {
            const int32_t next = fnt_print_char8(static_cast<uint8_t>(pattern[i]), clamp_i32(pen), c.text_y);
            // A glyph that does not advance must not stop the line.
            pen = next > pen ? next : pen + kCell;
            i = (i + 1) % pattern.size();
        } while (pen <= screen.w - kCell);
    }
    c.text_y = clamp_i32(int64_t{c.text_y} + kLine);
}
