// The display's start-up and per-frame presentation. Windows arrive with the
// window registry; until then there is nothing to present.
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

Surface* win_get_screen(const Window*) { return nullptr; }

SDL_Window* win_get_sdl_window(const Window*) { return nullptr; }
