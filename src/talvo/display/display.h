#pragma once
// What the rest of the engine uses of the display: the shader stage's start-up,
// presenting every window, the windows' screen surfaces and screen remaps, and
// the layout and snapshot a screenshot needs.
#include <cstdint>
#include <string>

struct Window;
struct Surface;
struct SDL_Window;

void shd_init();
void win_present_all();
// Presents the current window at once (progress of long operations).
void win_present_current();
Surface* win_get_screen(const Window* window);
SDL_Window* win_get_sdl_window(const Window* window);

// Destroys every window (all) or every window that is not a system window.
void win_delete_all(bool all);
// Refreshes the palette of every window that draws through a shader stage.
void win_palette_changed();
// Position and size in desktop pixels of the current window; writes nothing
// without one. Any pointer may be null.
void win_get_layout(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// The window's screen remap (256 entries, screen byte -> palette index).
uint8_t* win_screen_palette(Window* window);
// Screen modes: 1 stretch, 2 intscale, 3 scale, 4 fixed, 5 resize.
int32_t win_screen_mode(const Window* window);
void win_screen_scale(const Window* window, double* scale_x, double* scale_y);
bool win_has_shader(const Window* window);
// Renders the current window through its shader stage into a PNG at path.
void shd_snapshot(const std::string& path, int32_t width, int32_t height);
