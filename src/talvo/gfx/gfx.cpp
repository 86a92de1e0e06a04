// Graphics start-up, the reset before every script run, and shut-down.
#include "talvo/gfx/gfx.h"

#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/sprite.h"
#include "talvo/gfx/surface.h"

namespace {

// True only between a completed gfx_init and the next gfx_shutdown. While it is false, gfx_reset
// leaves the drawing state alone and gfx_init may be tried again.
bool gfx_initialised = false;

// The drawing state every run starts with, on the current State.
void reset_drawing_state() {
    draw_reset_clip();
    draw_reset_camera();
    pal_reset_remaps();
    draw_set_fillp(0, false);
    spr_reset_fill_table();
    draw_reset_blend();
}

}  // namespace

void gfx_init() {
    if (gfx_initialised) return;
    win_delete_all(true);
    srf_registry_clear();
    fnt_init();
    const auto colours = pal_default_colors();
    pal_set_colors(colours.data(), static_cast<uint16_t>(colours.size()));
    if (!srf_pixel()) srf_make_pixel();
    // On failure the flag stays false, though the pixel and the default colours are already set
    // up. A later call runs the steps again but keeps an existing pixel.
    if (!blend_alloc()) {
        log_error("Couldn't allocate memory for blend table.");
        return;
    }
    g_state->blend_table = blend_table();
    srf_target_screen();
    reset_drawing_state();
    gfx_initialised = true;
    log_info("GFX system initialized.");
}

void gfx_reset() {
    win_delete_all(false);
    // Names are gathered first because deleting a surface may change the list being walked.
    std::vector<std::string> targeted;
    for (const Surface* surface : srf_list())
        if (surface->targeted) targeted.push_back(surface->name);
    for (const std::string& name : targeted) srf_delete(name);
    if (gfx_initialised) reset_drawing_state();
}

void gfx_shutdown() {
    // A start-up that failed at the blend table may have left the pixel behind, so the pixel alone
    // is reason enough to clean up.
    if (!gfx_initialised && !srf_pixel()) return;
    fnt_delete_all(true);
    win_delete_all(true);
    // Every surface goes, protected or not: nothing may outlive the graphics.
    while (!srf_list().empty()) srf_delete_forced(srf_list().front()->name);
    srf_free_pixel();
    fnt_shutdown();
    // The address is taken before blend_free so that every State slot pointing at the table is
    // cleared instead of left dangling.
    uint8_t* table = blend_table();
    for (int i = 0; i < kStateSlots; ++i)
        if (state_slot(i).blend_table == table) state_slot(i).blend_table = nullptr;
    blend_free();
    gfx_initialised = false;
    log_info("GFX system shut down.");
}
