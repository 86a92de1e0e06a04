/*
 * Reads keyboard, pointer and window state through SDL, and asks the X server directly for keys on
 * an X11 window. The pointer read and the key poll each choose their source anew on every call and
 * fall back to the state SDL keeps for its own windows. Nothing is stored between calls.
 */
#include "talvo/platform/input_devices.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <string_view>

namespace {

// Video drivers whose global mouse state is really global.
bool driver_knows_desktop_pointer() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string_view name = driver;
    return name == "x11" || name == "windows" || name == "cocoa";
}

}  // namespace

const uint8_t* plat_keyboard_state(int* count) { return SDL_GetKeyboardState(count); }

uint32_t plat_global_mouse_state(int32_t* x, int32_t* y) {
    int px = 0, py = 0;
    if (driver_knows_desktop_pointer()) {
        const uint32_t buttons = SDL_GetGlobalMouseState(&px, &py);
        *x = px;
        *y = py;
        return buttons;
    }
    const uint32_t buttons = SDL_GetMouseState(&px, &py);
    int wx = 0, wy = 0;
    // With no window under the pointer's focus the offset stays zero.
    if (SDL_Window* focus = SDL_GetMouseFocus()) SDL_GetWindowPosition(focus, &wx, &wy);
    *x = px + wx;
    *y = py + wy;
    return buttons;
}

uint32_t plat_window_flags(SDL_Window* window) { return window ? SDL_GetWindowFlags(window) : 0; }

void plat_poll_keys(SDL_Window* window, KeyMap& keys) {
    keys.reset();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        char map[32] = {};
        XQueryKeymap(info.info.x11.display, map);
        // One bit per keycode: 38 is bit 6 of byte 4.
        for (size_t key = 0; key < 256; ++key)
            if (map[key / 8] & (1 << (key % 8))) keys.set(key);
        return;
    }
    int count = 0;
    const uint8_t* state = SDL_GetKeyboardState(&count);
    for (size_t key = 0; key < keys.size() && key < static_cast<size_t>(count); ++key)
        if (state[key]) keys.set(key);
}
