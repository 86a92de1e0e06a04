#pragma once
// Windows: the window record and registry, window and screen modes, window
// properties, presenting frames on the SDL renderer, window events and the
// window-to-screen mapping. Every operation without a name works on the
// current window (the current State's) and does nothing without one.
#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_WindowEvent;
struct Surface;
struct ShaderState;
struct WindowShape;

// A window's close action, given the window's name.
using WindowCloseAction = void (*)(const std::string& name);

struct Window {
    std::string name;
    SDL_Window* sdl_window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;  // the screen's size, in the renderer's own format
    int32_t window_mode = 0;                 // 1 resize, 2 fullscreen, 3 borderless, 4 fixed
    Surface* screen = nullptr;               // "<name>_screen", owned, never registered
    Surface* overlay = nullptr;              // registered surface drawn over the screen
    SDL_Texture* overlay_texture = nullptr;
    uint8_t overlay_key = 0;  // remapped overlay index shown transparent
    uint8_t system = 0;       // survives the graphics reset
    double scale_x = 0, scale_y = 0;
    int32_t windowed_w = 0, windowed_h = 0;  // size restored when leaving fullscreen
    int32_t screen_mode = 0;                 // 1 stretch, 2 intscale, 3 scale, 4 fixed, 5 resize
    int32_t colour_key = -1;                 // palette index of the see-through colour, < 0 for none
    uint32_t key_rgb = 0;                    // that index's colour when the key was set
    bool click_through = false;
    WindowShape* shape = nullptr;  // the colour-key layer, when the video driver has one
    WindowCloseAction on_close = nullptr;
    ShaderState* shader = nullptr;  // the OpenGL stage; none on the SDL renderer path
    uint8_t screen_palette[256] = {};
};

// Screen sizes a window accepts, each way.
inline constexpr int64_t kMaxScreenSide = 16384;

// Registry (in creation order: presentation, deletion and "first remaining").
bool win_create(const std::string& name, int64_t w, int64_t h, double scale, const std::string& window_mode,
                const std::string& screen_mode, int32_t address, bool system);
// Validation, replacement of a same-named window and the SDL window itself.
// With sdl_failed given, SDL's own failure is flagged there instead of reported.
SDL_Window* win_create_sdl_window(const std::string& name, int64_t w, int64_t h, double scale,
                                  const std::string& window_mode, int32_t* mode_code, uint32_t extra_flags,
                                  bool* sdl_failed = nullptr);
// Puts a finished record into service (and plays the boot splash for the
// first window ever). Takes the record: on false it is gone.
bool win_register(Window* window, const std::string& title, const std::string& screen_mode);
void win_select(const std::string& name);
void win_destroy(Window* window);
void win_delete(const std::string& name);
Window* win_find(const std::string& name);
// The first window in registry order, or null.
Window* win_first();
size_t win_count();
void win_set_next_position(int32_t x, int32_t y);
void win_default_close(const std::string& name);
// Back to program start (tests only): the next window plays the splash again.
void win_reset_first_window();

// Window and screen modes, screen size and re-creation.
void win_set_mode(const std::string& name);
std::string win_get_mode();
void win_set_screen_mode(const std::string& name, double sx, double sy);
std::string win_get_screen_mode(double* sx, double* sy);
void win_resize_screen(int64_t w, int64_t h);
void win_get_screen_size(int32_t* w, int32_t* h);
void win_recreate(uint32_t sdl_flag, bool remove);
void win_set_on_top(bool on);
bool win_is_on_top();

// Other properties.
void win_set_colour_key(int32_t index, bool click_through);
int32_t win_get_colour_key();
void win_set_title(const std::string& title);
std::string win_get_title();
std::string win_get_name();
void win_get_display_bounds(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
void win_set_layout(int32_t x, int32_t y, int32_t w, int32_t h);
void win_raise(bool flag);

// Presentation.
void win_present(Window* window);
void win_present_current();
void win_present_named(const std::string& name);
void win_apply_screen_mode();
void win_set_overlay(const std::string& surface_name, uint8_t key);
std::string win_get_overlay_name();

// Where the screen's picture lies in a W x H output for the window's screen
// mode: the same rectangle the renderer draws, the colour-key layer cuts and
// the pointer mapping assumes.
struct ScreenRect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};
ScreenRect win_screen_rect(const Window& window, int64_t W, int64_t H);

// The screen's bytes as colours: out[i] = table[in[i]] for a w x h picture,
// rows `pitch` bytes apart in the output.
void win_convert(const uint8_t* in, uint32_t w, uint32_t h, const uint32_t* table, uint8_t* out, int pitch);

// Window events (called by the event pump).
void win_handle_window_event(const SDL_WindowEvent& event);
void win_on_move_event(uint32_t id, int32_t x, int32_t y);
void win_on_resize_event(uint32_t id, int32_t w, int32_t h);
void win_on_focus_event(uint32_t id, bool gained);
void win_on_close_event(uint32_t id);
void win_on_resized(Window* window, int32_t w, int32_t h);
void win_set_close_callback(WindowCloseAction action);
void cb_window_close(const std::string& name);
// The reserved global that holds a window's script close callback.
std::string win_close_global(const std::string& name);
// Desktop position of the current window's screen pixel (0, 0) and the scale
// of its picture. A factor of 0 (a window smaller than its screen in
// "intscale", "fixed" at 0) is given as 1, so dividing by it is always safe.
void win_get_screen_transform(int32_t* x, int32_t* y, double* sx, double* sy);
bool win_has_focus();
