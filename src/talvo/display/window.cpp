// The window registry: creating windows on the SDL renderer path, registering,
// selecting and deleting them.
#include <SDL.h>

#include <cmath>

#include "talvo/core/chunk.h"
#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/splash.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/surface.h"
#include "talvo/input/input.h"
#include "talvo/platform/window_shape.h"
#include "talvo/tools/console.h"

namespace {

// An entry must leave the registry before its record is destroyed: is_registered trusts the
// addresses found here, and win_destroy takes the replacement window from here.
OrderedMap<Window*> registry;
bool first_window_done = false;
// Position for the next SDL window only; creating one sets it back to undefined.
int32_t next_x = SDL_WINDOWPOS_UNDEFINED, next_y = SDL_WINDOWPOS_UNDEFINED;

// Compares addresses only: the record may be gone.
bool is_registered(const Window* window) {
    for (const auto& entry : registry)
        if (entry.second == window) return true;
    return false;
}

// Removes a registered window's entry and destroys it.
void remove_and_destroy(Window* window) {
    registry.erase(window->name);
    win_destroy(window);
}

// A record on its way into the registry. Registration calls into scripts
// (hooks, the splash's event pump), which may delete the window: destroying
// marks every pending record of that window as gone. Unless registration
// completes, the window is destroyed, whatever error or stop unwinds through.
class PendingWindow {
public:
    explicit PendingWindow(Window* window) : window_(window), next_(pending_head) { pending_head = this; }
    ~PendingWindow() {
        // Unlinks this record wherever it stands in the list, since registrations can nest.
        PendingWindow** link = &pending_head;
        while (*link != this) link = &(*link)->next_;
        *link = next_;
        // gone_ is tested before window_ is used at all. The record may be freed, and a newer
        // window could have the same address, so is_registered alone could not tell them apart.
        if (done_ || gone_) return;
        if (is_registered(window_))
            remove_and_destroy(window_);
        else
            win_destroy(window_);
    }
    PendingWindow(const PendingWindow&) = delete;
    PendingWindow& operator=(const PendingWindow&) = delete;

    bool gone() const { return gone_; }
    // From here on the registry's entry keeps the window and the destructor leaves it alone.
    void commit() { done_ = true; }

    // Marks all matching records instead of stopping at the first.
    static void mark_gone(const Window* window) {
        for (PendingWindow* p = pending_head; p; p = p->next_)
            if (p->window_ == window) p->gone_ = true;
    }

private:
    static inline PendingWindow* pending_head = nullptr;
    Window* window_;
    PendingWindow* next_;
    bool done_ = false;
    bool gone_ = false;
};

}  // namespace

OrderedMap<Window*>& win_registry() { return registry; }

Window* win_current() { return g_state ? g_state->window : nullptr; }

Window* win_find(const std::string& name) {
    Window* const* found = registry.find(name);
    return found ? *found : nullptr;
}

Window* win_first() { return registry.empty() ? nullptr : registry.begin()->second; }

size_t win_count() { return registry.size(); }

std::string win_sdl_error() { return SDL_GetError(); }

// Both limits are included. The sizes arrive as 64-bit values and are tested before win_create
// narrows them; 4294967297 would otherwise turn into 1.
bool win_check_size(const char* what, int64_t w, int64_t h) {
    if (w >= 1 && w <= kMaxScreenSide && h >= 1 && h <= kMaxScreenSide) return true;
    log_error(std::string(what) + " size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range.");
    return false;
}

// Changes only the current window. Unlike win_select it does not point drawing at that window's
// screen.
CurrentWindowScope::CurrentWindowScope(Window* window) : saved_(g_state->window) { g_state->window = window; }

CurrentWindowScope::~CurrentWindowScope() {
    // A window deleted meanwhile is not brought back.
    if (!saved_ || is_registered(saved_)) g_state->window = saved_;
}

// Windows can share an overlay, so its protection ends only when no registered window uses it any
// more. The surface itself is not freed here. Clearing the field first keeps this window from
// counting as a user.
void win_drop_overlay(Window& window) {
    Surface* overlay = window.overlay;
    window.overlay = nullptr;
    if (!overlay) return;
    for (const auto& [name, other] : registry)
        if (other->overlay == overlay) return;
    overlay->is_protected = 0;
}

void win_adopt_screen(Window& window, Surface* screen) {
    window.screen = screen;
    Window* w = &window;
    // The second callback holds a bare pointer, so it looks the address up before using it.
    // win_destroy frees the screen when the entry is already gone, so a call made from there
    // cannot destroy the window twice.
    chk_set_owner(screen->pixels, {"window", window.name, [] { return true; }, [w] {
                                       if (is_registered(w)) remove_and_destroy(w);
                                   }});
}

SdlTexturePtr win_make_overlay_texture(SDL_Renderer* renderer, const Surface& overlay) {
    // SDL reads this hint when a texture is created, so it must be set before the call below; "0"
    // selects nearest-pixel scaling.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SdlTexturePtr texture(SDL_CreateTexture(renderer, win_texture_format(renderer, true), SDL_TEXTUREACCESS_STREAMING,
                                            static_cast<int>(overlay.width), static_cast<int>(overlay.height)));
    if (!texture) return texture;
    // Lets the alpha of the overlay's pixels decide where the screen texture below shows through.
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetTextureColorMod(texture.get(), 255, 255, 255);
    SDL_SetTextureAlphaMod(texture.get(), 255);
    return texture;
}

// Builds everything in set without touching a window. On failure it logs the reason, leaves set
// empty and returns false, so the caller's window keeps what it had.
bool win_make_render_set(SDL_Window* sdl_window, const std::string& name, uint32_t screen_w, uint32_t screen_h,
                         const Surface* overlay, RenderSet& set) {
    set.renderer.reset(SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED));
    if (!set.renderer) {
        // No working OpenGL (or no display at all): the game still shows.
        log_warn("Could not create an accelerated renderer for '" + name +
                 "' window, using the software renderer: " + win_sdl_error());
        set.renderer.reset(SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE));
    }
    if (!set.renderer) {
        log_error("Could not create renderer for '" + name + "' window: " + win_sdl_error());
        return false;
    }
    set.screen_texture = win_make_screen_texture(set.renderer.get(), screen_w, screen_h);
    if (!set.screen_texture) {
        // Copied before the set is cleared, because destroying SDL objects may replace SDL's error
        // text.
        const std::string error = win_sdl_error();
        set = RenderSet{};
        log_error("Could not create texture for '" + name + "' window: " + error);
        return false;
    }
    if (overlay) {
        set.overlay_texture = win_make_overlay_texture(set.renderer.get(), *overlay);
        if (!set.overlay_texture) {
            const std::string error = win_sdl_error();
            set = RenderSet{};
            log_error("Could not create texture for '" + name + "' window: " + error);
            return false;
        }
    }
    SDL_SetRenderDrawColor(set.renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(set.renderer.get());
    return true;
}

// The window's raw pointers are owning: the old objects are destroyed here, then the new ones move
// over and set is left empty. Passing an empty set therefore just frees what the window has, as
// win_release_sdl_objects does.
void win_take_render_set(Window& window, RenderSet& set) {
    // Textures go before the renderer that made them.
    SdlTexturePtr old_overlay(window.overlay_texture), old_screen(window.screen_texture);
    SdlRendererPtr old_renderer(window.renderer);
    old_overlay.reset();
    old_screen.reset();
    old_renderer.reset();
    window.renderer = set.renderer.release();
    window.screen_texture = set.screen_texture.release();
    window.overlay_texture = set.overlay_texture.release();
}

void win_release_sdl_objects(Window& window) {
    // The shape goes first, while the SDL window still exists, and the renderer goes before the
    // window it draws to.
    plat_shape_detach(window.shape);
    window.shape = nullptr;
    RenderSet none;
    win_take_render_set(window, none);
    if (window.sdl_window) SDL_DestroyWindow(window.sdl_window);
    window.sdl_window = nullptr;
}

SDL_Window* win_create_sdl_window(const std::string& name, int64_t w, int64_t h, double scale,
                                  const std::string& window_mode, int32_t* mode_code, uint32_t extra_flags,
                                  bool* sdl_failed) {
    if (name.empty()) {
        log_error("Could not create window: name cannot be empty.");
        return nullptr;
    }
    if (w == 0 || h == 0) {
        log_error("Could not create window: width and height cannot be 0.");
        return nullptr;
    }
    if (!win_check_size("Screen", w, h)) return nullptr;
    // Done after the name and size checks, so a bad request leaves the old window alone. It comes
    // before SDL is asked for the new window, so if that fails the old one is gone as well.
    if (Window* old = win_find(name)) {
        log_warn("Window '" + name + "' already exists, deleting it.");
        remove_and_destroy(old);
    }
    // The fraction is cut off and huge results saturate instead of overflowing: 3 * 1.5 gives 4.
    int32_t pixel_w = conv_sat_i32(std::trunc(static_cast<double>(w) * scale));
    int32_t pixel_h = conv_sat_i32(std::trunc(static_cast<double>(h) * scale));
    uint32_t flags = extra_flags;
    // Stays 4 for any mode name not matched below.
    int32_t code = 4;
    if (window_mode == "resize") {
        code = 1;
        flags |= SDL_WINDOW_RESIZABLE;
    } else if (window_mode == "fullscreen") {
        code = 2;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Rect bounds;
        // Uses the bounds of display 0; if SDL cannot tell them, the scaled size stays.
        if (SDL_GetDisplayBounds(0, &bounds) == 0) {
            pixel_w = bounds.w;
            pixel_h = bounds.h;
        }
    } else if (window_mode == "borderless") {
        code = 3;
        flags |= SDL_WINDOW_BORDERLESS;
    }
    *mode_code = code;
    SDL_Window* sdl_window = SDL_CreateWindow("TALVO", next_x, next_y, pixel_w, pixel_h, flags);
    // The requested position is used up even if the window could not be created, but the early
    // returns above leave it for the next attempt.
    next_x = next_y = SDL_WINDOWPOS_UNDEFINED;
    if (!sdl_window) {
        // A caller that passes sdl_failed gets the flag instead of a log entry and handles the
        // failure itself.
        if (sdl_failed)
            *sdl_failed = true;
        else
            log_error("Could not create '" + name + "' window: " + win_sdl_error());
    }
    return sdl_window;
}

bool win_create(const std::string& name, int64_t w, int64_t h, double scale, const std::string& window_mode,
                const std::string& screen_mode, int32_t address, bool system) {
    int32_t mode_code = 0;
    SdlWindowPtr sdl_window(win_create_sdl_window(name, w, h, scale, window_mode, &mode_code, 0));
    if (!sdl_window) return false;
    // Declared after sdl_window so that on an early return the renderer is destroyed before its
    // window.
    RenderSet set;
    if (!win_make_render_set(sdl_window.get(), name, static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr, set))
        return false;
    int32_t at = address;
    std::unique_ptr<Surface, void (*)(Surface*)> screen(
        srf_alloc(static_cast<uint32_t>(w), static_cast<uint32_t>(h), name + "_screen", at), srf_free);
    if (!screen) return false;

    // The record takes over the SDL window and the screen here, and the render set on the next
    // line. win_register then destroys the window if registration does not complete, so it must
    // not be used after a false result.
    Window* window = win_new_record(name, sdl_window.release(), mode_code, screen.release(), w, h, scale, system);
    win_take_render_set(*window, set);
    return win_register(window, name, screen_mode);
}

Window* win_new_record(const std::string& name, SDL_Window* sdl_window, int32_t mode_code, Surface* screen, int64_t w,
                       int64_t h, double scale, bool system) {
    auto* window = new Window;
    window->name = name;
    window->sdl_window = sdl_window;
    window->window_mode = mode_code;
    // Needs the name set above, which goes into the screen's owner entry.
    win_adopt_screen(*window, screen);
    window->scale_x = window->scale_y = scale;
    window->system = system ? 1 : 0;
    // The scaled size is kept even for a fullscreen window, whose SDL window takes the display's
    // size instead.
    window->windowed_w = conv_sat_i32(std::trunc(static_cast<double>(w) * scale));
    window->windowed_h = conv_sat_i32(std::trunc(static_cast<double>(h) * scale));
    return window;
}

bool win_register(Window* window, const std::string& title, const std::string& screen_mode) {
    PendingWindow pending(window);
    // Starts as the identity, so each screen colour shows the palette entry of the same number.
    for (int i = 0; i < 256; ++i) window->screen_palette[i] = static_cast<uint8_t>(i);
    // Comes before win_select, which finds the window by name. An entry of the same name must be
    // gone by now, or its window would be lost; win_create_sdl_window sees to that.
    registry.set(window->name, window);
    win_select(window->name);
    win_set_screen_mode(screen_mode, window->scale_x, window->scale_y);
    // The calls above can run script hooks that delete the window, so window must not be touched
    // before this test. The one after the splash is there for the same reason.
    if (pending.gone()) return false;
    window->on_close = win_default_close;
    log_info("Created new window '" + window->name + "'.");
    if (!first_window_done) {
        // Set before the splash runs, so a window registered from its event pump does not start a
        // second splash.
        first_window_done = true;
        draw_reset_clip();
        boot_play_splash();
        if (pending.gone()) {
            log_info("Window closed before the end of the boot sequence.");
            return false;
        }
    }
    // Until now the window carried the title given at creation, so the first window shows its own
    // title only after the splash.
    SDL_SetWindowTitle(window->sdl_window, title.c_str());
    pending.commit();
    return true;
}

void win_select(const std::string& name) {
    Window* window = win_find(name);
    if (!window) {
        log_error("Window '" + name + "' doesn't exist.");
        return;
    }
    // An unknown name returned above, leaving the current window and the drawing target as they
    // were.
    g_state->window = window;
    srf_target_screen();
}

// Expects the window to be out of the registry, or never in it. Otherwise win_first below could
// offer the dying window as its own replacement.
void win_destroy(Window* window) {
    PendingWindow::mark_gone(window);
    log_info("Deleting window '" + window->name + "'.");
    // Input, console and state drop the pointer before anything is freed. With no window left the
    // replacement is null.
    inp_forget_window(window);
    con_forget_window(window);
    state_replace_window(window, win_first());
    if (window->screen) srf_free(window->screen);
    window->screen = nullptr;
    win_drop_overlay(*window);
    // The shader goes while the SDL window its context belongs to still exists.
    if (window->shader) shd_destroy(window);
    win_release_sdl_objects(*window);
    delete window;
}

void win_delete(const std::string& name) {
    Window* window = win_find(name);
    if (!window) {
        log_warn("Could not delete inexistant window '" + name + "'.");
        return;
    }
    remove_and_destroy(window);
}

void win_delete_all(bool all) {
    // The scan starts again after each deletion, because destroying a window erases an entry and
    // would invalidate the loop over the registry. Each round removes one window, and with all
    // false the system windows stay.
    while (true) {
        Window* doomed = nullptr;
        for (const auto& [name, window] : registry)
            if (all || !window->system) {
                doomed = window;
                break;
            }
        if (!doomed) return;
        remove_and_destroy(doomed);
    }
}

void win_set_next_position(int32_t x, int32_t y) {
    next_x = x;
    next_y = y;
}

void win_default_close(const std::string&) { scr_stop(false); }

// The next window to be registered plays the splash again.
void win_reset_first_window() { first_window_done = false; }

Surface* win_get_screen(const Window* window) { return window ? window->screen : nullptr; }

SDL_Window* win_get_sdl_window(const Window* window) { return window ? window->sdl_window : nullptr; }

uint8_t* win_screen_palette(Window* window) { return window ? window->screen_palette : nullptr; }

int32_t win_screen_mode(const Window* window) {
    // Any other code presents like "fixed".
    const int32_t mode = window ? window->screen_mode : 1;
    // Codes 1 to 5 pass unchanged, while 0 or 6 gives 4. Without a window the result is 1.
    return mode >= 1 && mode <= 5 ? mode : 4;
}

// Without a window the outputs are left untouched, so callers should set them beforehand; either
// pointer may be null.
void win_screen_scale(const Window* window, double* scale_x, double* scale_y) {
    if (!window) return;
    if (scale_x) *scale_x = window->scale_x;
    if (scale_y) *scale_y = window->scale_y;
}

bool win_has_shader(const Window* window) { return window && window->shader; }
