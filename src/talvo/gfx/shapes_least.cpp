// Least form of the shapes until they are built: the filled rectangle the
// boot splash draws with.
#include <algorithm>

#include "talvo/core/convert.h"
#include "talvo/core/state.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/pixel.h"

// Fills the rectangle between two opposite corners, given in either order, by moving it by the
// camera, cutting it to the clip and writing one span per row.
void draw_rectfill_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    draw_set_color(colour);
    const State& s = *g_state;
    if (!s.target) return;
    // In 64 bits, as INT32_MIN less a camera of 1 would overflow 32.
    const int64_t left = std::max<int64_t>(std::min(x0, x1) - int64_t{s.camera_x}, s.clip_x0);
    const int64_t right = std::min<int64_t>(std::max(x0, x1) - int64_t{s.camera_x}, s.clip_x1);
    const int64_t top = std::max<int64_t>(std::min(y0, y1) - int64_t{s.camera_y}, s.clip_y0);
    const int64_t bottom = std::min<int64_t>(std::max(y0, y1) - int64_t{s.camera_y}, s.clip_y1);
    // Rows need no such test: with top > bottom the loop never runs.
    if (left > right) return;
    const PixelWriter writer;
    for (int64_t y = top; y <= bottom; ++y)
        writer.span(static_cast<int32_t>(y), static_cast<int32_t>(left), static_cast<int32_t>(right));
}
