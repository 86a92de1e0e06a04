#include "talvo/gfx/draw.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "talvo/core/convert.h"
#include "talvo/core/state.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/surface.h"

namespace {

bool inside_clip(const State& s, int32_t x, int32_t y) {
    return x >= s.clip_x0 && x <= s.clip_x1 && y >= s.clip_y0 && y <= s.clip_y1;
}

// The last column (row) of a clip from `start` over `length`, in 64 bits: the
// sum may pass the 32-bit range either way. Below the target it stays at the
// most negative value instead of wrapping to a huge bound, so the clip is
// empty rather than reaching outside the target.
int32_t far_edge(int32_t start, int32_t length, uint32_t extent) {
    const int64_t edge = std::min(int64_t{start} + length, int64_t{extent}) - 1;
    return static_cast<int32_t>(std::max<int64_t>(edge, std::numeric_limits<int32_t>::min()));
}

}  // namespace

void draw_set_camera(int32_t x, int32_t y) {
    g_state->camera_x = x;
    g_state->camera_y = y;
}

void draw_reset_camera() { draw_set_camera(0, 0); }

void draw_move_camera(int32_t dx, int32_t dy) {
    g_state->camera_x = wrap_add_i32(g_state->camera_x, dx);
    g_state->camera_y = wrap_add_i32(g_state->camera_y, dy);
}

void draw_set_clip(int32_t x, int32_t y, int32_t w, int32_t h, bool relative) {
    State& s = *g_state;
    if (relative) {
        x = wrap_sub_i32(x, s.camera_x);
        y = wrap_sub_i32(y, s.camera_y);
    }
    s.clip_x0 = std::max(x, 0);
    s.clip_y0 = std::max(y, 0);
    s.clip_x1 = far_edge(x, w, s.target->width);
    s.clip_y1 = far_edge(y, h, s.target->height);
}

void draw_reset_clip() {
    State& s = *g_state;
    if (!s.target) return;
    s.clip_x0 = s.clip_y0 = 0;
    s.clip_x1 = static_cast<int32_t>(s.target->width) - 1;
    s.clip_y1 = static_cast<int32_t>(s.target->height) - 1;
}

void draw_set_color(uint16_t colour) { draw_set_colors(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8)); }

void draw_set_colors(uint8_t colour1, uint8_t colour2) {
    g_state->colour1 = colour1;
    g_state->colour2 = colour2;
}

void draw_set_fillp(uint16_t pattern, bool transparent) {
    g_state->fill_pattern = pattern;
    g_state->fill_mode = transparent ? 0 : 1;
}

void draw_clear(uint8_t colour) {
    const Surface& t = *g_state->target;
    std::memset(t.bytes(), colour, size_t{t.width} * t.height);
}

void draw_pset(int32_t x, int32_t y) {
    const State& s = *g_state;
    x = wrap_sub_i32(x, s.camera_x);
    y = wrap_sub_i32(y, s.camera_y);
    if (!inside_clip(s, x, y)) return;
    // One pixel: the rule itself, without resolving a writer for a span.
    uint8_t& p = s.target->bytes()[static_cast<size_t>(y) * s.target->width + static_cast<size_t>(x)];
    const bool set = (s.fill_pattern >> (((y & 3) << 2) | (x & 3))) & 1;
    if (set && s.fill_mode == 0) return;
    p = blend_column(s.draw_palette[set ? s.colour2 : s.colour1])[p];
}

void draw_pset_color(int32_t x, int32_t y, uint16_t colour) {
    draw_set_color(colour);
    draw_pset(x, y);
}

uint8_t draw_pget(int32_t x, int32_t y) {
    const State& s = *g_state;
    x = wrap_sub_i32(x, s.camera_x);
    y = wrap_sub_i32(y, s.camera_y);
    if (!inside_clip(s, x, y)) return 0;
    return s.target->bytes()[static_cast<size_t>(y) * s.target->width + static_cast<size_t>(x)];
}
