#pragma once
// Windows on SDL's offscreen video driver, where OpenGL contexts come from
// EGL on Mesa's software renderer: the shader stage's path. Pictures are read
// back from what the window last presented, on either path.
#include <GL/glew.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "display_support.h"
#include "talvo/display/shader.h"
#include "talvo/display/window_internal.h"

// A presented picture as 0xRRGGBB pixels, top row first.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
    bool operator==(const Picture&) const = default;
};

// The smallest rectangle holding every pixel that is not black: x, y, w, h.
inline std::vector<int> lit_area(const Picture& p) {
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y) != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Bottom-up RGBA rows as a picture.
inline Picture picture_from_gl(const std::vector<uint8_t>& rgba, int w, int h) {
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* px = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
            p.pixels[static_cast<size_t>(y) * w + x] = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
        }
    return p;
}

class GlTest : public DisplayTest {
protected:
    const char* video_driver() const override { return "offscreen"; }

    void SetUp() override {
        // SDL unloads OpenGL with its last window; Mesa kept loaded, the
        // blocks its globals hold are not reported as leaks of unknown origin.
        static const bool kept = [] {
            // Mesa draws on the calling thread and keeps no shader cache (in
            // the user's home) with a thread of its own: no thread of Mesa's
            // can be ending while the leak check stops the process.
            setenv("LP_NUM_THREADS", "0", 1);
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            for (const char* library : {"libEGL.so.1", "libEGL_mesa.so.0", "libGLdispatch.so.0", "libglapi.so.0", "libelf.so.1", "libgbm.so.1",
                                        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                        "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
                dlopen(library, RTLD_NOW | RTLD_NODELETE);
            return true;
        }();
        (void)kept;
        DisplayTest::SetUp();
        shd_set_context_attributes();
    }

    // What the window shows: read from the stage's framebuffer, or through
    // the SDL renderer from the whole window.
    static Picture shown(Window* window) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window->sdl_window, &w, &h);
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        if (window->shader) {
            shd_make_current(window);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            return picture_from_gl(rgba, w, h);
        }
        // The logical size of "intscale" and "scale" would limit the read to the picture.
        SDL_RenderSetLogicalSize(window->renderer, 0, 0);
        SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), w * 4);
        win_apply_screen_mode_to(*window);
        Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
        for (size_t i = 0; i < p.pixels.size(); ++i)
            p.pixels[i] = uint32_t{rgba[i * 4]} << 16 | uint32_t{rgba[i * 4 + 1]} << 8 | rgba[i * 4 + 2];
        return p;
    }
};

// The usual fragment shader: the screen's index looked up in the palette.
inline constexpr const char* kPassThrough = R"glsl(#version 150
in vec2 texCoord;
out vec4 outColor;
uniform usampler2D screenData;
uniform vec3 palette[256];
void main() {
    outColor = vec4(palette[texture(screenData, texCoord).r], 1.0);
}
)glsl";
