#pragma once
// What the rest of the engine uses of the display: the shader stage's start-up,
// presenting every window, and a window's screen surface.
struct Window;
struct Surface;
struct SDL_Window;

void shd_init();
void win_present_all();
Surface* win_get_screen(const Window* window);
SDL_Window* win_get_sdl_window(const Window* window);
