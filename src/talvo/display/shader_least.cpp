// The shader stage's start-up, and its least form until the stage is built:
// no window ever has a stage, so a window asked for with a shader takes the
// SDL renderer path, and there is nothing to destroy or snapshot.
#include <SDL.h>

#include "talvo/core/log.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/window.h"

void shd_init() {
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    log_info("OpenGL initialized.");
}

bool win_create_shader(const std::string& name, int64_t w, int64_t h, double scale, const std::string& window_mode,
                       const std::string& screen_mode, const std::string&, int32_t address, bool system) {
    log_warn("Error while creating window with OpenGL shader, resorting to SDL rendering instead.");
    return win_create(name, w, h, scale, window_mode, screen_mode, address, system);
}

void shd_destroy(Window*) {}

void shd_snapshot(const std::string&, int32_t, int32_t) {}
