#pragma once
// Shared inside the shader stage: building and deleting a stage apart from
// the window that will own it, and the uploads that presenting and
// snapshots have in common.
#include <memory>
#include <string>

#include "talvo/display/shader.h"

struct Surface;

// Deletes every GL object of the stage and its context (made current first).
void shd_destroy_stage(ShaderState* stage);
struct StageDeleter {
    void operator()(ShaderState* stage) const { shd_destroy_stage(stage); }
};
using StagePtr = std::unique_ptr<ShaderState, StageDeleter>;

// Builds a stage whose context draws into sdl_window (the window's own, or
// the one replacing it). `failed` tells of any failure; after a compile or
// link failure the stage is still returned.
StagePtr shd_build_stage(const Window& window, SDL_Window* sdl_window, const std::string& text, bool& failed);

// The engine's uniforms looked up afresh and sent: palette, screen size,
// overlay size, real size. The stage's context is current.
void shd_refresh_all(ShaderState& stage, const Window& window);
// "time" and "overlayCKey", sent at every present and snapshot.
void shd_send_frame_uniforms(ShaderState& stage, const Window& window);
// The screen into unit 0 and, with an overlay, the overlay into unit 1.
// Leaves unit 1 active with an overlay, else unit 0.
void shd_upload_frame(ShaderState& stage, const Window& window);
// The surface's bytes as the texture bound on the active unit (GL_R8UI).
void shd_upload_surface(const Surface& surface);
