// Window modes, screen modes, the screen's size, re-creating the SDL window,
// and the other window properties.
#include <SDL.h>

#include <cmath>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/display/shader.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"
#include "talvo/platform/window_shape.h"

namespace {

// Applies window and screen modes by name, replaces the screen surface when its size changes, and
// rebuilds the SDL window when one of its flags has to change. Functions that take no Window look
// up the current one and return early without it. Setting a screen mode, resizing the screen and
// re-creating a window with a renderer all finish in win_apply_screen_mode_to. Resizing and
// re-creation make the new texture, window or render set before the old one is released, so a
// failure there leaves the window as it was.
constexpr const char* kWindowModes[] = {"resize", "fullscreen", "borderless", "fixed"};
// A name's position plus one is the code kept in the window record, so the order here must match
// the switches below. "resize" stands in both lists with different codes: 1 as a window mode, 5 as
// a screen mode.
constexpr const char* kScreenModes[] = {"stretch", "intscale", "scale", "fixed", "resize"};

// Returns 0 for an unknown name, which is why codes start at 1: "borderless" at index 2 gives 3.
// The match is exact, case included.
int mode_code(const std::string& name, std::span<const char* const> names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return static_cast<int>(i) + 1;
    return 0;
}

void window_size(const Window& window, int* w, int* h) { SDL_GetWindowSize(window.sdl_window, w, h); }

// The old screen's bytes are given back first, so that the new screen takes
// the first free place, theirs included. Unless the new screen is made, they
// are requested again where they were (the old size still fits there), also
// when the report of the failure unwinds the script call.
class ReleasedScreen {
public:
    // Only the bytes are given up here. The window still points at the old surface, and the
    // destructor asks for the bytes again through that pointer.
    explicit ReleasedScreen(Window& window) : window_(window) { srf_release_bytes(window.screen); }
    ~ReleasedScreen() {
        if (!replaced_ && srf_restore_bytes(window_.screen)) win_adopt_screen(window_, window_.screen);
    }
    // A copy would run the destructor's restore a second time.
    ReleasedScreen(const ReleasedScreen&) = delete;
    ReleasedScreen& operator=(const ReleasedScreen&) = delete;
    void replaced() { replaced_ = true; }

private:
    Window& window_;
    bool replaced_ = false;
};

}  // namespace

void win_set_mode(const std::string& name) {
    Window* window = win_current();
    if (!window) return;
    SDL_Window* sdl = window->sdl_window;
    // Kept because window_mode is overwritten before the last line asks whether the window was
    // fullscreen.
    const int32_t previous = window->window_mode;
    const int code = mode_code(name, kWindowModes);
    if (code == 0) {
        log_error("Window mode '" + name + "' doesn't exist.");
        return;
    }
    // windowed_w and windowed_h are left alone on this path, so the way back still knows the size
    // to restore. Failing to get the display's bounds only costs the resize; the window goes
    // fullscreen all the same.
    if (code == 2) {
        const int display = SDL_GetWindowDisplayIndex(sdl);
        SDL_Rect bounds;
        if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0)
            SDL_SetWindowSize(sdl, bounds.w, bounds.h);
        else
            log_warn("Could not get display for window " + window->name);
        // Set before going fullscreen, since SDL does not change the resizable state or border of
        // a fullscreen window.
        SDL_SetWindowResizable(sdl, SDL_FALSE);
        SDL_SetWindowBordered(sdl, SDL_TRUE);
        SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        window->window_mode = 2;
        return;
    }
    // Fullscreen is left first for the same reason: the border and resizable calls after it would
    // otherwise have no effect.
    SDL_SetWindowFullscreen(sdl, 0);
    SDL_SetWindowResizable(sdl, code == 1 ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowBordered(sdl, code == 3 ? SDL_FALSE : SDL_TRUE);
    window->window_mode = code;
    // The stored size returns on every change to a windowed mode, for example from "borderless" to
    // "fixed", while the centring below happens only when coming from fullscreen.
    SDL_SetWindowSize(sdl, window->windowed_w, window->windowed_h);
    if (previous == 2) SDL_SetWindowPosition(sdl, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

std::string win_get_mode() {
    const Window* window = win_current();
    if (!window) return {};
    const int32_t mode = window->window_mode;
    // The range test guards the array index: a record whose mode is still 0 gives "none".
    return mode >= 1 && mode <= 4 ? kWindowModes[mode - 1] : "none";
}

// The factors sx and sy count only for "fixed" and "resize"; the other modes ignore them and leave
// the stored ones as they are.
void win_set_screen_mode(const std::string& name, double sx, double sy) {
    Window* window = win_current();
    if (!window) return;
    const int code = mode_code(name, kScreenModes);
    switch (code) {
    case 1:
    case 2:
    case 3:
        window->screen_mode = code;
        break;
    case 4:
        window->scale_x = sx;
        window->scale_y = sy;
        window->screen_mode = 4;
        break;
    case 5: {
        // Written as a negation so that NaN is refused too. Nothing has been stored yet, so the
        // previous mode and factors stay in force.
        if (!(sx > 0 && sy > 0)) {
            log_error("Cannot set screen mode as 'resize' with scale of 0 or less.");
            return;
        }
        window->scale_x = sx;
        window->scale_y = sy;
        window->screen_mode = 5;
        int w = 0, h = 0;
        window_size(*window, &w, &h);
        // Handing over the present size as if the window had just been resized makes the mode take
        // effect now, not at the next resize event.
        win_on_resized(window, w, h);
        break;
    }
    default:
        // The configuration is applied again before the report, which a
        // script call does not return from.
        win_apply_screen_mode_to(*window);
        log_error("Screen mode '" + name + "' doesn't exist.");
        return;
    }
    // The resize hook above may have deleted the window or chosen another.
    if (Window* current = win_current()) win_apply_screen_mode_to(*current);
}

// Gives the factors in effect, worked out from the window's present size where the mode derives
// them. The outputs are left untouched when there is no current window.
std::string win_get_screen_mode(double* sx, double* sy) {
    const Window* window = win_current();
    if (!window) return {};
    int w = 0, h = 0;
    window_size(*window, &w, &h);
    const double sw = window->screen->width, sh = window->screen->height;
    switch (window->screen_mode) {
    case 1:
        *sx = w / sw;
        *sy = h / sh;
        return "stretch";
    // Unsigned division drops the fraction: a 1000 x 700 window on a 320 x 200 screen gives min(3,
    // 3) = 3, where "scale" gives min(3.125, 3.5) = 3.125. A window smaller than its screen gives
    // 0.
    case 2:
        *sx = *sy = std::min(static_cast<uint32_t>(w) / window->screen->width, static_cast<uint32_t>(h) / window->screen->height);
        return "intscale";
    case 3:
        *sx = *sy = std::min(w / sw, h / sh);
        return "scale";
    case 5:
        *sx = window->scale_x;
        *sy = window->scale_y;
        return "resize";
    default:
        *sx = window->scale_x;
        *sy = window->scale_y;
        return "fixed";
    }
}

void win_resize_screen(int64_t w, int64_t h) {
    if (Window* window = win_current()) win_resize_screen_of(*window, w, h);
}

void win_resize_screen_of(Window& window, int64_t w, int64_t h) {
    Surface* old = window.screen;
    if (old->width == w && old->height == h) return;
    // Must come before the casts below, which rely on both sides being positive and small enough
    // for 32 bits.
    if (!win_check_size("Screen", w, h)) return;
    const auto width = static_cast<uint32_t>(w), height = static_cast<uint32_t>(h);
    SdlTexturePtr texture;
    // A window without a renderer has no screen texture to replace. With one, the texture is made
    // before the old screen gives up its bytes, so failing here needs no undoing.
    if (window.renderer) {
        texture = win_make_screen_texture(window.renderer, width, height);
        if (!texture) {
            log_error("Attempt to resize screen failed - could not create new screen texture: " + win_sdl_error());
            return;
        }
    }
    Surface* screen = nullptr;
    {
        ChunkScope scope(old->chunk_name);
        // Declared after the chunk scope, so it is destroyed first and a restore still runs inside
        // that scope. The closing brace ends both before the result is tested.
        ReleasedScreen released(window);
        int32_t address = -1;
        screen = srf_alloc(width, height, window.name + "_screen", address);
        if (screen) released.replaced();
    }
    if (!screen) return;
    if (texture) {
        // Takes ownership of the old texture, which is destroyed at the end of this block, once
        // the record holds the new one.
        SdlTexturePtr previous(window.screen_texture);
        window.screen_texture = texture.release();
    }
    // The window gets its new screen before the old one is freed, so it is not left pointing at a
    // freed surface.
    win_adopt_screen(window, screen);
    // States drawing on the old screen move to the new one.
    srf_free(old);
    shd_upload_screen_size(&window, false);
    win_apply_screen_mode_to(window);
}

void win_get_screen_size(int32_t* w, int32_t* h) {
    const Window* window = win_current();
    if (!window) return;
    *w = static_cast<int32_t>(window->screen->width);
    *h = static_cast<int32_t>(window->screen->height);
}

SdlWindowPtr win_make_replacement(const Window& window, uint32_t sdl_flag, bool remove) {
    SDL_Window* old = window.sdl_window;
    constexpr uint32_t kKept = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE;
    uint32_t flags = SDL_GetWindowFlags(old) & kKept;
    // The path decides the OpenGL flag, not the old window's flags: SDL's own
    // OpenGL renderer sets it on windows of the renderer path too.
    if (window.shader) flags |= SDL_WINDOW_OPENGL;
    // Applied last, so the requested change wins over the flags carried across and over the OpenGL
    // flag.
    flags = remove ? flags & ~sdl_flag : flags | sdl_flag;
    // SDL reads the OpenGL attributes when it creates the window, so they have to be set
    // beforehand.
    if (flags & SDL_WINDOW_OPENGL) shd_set_context_attributes();
    const std::string title = SDL_GetWindowTitle(old);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_GetWindowSize(old, &w, &h);
    return SdlWindowPtr(SDL_CreateWindow(title.c_str(), x, y, w, h, flags));
}

void win_install_replacement(Window& window, SdlWindowPtr sdl_window, RenderSet& set) {
    // The colour key goes with the window it was set on, and comes back with
    // the next present.
    plat_shape_detach(window.shape);
    window.shape = nullptr;
    // The old renderer and textures go before the window they were made for.
    win_take_render_set(window, set);
    SDL_DestroyWindow(window.sdl_window);
    window.sdl_window = sdl_window.release();
    // The shader stage holds its own copy of the pointer, which would otherwise still name the
    // destroyed window.
    if (window.shader) window.shader->sdl_window = window.sdl_window;
    if (window.renderer) win_apply_screen_mode_to(window);
}

void win_recreate(uint32_t sdl_flag, bool remove) {
    Window* window = win_current();
    if (!window) return;
    // Everything new is made before anything old goes: a failure leaves the
    // window working as it was.
    SdlWindowPtr sdl_window = win_make_replacement(*window, sdl_flag, remove);
    if (!sdl_window) {
        log_error("Could not create '" + window->name + "' window: " + win_sdl_error());
        return;
    }
    RenderSet set;
    // The flags are read before the new window has a renderer, so the OpenGL flag here comes from
    // the shader stage or the request itself. On that path the set stays empty.
    if (!(SDL_GetWindowFlags(sdl_window.get()) & SDL_WINDOW_OPENGL) &&
        !win_make_render_set(sdl_window.get(), window->name, window->screen->width, window->screen->height,
                             window->overlay, set))
        return;
    win_install_replacement(*window, std::move(sdl_window), set);
}

void win_set_on_top(bool on) { win_recreate(SDL_WINDOW_ALWAYS_ON_TOP, !on); }

bool win_is_on_top() {
    const Window* window = win_current();
    return window && (SDL_GetWindowFlags(window->sdl_window) & SDL_WINDOW_ALWAYS_ON_TOP);
}

void win_set_colour_key(int32_t index, bool click_through) {
    Window* window = win_current();
    if (!window) return;
    // The old layer goes even when only the index changes; a new one is attached below.
    if (window->colour_key >= 0) {
        plat_shape_detach(window->shape);
        window->shape = nullptr;
    }
    if (index < 0) {
        // The negative value is stored as given, and win_get_colour_key returns that same value.
        window->colour_key = index;
        return;
    }
    // Only the low 8 bits count: 300 becomes index 44.
    const auto key = static_cast<uint8_t>(index);
    window->colour_key = key;
    // A snapshot of the colour without its top byte.
    window->key_rgb = pal_get().entries[key] & 0xFFFFFFu;
    window->click_through = click_through;
    // The layer's shape follows the picture at every present.
    window->shape = plat_shape_attach(window->sdl_window);
    plat_shape_set_click_through(window->shape, click_through);
}

int32_t win_get_colour_key() {
    const Window* window = win_current();
    return window ? window->colour_key : -1;
}

void win_set_title(const std::string& title) {
    if (Window* window = win_current()) SDL_SetWindowTitle(window->sdl_window, title.c_str());
}

std::string win_get_title() {
    const Window* window = win_current();
    return window ? SDL_GetWindowTitle(window->sdl_window) : "";
}

std::string win_get_name() {
    const Window* window = win_current();
    return window ? window->name : "";
}

// The second corner is exclusive: a 1920 x 1080 display at (1920, 0) gives x1 = 3840 and y1 =
// 1080. The outputs keep their values when SDL cannot tell the bounds.
void win_get_display_bounds(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    const Window* window = win_current();
    if (!window) return;
    const int display = SDL_GetWindowDisplayIndex(window->sdl_window);
    SDL_Rect bounds;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
    *x0 = bounds.x;
    *y0 = bounds.y;
    *x1 = bounds.x + bounds.w;
    *y1 = bounds.y + bounds.h;
}

// Each output may be null when the caller does not need it, as SDL fills locals first.
void win_get_layout(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    const Window* window = win_current();
    if (!window) return;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(window->sdl_window, &wx, &wy);
    SDL_GetWindowSize(window->sdl_window, &ww, &wh);
    if (x) *x = wx;
    if (y) *y = wy;
    if (width) *width = ww;
    if (height) *height = wh;
}

void win_set_layout(int32_t x, int32_t y, int32_t w, int32_t h) {
    Window* window = win_current();
    if (!window) return;
    // A size below 1 only moves the window; one too large for SDL's window
    // buffer is refused before anything changes.
    if (w >= 1 && h >= 1 && !win_check_size("Window", w, h)) return;
    SDL_SetWindowPosition(window->sdl_window, x, y);
    if (w < 1 || h < 1) return;
    SDL_SetWindowSize(window->sdl_window, w, h);
    // Called directly with the requested size, so the screen follows within this call.
    win_on_resized(window, w, h);
}

void win_raise(bool flag) {
    Window* window = win_current();
    if (window && flag) SDL_RaiseWindow(window->sdl_window);
}
