// The shader's uniforms and samplers: the engine's uniforms and when they are
// refreshed, sampler textures, the location cache, the script's setters and
// surfaces bound to samplers.
#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>

#include "talvo/core/clock.h"
#include "talvo/core/log.h"
#include "talvo/display/shader.h"
#include "talvo/display/shader_internal.h"
#include "talvo/display/window.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"

namespace {

// A uniform's cached location; -1 when it was never looked up or is not active.
int32_t cached_location(const ShaderState& stage, const std::string& name) {
    const auto found = stage.locations.find(name);
    return found == stage.locations.end() ? -1 : found->second;
}

// With lookup set, GL is asked again and the cache entry is overwritten. Without it only the cache
// is read, so a uniform the shader lacks costs no query and no second warning. A name that was
// never looked up gives -1, and its sender then sends nothing.
int32_t location_of(ShaderState& stage, const std::string& name, bool lookup) {
    return lookup ? shd_find_uniform(stage, name) : cached_location(stage, name);
}

void send_palette(ShaderState& stage, const Window& window, bool lookup) {
    const int32_t location = location_of(stage, "palette", lookup);
    if (location < 0) return;
    const uint32_t* colours = pal_get().entries;
    GLfloat rgb[256 * 3];
    for (int i = 0; i < 256; ++i) {
        // Colour i of the screen goes through the window's screen_palette to an entry of the
        // palette. The low 24 bits of the entry are red, green and blue, so 0xFF8000 becomes about
        // 1.0, 0.502, 0.0; the top byte is dropped.
        const uint32_t c = colours[window.screen_palette[i]];
        rgb[i * 3] = static_cast<GLfloat>((c >> 16) & 0xFF) / 255.0f;
        rgb[i * 3 + 1] = static_cast<GLfloat>((c >> 8) & 0xFF) / 255.0f;
        rgb[i * 3 + 2] = static_cast<GLfloat>(c & 0xFF) / 255.0f;
    }
    glUniform3fv(location, 256, rgb);
}

void send_size(int32_t location, uint32_t w, uint32_t h) {
    if (location >= 0) glUniform2f(location, static_cast<GLfloat>(w), static_cast<GLfloat>(h));
}

void send_screen_size(ShaderState& stage, const Window& window, bool lookup) {
    send_size(location_of(stage, "screenSize", lookup), window.screen->width, window.screen->height);
}

void send_overlay_size(ShaderState& stage, const Window& window, bool lookup) {
    // Looked up before the overlay test, so the location is cached even while the window has no
    // overlay, and a later refresh without lookup can still find it.
    const int32_t location = location_of(stage, "overlaySize", lookup);
    if (window.overlay) send_size(location, window.overlay->width, window.overlay->height);
}

void send_real_size(ShaderState& stage, bool lookup) {
    const int32_t location = location_of(stage, "realSize", lookup);
    int w = 0, h = 0;
    // This size is in pixels, which on high-density displays can be larger than the size the
    // window was created with.
    SDL_GL_GetDrawableSize(stage.sdl_window, &w, &h);
    send_size(location, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

// The current window's stage with its context current; null without one.
ShaderState* current_stage() {
    Window* window = win_current();
    if (!window || !window->shader) return nullptr;
    shd_make_current(window);
    return window->shader;
}

}  // namespace

// Stores the answer even when it is -1, so shd_get_location later finds the entry and neither
// queries nor warns again for that name. Calling this directly queries GL each time.
int32_t shd_find_uniform(ShaderState& stage, const std::string& name) {
    const GLint location = glGetUniformLocation(stage.program, name.c_str());
    if (location < 0) log_warn("Couldn't find '" + name + "' uniform in shader.");
    stage.locations[name] = location;
    return location;
}

int32_t shd_add_sampler(ShaderState& stage, const std::string& name) {
    const GLint location = glGetUniformLocation(stage.program, name.c_str());
    if (location < 0) log_warn("Couldn't find '" + name + "' sampler in shader.");
    // The unit doubles as the texture's index in stage.textures: with two textures present, the
    // new one gets index 2 and unit 2. shd_upload_frame and shd_bind_surface rely on this, so the
    // vector must not be reordered.
    const auto unit = static_cast<int32_t>(stage.textures.size());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // On its own unit: binding it on whichever unit is active would take
    // that unit's texture away from its sampler.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    constexpr GLfloat kBorder[] = {0.0f, 1.0f, 0.0f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kBorder);
    // shd_upload_surface stores integer texels, which GL samples only with nearest filtering; a
    // linear or mipmapped filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // glUniform1i writes to the program in use, so that must be stage.program. For an inactive
    // sampler the call does nothing, yet the name still gets its own unit and texture.
    glUniform1i(location, unit);
    stage.textures.push_back(texture);
    stage.samplers[name] = unit;
    return unit;
}

int32_t shd_get_location(ShaderState& stage, const std::string& name, bool is_sampler) {
    // Samplers and uniforms are cached apart: a name used both ways never
    // hands a uniform location out as a texture unit, or the reverse.
    auto& cache = is_sampler ? stage.samplers : stage.locations;
    const auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    return is_sampler ? shd_add_sampler(stage, name) : shd_find_uniform(stage, name);
}

int32_t shd_get_current_location(const std::string& name, bool is_sampler) {
    ShaderState* stage = current_stage();
    return stage ? shd_get_location(*stage, name, is_sampler) : -1;
}

// The caller must have made the stage's context current, unlike the shd_upload functions below
// that take a window and switch to it themselves.
void shd_refresh_all(ShaderState& stage, const Window& window) {
    send_palette(stage, window, true);
    send_screen_size(stage, window, true);
    send_overlay_size(stage, window, true);
    send_real_size(stage, true);
}

// Refreshes asked for by other parts of the display: on the window's own
// context, whichever window's context was current.
void shd_upload_palette(Window* window, bool lookup) {
    if (!window || !window->shader) return;
    shd_make_current(window);
    send_palette(*window->shader, *window, lookup);
}

void shd_upload_screen_size(Window* window, bool lookup) {
    if (!window || !window->shader) return;
    shd_make_current(window);
    send_screen_size(*window->shader, *window, lookup);
}

void shd_upload_overlay_size(Window* window, bool lookup) {
    if (!window || !window->shader) return;
    shd_make_current(window);
    send_overlay_size(*window->shader, *window, lookup);
}

void shd_upload_real_size(Window* window, bool lookup) {
    if (!window || !window->shader) return;
    shd_make_current(window);
    send_real_size(*window->shader, lookup);
}

void shd_send_frame_uniforms(ShaderState& stage, const Window& window) {
    // A location of -1 goes to GL unchanged, which ignores it.
    glUniform1f(shd_get_location(stage, "time", false), static_cast<GLfloat>(time_now()));
    glUniform1i(shd_get_location(stage, "overlayCKey", false), window.overlay_key);
}

// Writes to the texture bound on the active unit, so the caller picks the unit and binds first.
// glTexImage2D replaces the storage, so the size may differ from one call to the next.
void shd_upload_surface(const Surface& surface) {
    // Rows are read without padding. With GL's default alignment of 4, a surface 5 pixels wide
    // would be read as if each row took 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, static_cast<GLsizei>(surface.width), static_cast<GLsizei>(surface.height),
                 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, surface.bytes());
}

void shd_upload_frame(ShaderState& stage, const Window& window) {
    // The unit is chosen again here because shd_add_sampler and shd_bind_surface leave their own
    // unit active.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, stage.textures[0]);
    shd_upload_surface(*window.screen);
    if (window.overlay) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, stage.textures[1]);
        shd_upload_surface(*window.overlay);
    }
}

// One value is an array of one: glUniform2fv(location, 1, v) is glUniform2f(location, v[0], v[1]).
void shd_set_float(const std::string& name, const float* values, int components) {
    shd_set_float_array(name, values, 1, components);
}

void shd_set_int(const std::string& name, const int32_t* values, int components) {
    shd_set_int_array(name, values, 1, components);
}

// values must hold count * components numbers: 3 vectors of 2 components read 6 floats.
void shd_set_float_array(const std::string& name, const float* values, int32_t count, int components) {
    const int32_t location = shd_get_current_location(name, false);
    if (location < 0) return;
    // GLEW fills these pointers at run time, so the table is built on each call; one built before
    // GLEW was initialised would hold nulls. The clamp keeps the index within it: 0 components
    // uses the first entry, 7 the last.
    const PFNGLUNIFORM1FVPROC set[] = {glUniform1fv, glUniform2fv, glUniform3fv, glUniform4fv};
    set[std::clamp(components, 1, 4) - 1](location, count, values);
}

void shd_set_int_array(const std::string& name, const int32_t* values, int32_t count, int components) {
    const int32_t location = shd_get_current_location(name, false);
    if (location < 0) return;
    const PFNGLUNIFORM1IVPROC set[] = {glUniform1iv, glUniform2iv, glUniform3iv, glUniform4iv};
    set[std::clamp(components, 1, 4) - 1](location, count, values);
}

void shd_bind_surface(const std::string& sampler, const std::string& surface_name) {
    // A sampler seen for the first time gets its unit and texture here, even if the surface is
    // then not found.
    const int32_t unit = shd_get_current_location(sampler, true);
    if (unit < 0) return;
    const Surface* surface = srf_find(surface_name);
    if (!surface) return;
    // A unit of 0 or more proves that there is a current window with a shader, and its context is
    // already current.
    ShaderState& stage = *win_current()->shader;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, stage.textures[static_cast<size_t>(unit)]);
    shd_upload_surface(*surface);
}
