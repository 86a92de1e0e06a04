// Mouse records per window, filled once per frame through the display's
// window-to-screen mapping, and the pointer's behaviour (lock, cursor,
// tracking, warp).
#include "talvo/input/mouse.h"

#include <SDL.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "talvo/core/convert.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/display/window.h"
#include "talvo/platform/seams.h"

namespace {

// Few windows: a vector in the order the records were made.
std::vector<std::pair<Window*, MouseRec>> records;

Window* current_window() { return g_state ? g_state->window : nullptr; }

// Where the window's screen pixel (0, 0) lies on the desktop and the scale of
// its picture: the mapping asks for the current window, so the window is made
// current for that one call.
void screen_transform(Window* window, int32_t* x, int32_t* y, double* sx, double* sy) {
    Window* const saved = g_state->window;
    g_state->window = window;
    win_get_screen_transform(x, y, sx, sy);
    g_state->window = saved;
}

bool has_flag(Window* window, uint32_t flag) { return (seam_window_flags(win_get_sdl_window(window)) & flag) != 0; }

}  // namespace

MouseRec& inp_mouse_record(Window* window) {
    for (auto& [w, record] : records)
        if (w == window) return record;
    return records.emplace_back(window, MouseRec{}).second;
}

void inp_remove_mouse_record(Window* window) {
    std::erase_if(records, [window](const auto& entry) { return entry.first == window; });
}

void inp_clear_mouse_records() { records.clear(); }

void inp_update_mouse_records(int32_t desktop_x, int32_t desktop_y, uint32_t button_mask) {
    for (auto& [window, record] : records) {
        record.prev_x = record.x;
        record.prev_y = record.y;
        if (!record.keep_tracking && !has_flag(window, SDL_WINDOW_MOUSE_FOCUS)) {
            record.buttons = 0;
            continue;
        }
        int32_t ox = 0, oy = 0;
        double sx = 1, sy = 1;
        screen_transform(window, &ox, &oy, &sx, &sy);
        record.buttons = button_mask;
        // A picture at no positive scale has no pixel under the pointer.
        if (!(sx > 0 && sy > 0)) continue;
        record.x = conv_sat_i32((static_cast<double>(desktop_x) - ox) / sx);
        record.y = conv_sat_i32((static_cast<double>(desktop_y) - oy) / sy);
    }
}

void inp_set_mouse_lock(bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

bool inp_get_mouse_lock() { return SDL_GetRelativeMouseMode() != SDL_FALSE; }

void inp_show_cursor(bool on) { SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE); }

bool inp_is_cursor_shown() { return SDL_ShowCursor(SDL_QUERY) != 0; }

void inp_set_mouse_tracking(bool on) {
    if (Window* window = current_window()) inp_mouse_record(window).keep_tracking = on;
}

bool inp_get_mouse_tracking() {
    Window* window = current_window();
    return window && inp_mouse_record(window).keep_tracking;
}

void inp_warp_mouse(int32_t x, int32_t y) {
    Window* window = current_window();
    if (!window) return;
    if (!inp_mouse_record(window).keep_tracking && !has_flag(window, SDL_WINDOW_INPUT_FOCUS)) return;
    int32_t ox = 0, oy = 0;
    double sx = 1, sy = 1;
    win_get_screen_transform(&ox, &oy, &sx, &sy);
    if (!(sx > 0 && sy > 0)) return;
    const int32_t xo = conv_sat_i32(x * sx), yo = conv_sat_i32(y * sy);
    SDL_Window* sdl_window = win_get_sdl_window(window);
    if (SDL_WarpMouseGlobal(conv_sat_i32(static_cast<double>(ox) + xo), conv_sat_i32(static_cast<double>(oy) + yo)) != 0)
        SDL_WarpMouseInWindow(sdl_window, xo, yo);
}
