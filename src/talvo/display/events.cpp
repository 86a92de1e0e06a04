// Window events from the event pump, close actions, and the mapping from the
// desktop to screen pixels.
#include <SDL.h>

#include <cmath>

#include "talvo/core/convert.h"
#include "talvo/core/script.h"
#include "talvo/display/shader.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/surface.h"
#include "talvo/input/input.h"
#include "talvo/tools/console.h"

namespace {

// Passes SDL window events on to the engine's windows and works out where screen pixels lie on the
// desktop. win_handle_window_event unpacks an event, and the handlers look its SDL id up in the
// registry, dropping the event when no window matches. Resizes and focus changes can go on to
// script hooks, while a close runs the action stored in the window before deleting it.
Window* window_of_event(uint32_t id) {
    SDL_Window* sdl_window = SDL_GetWindowFromID(id);
    if (!sdl_window) return nullptr;
    for (const auto& entry : win_registry())
        if (entry.second->sdl_window == sdl_window) return entry.second;
    return nullptr;
}

}  // namespace

void win_handle_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
        win_on_move_event(event.windowID, event.data1, event.data2);
        break;
    // SDL sends this event for resizes by the user or the system; size changes made through its
    // own API arrive as SIZE_CHANGED, which is ignored here.
    case SDL_WINDOWEVENT_RESIZED:
        win_on_resize_event(event.windowID, event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        win_on_focus_event(event.windowID, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        win_on_focus_event(event.windowID, false);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        win_on_close_event(event.windowID);
        break;
    default:
        break;
    }
}

void win_on_move_event(uint32_t id, int32_t x, int32_t y) {
    if (Window* window = window_of_event(id)) con_store_position(window, x, y);
}

void win_on_resize_event(uint32_t id, int32_t w, int32_t h) {
    if (Window* window = window_of_event(id)) win_on_resized(window, w, h);
}

void win_on_resized(Window* window, int32_t w, int32_t h) {
    // Window mode 2 leaves the windowed size at the last one seen in another mode.
    if (window->window_mode != 2) {
        window->windowed_w = w;
        window->windowed_h = h;
    }
    shd_upload_real_size(window, false);
    if (window->screen_mode == 5) {
        // Never smaller than one pixel each way, however small the window.
        const int64_t sw = std::max<int64_t>(1, conv_trunc_i64(w / window->scale_x));
        // With scale 2, a height of 601 gives 300 rows, and a height of 1 gives 0, raised to 1.
        const int64_t sh = std::max<int64_t>(1, conv_trunc_i64(h / window->scale_y));
        // win_resize_screen takes no window, so the resized one must be current for the call. The
        // scope ends with this block, before the hook runs.
        CurrentWindowScope scope(window);
        win_resize_screen(sw, sh);
    }
    // A true result ends the handling here, and the script hook is not called.
    if (con_store_size(window, w, h)) return;
    scr_call_hook_args("_window_resize", {window->name, std::to_string(w), std::to_string(h)});
}

void win_on_focus_event(uint32_t id, bool gained) {
    if (Window* window = window_of_event(id))
        scr_call_hook_args("_window_focus", {window->name, gained ? "true" : ""});
}

void win_on_close_event(uint32_t id) {
    Window* window = window_of_event(id);
    if (!window) return;
    // Name and action are copied because the window must not be read once win_delete has run.
    const std::string name = window->name;
    const WindowCloseAction action = window->on_close;
    // win_default_close serves as a marker and is not called here; it makes the script stop after
    // the deletion below.
    if (action && action != win_default_close) action(name);
    win_delete(name);
    if (action == win_default_close) scr_stop(false);
    if (win_count() == 0) inp_request_quit();
}

void win_set_close_callback(WindowCloseAction action) {
    if (Window* window = win_current()) window->on_close = action;
}

// For a window "main" this gives ___winclose_main_foo. Storing and calling the close function both
// depend on this one spelling.
std::string win_close_global(const std::string& name) { return "___winclose_" + name + "_foo"; }

void cb_window_close(const std::string& name) {
    if (!inp_script_callbacks_allowed()) return;
    scr_callback(win_close_global(name).c_str(), [&name](lua_State* L) {
        lua_pushlstring(L, name.data(), name.size());
        return 1;
    });
}

// Without a current window the outputs stay untouched, so callers must set them beforehand.
void win_get_screen_transform(int32_t* x, int32_t* y, double* sx, double* sy) {
    const Window* window = win_current();
    if (!window) return;
    int X = 0, Y = 0, W = 0, H = 0;
    SDL_GetWindowPosition(window->sdl_window, &X, &Y);
    SDL_GetWindowSize(window->sdl_window, &W, &H);
    double fx = 0, fy = 0;
    win_get_screen_mode(&fx, &fy);
    // A picture at scale 0 has no pixel to point at; "intscale" draws a
    // window smaller than its screen at scale 1.
    if (!(fx != 0)) fx = 1;
    if (!(fy != 0)) fy = 1;
    // The screen is taken as centred in the window, with halves in whole pixels. A window 800 wide
    // at desktop x 100, showing a 320 wide screen at scale 2, gives 400 - 160 * 2 + 100 = 180.
    const int64_t half_sw = window->screen->width / 2, half_sh = window->screen->height / 2;
    *x = conv_trunc_i32(static_cast<double>(W / 2) - static_cast<double>(half_sw) * fx + X);
    *y = conv_trunc_i32(static_cast<double>(H / 2) - static_cast<double>(half_sh) * fy + Y);
    *sx = fx;
    *sy = fy;
}

// Reads SDL's flags at the time of the call; the focus events above only feed the script hook.
bool win_has_focus() {
    const Window* window = win_current();
    return window && (SDL_GetWindowFlags(window->sdl_window) & SDL_WINDOW_INPUT_FOCUS);
}
