// The display's start-up and per-frame presentation. Windows arrive with the
// window registry; until then no window exists, so every window query has
// nothing to answer and every window operation has nothing to act on.
#include "talvo/display/display.h"

#include <SDL.h>

#include "talvo/core/log.h"

void shd_init() {
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    log_info("OpenGL initialized.");
}

void win_present_all() {}

void win_present_current() {}

Surface* win_get_screen(const Window*) { return nullptr; }

SDL_Window* win_get_sdl_window(const Window*) { return nullptr; }

void win_delete_all(bool) {}

void win_palette_changed() {}

void win_get_layout(int32_t*, int32_t*, int32_t*, int32_t*) {}

uint8_t* win_screen_palette(Window*) { return nullptr; }

int32_t win_screen_mode(const Window*) { return 1; }

void win_screen_scale(const Window*, double* scale_x, double* scale_y) {
    if (scale_x) *scale_x = 1.0;
    if (scale_y) *scale_y = 1.0;
}

bool win_has_shader(const Window*) { return false; }

void shd_snapshot(const std::string&, int32_t, int32_t) {}
