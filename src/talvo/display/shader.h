#pragma once
// The per-window OpenGL shader stage: a window can show its frames through a
// fragment shader of the script's instead of through the SDL renderer. The
// stage owns the window's OpenGL context, the program (a built-in vertex
// shader drawing one quad over the viewport, and the script's fragment
// shader), the screen and overlay as 8-bit unsigned-integer textures, the
// script's sampler textures and the uniform location cache.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct Window;
struct SDL_Window;
using SDL_GLContext = void*;

struct ShaderState {
    SDL_GLContext context = nullptr;
    SDL_Window* sdl_window = nullptr;  // the window the context draws into
    uint32_t program = 0;
    uint32_t vertex_shader = 0;
    uint32_t fragment_shader = 0;  // recompiled in place when the shader is replaced
    uint32_t vbo = 0;
    uint32_t vao = 0;
    // Texture name by unit: 0 "screenData", 1 "overlayData", then the
    // script's samplers in their order of first use.
    std::vector<uint32_t> textures;
    // Uniform locations by name, -1 for a name the program has no active
    // uniform of; and sampler units by name. Emptied when the program is linked anew.
    std::unordered_map<std::string, int32_t> locations;
    std::unordered_map<std::string, int32_t> samplers;
};

// The context attributes every stage asks for (also set again before each
// stage's window is made: SDL's own OpenGL renderer changes them).
void shd_set_context_attributes();

// newwin with a fragment shader: true when a window of that name exists and
// is registered afterwards, on either path.
bool win_create_shader(const std::string& name, int64_t w, int64_t h, double scale, const std::string& window_mode,
                       const std::string& screen_mode, const std::string& shader, int32_t address, bool system);
// Builds a stage for the window into window->shader; `failed` tells of any
// failure, compile and link failures included (the stage is still made then).
ShaderState* shd_create(Window* window, const std::string& text, bool* failed);
// The fragment source: a name ending in ".shader" (and longer than that) is
// a file, from the packed project or the disk; any other text is the source.
std::string shd_load_source(const std::string& text);
// Turns a shader on for the current window, or replaces its shader.
bool shd_set_shader(const std::string& text);
// Turns the current window's shader off.
void shd_disable();
// Deletes the window's stage; nothing when it has none.
void shd_destroy(Window* window);
void shd_make_current(Window* window);
// Reports every pending OpenGL error as a warning; true when there was one.
bool shd_check_errors();
std::string shd_error_list();

// Uniforms and samplers.
int32_t shd_find_uniform(ShaderState& stage, const std::string& name);
int32_t shd_add_sampler(ShaderState& stage, const std::string& name);
int32_t shd_get_location(ShaderState& stage, const std::string& name, bool is_sampler);
int32_t shd_get_current_location(const std::string& name, bool is_sampler);
// Refreshes of the engine's uniforms; with lookup the name is asked of GL
// again (with its warning), without it only a cached location is used.
void shd_upload_palette(Window* window, bool lookup);
void shd_upload_screen_size(Window* window, bool lookup);
void shd_upload_overlay_size(Window* window, bool lookup);
void shd_upload_real_size(Window* window, bool lookup);
// The script's uniforms on the current window's stage (float, vec2 ... vec4
// and int, ivec2 ... ivec4 by the component count); nothing without one.
void shd_set_float(const std::string& name, const float* values, int components);
void shd_set_int(const std::string& name, const int32_t* values, int components);
void shd_set_float_array(const std::string& name, const float* values, int32_t count, int components);
void shd_set_int_array(const std::string& name, const int32_t* values, int32_t count, int components);
// Uploads a registered surface to the sampler's texture.
void shd_bind_surface(const std::string& sampler, const std::string& surface);

// Presenting and snapshots.
void shd_present(Window* window);
// Where the picture lies in a W x H drawable, as glViewport takes it (x, y
// from the lower-left corner).
struct Viewport {
    int32_t x = 0, y = 0, w = 0, h = 0;
};
Viewport shd_viewport(const Window& window, int32_t W, int32_t H);
// Forgets the window's snapshot target (its GL objects go with the context).
void shd_forget_snapshot(const Window* window);
