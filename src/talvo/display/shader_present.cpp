// Presenting frames through the shader, and shader snapshots: the same
// drawing aimed at an offscreen target of the requested size, read back and
// saved as an RGBA PNG.
#include <GL/glew.h>
#include <SDL.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/shader_internal.h"
#include "talvo/display/window_internal.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/gfx/surface.h"

namespace {

// A window's offscreen target for shader snapshots.
struct SnapshotTarget {
    GLuint fbo = 0;
    GLuint texture = 0;  // colour attachment, GL_RGB
    // The size last asked for, recorded even when GL refused the storage; shd_snapshot compares it
    // with the stored size before drawing.
    int32_t width = 0;
    int32_t height = 0;
};

// Keyed by the window's address, and the GL names belong to that window's context. An entry must
// be erased when the context goes, or a later stage would use names its own context never made.
std::unordered_map<const Window*, SnapshotTarget>& snapshot_targets() {
    static std::unordered_map<const Window*, SnapshotTarget> targets;
    return targets;
}

// Works on whichever texture is bound on the active unit, so the caller binds the target first.
void allocate_target(int32_t w, int32_t h) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

// An extent of the viewport: never negative (GL refuses it; nothing is drawn).
int32_t extent(double value) { return std::max(0, conv_sat_i32(std::trunc(value))); }

// lodepng allocates the PNG with malloc by default, so free releases it, on the error returns too.
struct LodeBuffer {
    unsigned char* data = nullptr;
    ~LodeBuffer() { std::free(data); }
};

}  // namespace

Viewport shd_viewport(const Window& window, int32_t W, int32_t H) {
    const int64_t sw = window.screen->width, sh = window.screen->height;
    Viewport v;
    // An unknown screen mode presents like "fixed", as on the renderer path.
    switch (win_screen_mode(&window)) {
    case 2: {
        // Whole-number scaling, by integer division: a 320x240 screen in 1000x800 gives min(3, 3)
        // = 3, so 960x720 at (20, 40). A target smaller than the screen gives factor 0 and an
        // empty viewport.
        const int64_t f = std::min(W / sw, H / sh);
        v.w = static_cast<int32_t>(sw * f);
        v.h = static_cast<int32_t>(sh * f);
        v.x = static_cast<int32_t>((W - v.w) / 2);
        v.y = static_cast<int32_t>((H - v.h) / 2);
        break;
    }
    case 3: {
        // The largest fit that keeps the proportions: 320x240 in 1000x800 gives min(3.125, 3.33) =
        // 3.125, so 1000x750 at (0, 25).
        const float s = std::min(static_cast<float>(W) / static_cast<float>(sw),
                                 static_cast<float>(H) / static_cast<float>(sh));
        const float dw = static_cast<float>(sw) * s, dh = static_cast<float>(sh) * s;
        v.w = extent(dw);
        v.h = extent(dh);
        v.x = conv_sat_i32(std::trunc(static_cast<float>(W) - dw)) >> 1;
        v.y = conv_sat_i32(std::trunc(static_cast<float>(H) - dh)) >> 1;
        break;
    }
    case 4:
    case 5: {
        // The window's own scales apply without fitting to the target. A picture larger than the
        // target gets a negative origin and is cropped on both sides; the shift rounds down, so
        // 800 wide in 795 starts at -3.
        const double dw = static_cast<double>(sw) * window.scale_x, dh = static_cast<double>(sh) * window.scale_y;
        v.w = extent(dw);
        v.h = extent(dh);
        v.x = conv_sat_i32(std::trunc(W - dw)) >> 1;
        v.y = conv_sat_i32(std::trunc(H - dh)) >> 1;
        break;
    }
    default:
        v = {0, 0, W, H};
        break;
    }
    return v;
}

// Draws into the framebuffer that is bound, with the program and vertex array left bound by the
// stage's building; other code on this context has to leave these as they were.
void shd_present(Window* window) {
    if (!window->shader) {
        log_error("Attempting shader flip on non-shader window.");
        return;
    }
    ShaderState& stage = *window->shader;
    SDL_GL_MakeCurrent(stage.sdl_window, stage.context);
    shd_upload_palette(window, false);
    shd_send_frame_uniforms(stage, *window);
    // Asked anew at each present, in pixels, which can differ from the window's size on
    // high-density displays.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(stage.sdl_window, &dw, &dh);
    const Viewport v = shd_viewport(*window, dw, dh);
    glViewport(v.x, v.y, v.w, v.h);
    glClearColor(0, 0, 0, 1);
    // Clearing ignores the viewport, so the borders around the picture turn black as well.
    glClear(GL_COLOR_BUFFER_BIT);
    shd_upload_frame(stage, *window);
    shd_check_errors();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    shd_check_errors();
    SDL_GL_SwapWindow(stage.sdl_window);
    shd_check_errors();
    if (window->colour_key >= 0) win_update_shape(*window, dw, dh);
}

// Makes no GL call, so it also works once the context is deleted, which is when shd_destroy calls
// it.
void shd_forget_snapshot(const Window* window) { snapshot_targets().erase(window); }

void shd_snapshot(const std::string& path, int32_t w, int32_t h) {
    Window* window = win_current();
    if (!window) return;
    if (!window->shader) {
        log_error("Attempting shader flip on non-shader window.");
        return;
    }
    ShaderState& stage = *window->shader;
    SDL_GL_MakeCurrent(stage.sdl_window, stage.context);
    // An earlier frame with an overlay leaves unit 1 active; without this the target's texture
    // would be bound in place of the overlay's.
    glActiveTexture(GL_TEXTURE0);
    shd_send_frame_uniforms(stage, *window);

    auto& targets = snapshot_targets();
    auto found = targets.find(window);
    if (found == targets.end()) {
        SnapshotTarget fresh;
        glGenFramebuffers(1, &fresh.fbo);
        glGenTextures(1, &fresh.texture);
        glBindTexture(GL_TEXTURE_2D, fresh.texture);
        allocate_target(w, h);
        found = targets.emplace(window, fresh).first;
    } else {
        glBindTexture(GL_TEXTURE_2D, found->second.texture);
        if (found->second.width != w || found->second.height != h) allocate_target(w, h);
    }
    SnapshotTarget& target = found->second;
    // Every way out from here binds framebuffer 0 again, since shd_present would otherwise draw
    // into this target instead of the window.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    const GLenum buffers[] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    target.width = w;
    target.height = h;
    // Storage GL refused (a size past its limits) leaves the old storage in place.
    GLint stored_w = 0, stored_h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &stored_w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &stored_h);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || stored_w != w || stored_h != h) {
        log_warn("Could not complete shader surfshot: framebuffer complete.");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    shd_check_errors();
    // Laid out by the same rules as a window whose drawable is w x h, so the snapshot's borders
    // follow the requested size and not the window's.
    const Viewport v = shd_viewport(*window, w, h);
    glViewport(v.x, v.y, v.w, v.h);
    // Unit 0 still holds the target's texture from the sizing above. The screen's texture takes
    // its place, as a shader must not sample the texture it is drawing into.
    glBindTexture(GL_TEXTURE_2D, stage.textures[0]);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    shd_upload_frame(stage, *window);
    shd_check_errors();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

    // The target's storage exists, so the picture fits in memory GL could give.
    const size_t row = static_cast<size_t>(w) * 4;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[row * static_cast<size_t>(h)]);
    if (!pixels) {
        log_warn("srfshot() failed: could not allocate sufficient memory.");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    // Red lands in the lowest byte of each 32-bit pixel, which on a little-endian machine is the
    // R, G, B, A byte order lodepng expects. The target has no alpha channel, so alpha reads as
    // 255. This must come before framebuffer 0 is bound again.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shd_check_errors();
    // GL's rows run upwards: the first row of the image is the top of the picture.
    std::unique_ptr<uint8_t[]> spare(new (std::nothrow) uint8_t[row]);
    if (!spare) {
        log_warn("srfshot() failed: could not allocate sufficient memory.");
        return;
    }
    // Swaps rows from both ends inwards: with h = 5, rows 0 and 4, then 1 and 3, while row 2
    // stays.
    for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels.get() + static_cast<size_t>(top) * row;
        uint8_t* b = pixels.get() + static_cast<size_t>(bottom) * row;
        std::memcpy(spare.get(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, spare.get(), row);
    }
    LodeBuffer png;
    size_t png_size = 0;
    const unsigned error =
        lodepng_encode32(&png.data, &png_size, pixels.get(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    pixels.reset();
    if (error) {
        log_warn(std::string("Couldn't save srfshot: ") + lodepng_error_text(error));
        return;
    }
    const std::string resolved = path_resolve_ext(path, ".png", true);
    // Zero means success; any other result is treated as an errno value for the message.
    if (const int failure =
            file_write_atomic(resolved, std::string_view(reinterpret_cast<const char*>(png.data), png_size))) {
        log_warn("Couldn't save srfshot at " + resolved + ": " + std::strerror(failure));
        return;
    }
    log_info("Saved srfshot at " + resolved);
}
