// The OpenGL shader stage: building a window's stage, loading the fragment
// source, turning a shader on, replacing it and turning it off, destroying a
// stage, and OpenGL's error reports.
//
// Switching a window between the SDL renderer and the stage makes a new SDL
// window; everything the new path needs is made beside the old window before
// anything old is released, so a failure leaves the window as it was.
#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "talvo/core/log.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/shader_internal.h"
#include "talvo/display/window_internal.h"
#include "talvo/files/file.h"
#include "talvo/files/project.h"
#include "talvo/gfx/surface.h"

namespace {

// The built-in vertex shader: one quad over the viewport, texCoord (0, 0) at
// its top-left corner and (1, 1) at its bottom-right (surface row order).
const std::string& vertex_source() {
    static const std::string text = [] {
        struct Line {
            int lead;
            const char* text;
            int trail;
        };
        constexpr Line kLines[] = {
            {19, "", 0},
            {4, "#version 150", 30},
            {46, "", 0},
            {4, "in vec2 position;", 25},
            {1, "// in vec2 texcoord;", 25},
            {4, "out vec2 texCoord;", 24},
            {46, "", 0},
            {4, "void main() {", 29},
            {6, "gl_Position = vec4(position, 0.0, 1.0);", 1},
            {6, "texCoord = position * vec2(0.5, -0.5) + vec2(0.5, 0.5);", 2},
            {4, "}", 41},
            {2, "", 0},
        };
        std::string s;
        for (size_t i = 0; i < std::size(kLines); ++i) {
            if (i > 0) s += '\n';
            s.append(static_cast<size_t>(kLines[i].lead), ' ');
            s += kLines[i].text;
            s.append(static_cast<size_t>(kLines[i].trail), ' ');
        }
        return s;
    }();
    return text;
}

constexpr float kQuad[] = {-1, -1, 1, -1, 1, 1, -1, 1};

// An info log as the text of one log line: GL ends it with a line break.
std::string info_text(const char* info, GLsizei length) {
    std::string text(info, static_cast<size_t>(std::max<GLsizei>(length, 0)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

struct ContextDeleter {
    void operator()(void* context) const { SDL_GL_DeleteContext(context); }
};
using ContextPtr = std::unique_ptr<void, ContextDeleter>;

// A failed compile or link: GL's own errors, or the note that it gave none.
void report_gl_errors_or_none() {
    if (!shd_check_errors()) log_warn("OpenGL did not report any specific error.");
}

// Whether a compile or link succeeded; a failure's info log and GL's errors
// are reported.
template <typename GetStatus, typename GetLog>
bool succeeded(GLuint object, GLenum status_name, GetStatus get_status, GetLog get_log, const std::string& what) {
    GLint status = GL_FALSE;
    get_status(object, status_name, &status);
    if (status == GL_TRUE) return true;
    char info[512];
    GLsizei length = 0;
    get_log(object, sizeof info, &length, info);
    log_warn(what + info_text(info, length));
    report_gl_errors_or_none();
    return false;
}

bool compile(GLuint shader, const std::string& source, const char* kind) {
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return succeeded(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog,
                     std::string("Error while compiling ") + kind + " shader: ");
}

bool link(GLuint program) {
    glLinkProgram(program);
    return succeeded(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog,
                     "Error while linking openGL program: ");
}

// What the context turned out to be. SDL only echoes the attributes asked
// for, so version and profile are read from the context itself.
void report_context() {
    int major = 0, minor = 0;
    if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
        std::sscanf(version, "%d.%d", &major, &minor);
    GLint profile = 0;
    if (major > 3 || (major == 3 && minor >= 2)) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    int accelerated = 0;
    SDL_GL_GetAttribute(SDL_GL_ACCELERATED_VISUAL, &accelerated);
    log_info("Created OpenGL window with version " + std::to_string(major) + "." + std::to_string(minor) + ".");
    if (major < 3 || (major == 3 && minor <= 1)) log_warn("Did not get version 3.2 as was requested");
    if (profile & GL_CONTEXT_CORE_PROFILE_BIT)
        log_info("Got Core profile as requested.");
    else
        log_warn("Could not get Core profile.");
    if (accelerated == 1)
        log_info("Hardware rendering is on.");
    else
        log_info("Could not use hardware rendering. Using software rendering instead.");
}

// GLEW loads the context's entry points first and the window system's after;
// without GLX (EGL contexts) only the second part fails, which the stage does
// not need. Every call of the stage is OpenGL 3.0 or older.
bool load_gl_functions() {
    const GLenum result = glewInit();
    if ((result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && GLEW_VERSION_3_0) return true;
    const char* text = result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY
                           ? "OpenGL 3.0 functions are missing"
                           : reinterpret_cast<const char*>(glewGetErrorString(result));
    log_warn(std::string("glewInit failed: ") + text);
    return false;
}

// The window the stage would draw into could not be made (no OpenGL in this
// video driver, or no visual for it): the renderer will do.
void report_no_gl_window(const std::string& name) {
    log_warn("Could not create OpenGL window for '" + name + "': " + win_sdl_error());
}

const char* error_text(GLenum code) {
    switch (code) {
    case GL_INVALID_ENUM:
        return "invalid enum";
    case GL_INVALID_VALUE:
        return "invalid value";
    case GL_INVALID_OPERATION:
        return "invalid operation";
    case GL_STACK_OVERFLOW:
        return "stack overflow";
    case GL_STACK_UNDERFLOW:
        return "stack underflow";
    case GL_OUT_OF_MEMORY:
        return "out of memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "invalid framebuffer operation";
    default:
        return "";
    }
}

// GL keeps one flag per kind of error; a lost context could repeat forever.
constexpr int kMaxErrorReads = 16;

enum class Relink { ok, empty_source, failed };

// The script's shader compiled and linked again into the stage's program;
// the samplers and the location cache start afresh.
Relink relink(ShaderState& stage, const Window& window, const std::string& text) {
    SDL_GL_MakeCurrent(stage.sdl_window, stage.context);
    const std::string source = shd_load_source(text);
    if (source.empty()) {
        log_warn("Invalid shader code, aborting shader change.");
        return Relink::empty_source;
    }
    if (!compile(stage.fragment_shader, source, "fragment")) {
        log_warn("Going back to SDL rendering.");
        return Relink::failed;
    }
    // The fragment shader stays attached to the program from its building.
    glBindFragDataLocation(stage.program, 0, "outColor");
    if (!link(stage.program)) {
        log_warn("Going back to SDL rendering.");
        return Relink::failed;
    }
    glUseProgram(stage.program);
    if (!stage.textures.empty()) glDeleteTextures(static_cast<GLsizei>(stage.textures.size()), stage.textures.data());
    stage.textures.clear();
    stage.locations.clear();
    stage.samplers.clear();
    shd_add_sampler(stage, "screenData");
    shd_add_sampler(stage, "overlayData");
    shd_refresh_all(stage, window);
    shd_check_errors();
    return Relink::ok;
}

// Back to the SDL renderer: the new SDL window and its renderer are made
// before the stage and the old window go. False (reported) when they cannot
// be made; the window then keeps its stage.
bool return_to_renderer(Window& window) {
    SdlWindowPtr sdl_window = win_make_replacement(window, SDL_WINDOW_OPENGL, true);
    if (!sdl_window) {
        log_error("Could not create '" + window.name + "' window: " + win_sdl_error());
        return false;
    }
    RenderSet set;
    if (!win_make_render_set(sdl_window.get(), window.name, window.screen->width, window.screen->height,
                             window.overlay, set))
        return false;
    shd_destroy(&window);
    win_install_replacement(window, std::move(sdl_window), set);
    return true;
}

// An unregistered window record destroyed with everything it holds, whatever
// unwinds through its creation.
struct UnregisteredWindowDeleter {
    void operator()(Window* window) const { win_destroy(window); }
};

}  // namespace

void shd_destroy_stage(ShaderState* stage) {
    SDL_GL_MakeCurrent(stage->sdl_window, stage->context);
    glUseProgram(0);
    glDeleteProgram(stage->program);
    glDeleteShader(stage->vertex_shader);
    glDeleteShader(stage->fragment_shader);
    if (!stage->textures.empty()) glDeleteTextures(static_cast<GLsizei>(stage->textures.size()), stage->textures.data());
    glDeleteBuffers(1, &stage->vbo);
    glDeleteVertexArrays(1, &stage->vao);
    SDL_GL_DeleteContext(stage->context);
    delete stage;
}

void shd_set_context_attributes() {
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

void shd_init() {
    shd_set_context_attributes();
    log_info("OpenGL initialized.");
}

std::string shd_load_source(const std::string& text) {
    constexpr std::string_view kExtension = ".shader";
    if (text.size() <= kExtension.size() || !text.ends_with(kExtension)) return text;
    std::string source = prj_read_file(text);
    if (source.empty()) source = file_read_text(text);
    if (source.empty()) log_error("Could not load shader '" + text + "'.");
    return source;
}

StagePtr shd_build_stage(const Window& window, SDL_Window* sdl_window, const std::string& text, bool& failed) {
    failed = false;
    const std::string source = shd_load_source(text);
    if (source.empty()) {
        failed = true;
        return nullptr;
    }
    shd_forget_snapshot(&window);
    ContextPtr context(SDL_GL_CreateContext(sdl_window));
    if (!context) {
        log_warn("Could not create OpenGL context for window " + window.name + ": " + win_sdl_error());
        failed = true;
        return nullptr;
    }
    SDL_GL_MakeCurrent(sdl_window, context.get());
    report_context();
    if (!load_gl_functions()) {
        failed = true;
        return nullptr;
    }
    StagePtr stage(new ShaderState);
    stage->context = context.release();
    stage->sdl_window = sdl_window;
    glGenBuffers(1, &stage->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, stage->vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    stage->vertex_shader = glCreateShader(GL_VERTEX_SHADER);
    if (!compile(stage->vertex_shader, vertex_source(), "vertex")) failed = true;
    stage->fragment_shader = glCreateShader(GL_FRAGMENT_SHADER);
    if (!compile(stage->fragment_shader, source, "fragment")) failed = true;
    stage->program = glCreateProgram();
    glAttachShader(stage->program, stage->vertex_shader);
    glAttachShader(stage->program, stage->fragment_shader);
    if (!link(stage->program)) failed = true;
    glUseProgram(stage->program);
    glGenVertexArrays(1, &stage->vao);
    glBindVertexArray(stage->vao);
    const GLint position = glGetAttribLocation(stage->program, "position");
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    shd_add_sampler(*stage, "screenData");
    shd_add_sampler(*stage, "overlayData");
    shd_refresh_all(*stage, window);
    glDepthMask(GL_FALSE);
    shd_check_errors();
    return stage;
}

ShaderState* shd_create(Window* window, const std::string& text, bool* failed) {
    StagePtr stage = shd_build_stage(*window, window->sdl_window, text, *failed);
    window->shader = stage.release();
    return window->shader;
}

bool win_create_shader(const std::string& name, int64_t w, int64_t h, double scale, const std::string& window_mode,
                       const std::string& screen_mode, const std::string& shader, int32_t address, bool system) {
    constexpr const char* kFallback = "Error while creating window with OpenGL shader, resorting to SDL rendering instead.";
    shd_set_context_attributes();
    int32_t mode_code = 0;
    bool no_gl_window = false;
    SdlWindowPtr sdl_window(
        win_create_sdl_window(name, w, h, scale, window_mode, &mode_code, SDL_WINDOW_OPENGL, &no_gl_window));
    if (no_gl_window) {
        // The game still shows.
        report_no_gl_window(name);
        log_warn(kFallback);
        return win_create(name, w, h, scale, window_mode, screen_mode, address, system);
    }
    if (!sdl_window) return false;
    int32_t at = address;
    std::unique_ptr<Surface, void (*)(Surface*)> screen(
        srf_alloc(static_cast<uint32_t>(w), static_cast<uint32_t>(h), name + "_screen", at), srf_free);
    if (!screen) return false;

    std::unique_ptr<Window, UnregisteredWindowDeleter> window(
        win_new_record(name, sdl_window.release(), mode_code, screen.release(), w, h, scale, system));
    bool failed = false;
    shd_create(window.get(), shader, &failed);
    if (failed) {
        log_warn(kFallback);
        window.reset();
        return win_create(name, w, h, scale, window_mode, screen_mode, at, system);
    }
    return win_register(window.release(), name, screen_mode);
}

bool shd_set_shader(const std::string& text) {
    Window* window = win_current();
    if (!window) {
        log_error("No active window.");
        return false;
    }
    if (!window->shader) {
        constexpr const char* kFallback =
            "Error while creating window with OpenGL shader, going back to SDL rendering instead.";
        SdlWindowPtr sdl_window = win_make_replacement(*window, SDL_WINDOW_OPENGL, false);
        if (!sdl_window) {
            report_no_gl_window(window->name);
            log_warn(kFallback);
            return false;
        }
        bool failed = false;
        StagePtr stage = shd_build_stage(*window, sdl_window.get(), text, failed);
        if (failed) {
            log_warn(kFallback);
            return false;
        }
        // A new stage compiles and links the script's shader a second time.
        if (relink(*stage, *window, text) != Relink::ok) return false;
        RenderSet none;
        window->shader = stage.release();
        win_install_replacement(*window, std::move(sdl_window), none);
        return true;
    }
    switch (relink(*window->shader, *window, text)) {
    case Relink::ok:
        return true;
    case Relink::empty_source:
        return false;
    case Relink::failed:
        // The previous shader is not kept.
        return_to_renderer(*window);
        return false;
    }
    return false;
}

void shd_disable() {
    Window* window = win_current();
    if (window && window->shader) return_to_renderer(*window);
}

void shd_destroy(Window* window) {
    if (!window->shader) return;
    shd_destroy_stage(window->shader);
    window->shader = nullptr;
    shd_forget_snapshot(window);
}

void shd_make_current(Window* window) {
    if (window && window->shader) SDL_GL_MakeCurrent(window->shader->sdl_window, window->shader->context);
}

bool shd_check_errors() {
    bool any = false;
    for (int i = 0; i < kMaxErrorReads; ++i) {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) break;
        any = true;
        log_warn(std::string("OpenGL error: ") + error_text(code));
    }
    return any;
}

std::string shd_error_list() {
    std::string list;
    int count = 0;
    for (; count < kMaxErrorReads; ++count) {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) break;
        if (count > 0) list += ", ";
        list += error_text(code);
    }
    return count == 0 ? "no error recorded" : list;
}
