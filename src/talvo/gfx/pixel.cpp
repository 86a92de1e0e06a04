#include "talvo/gfx/pixel.h"

#include <algorithm>
#include <cstring>

#include "talvo/core/state.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/surface.h"

namespace {

using Op = PixelWriter::Op;

Op colour_op(uint8_t colour) {
    return {blend_column(colour), colour, blend_column_replaces(colour), false};
}

// Each byte through its own map, maps repeating every 4 pixels from lane `first`.
void map_lanes(uint8_t* d, size_t n, const uint8_t* const maps[4], unsigned first) {
    const uint8_t* m0 = maps[first & 3];
    const uint8_t* m1 = maps[(first + 1) & 3];
    const uint8_t* m2 = maps[(first + 2) & 3];
    const uint8_t* m3 = maps[(first + 3) & 3];
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] = m0[d[i]];
        d[i + 1] = m1[d[i + 1]];
        d[i + 2] = m2[d[i + 2]];
        d[i + 3] = m3[d[i + 3]];
    }
    const uint8_t* tail[3] = {m0, m1, m2};
    for (; i < n; ++i) d[i] = tail[i & 3][d[i]];
}

// Every byte through one map.
void map_uniform(uint8_t* d, size_t n, const uint8_t* map) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t b[8];
        for (int k = 0; k < 8; ++k) b[k] = map[d[i + k]];
        std::memcpy(d + i, b, 8);
    }
    for (; i < n; ++i) d[i] = map[d[i]];
}

// Lanes that fill get their value, the others keep their byte; lanes repeat
// every 4 pixels from lane `first`.
void fill_lanes(uint8_t* d, size_t n, const Op* const ops[4], unsigned first) {
    constexpr size_t kBlock = 64;  // a multiple of the period
    uint8_t value[kBlock], keep[kBlock];
    bool any_keep = false;
    for (size_t i = 0; i < kBlock; ++i) {
        const Op& op = *ops[(first + i) & 3];
        value[i] = op.keeps ? 0 : op.value;
        keep[i] = op.keeps ? 0xFF : 0;
        any_keep |= op.keeps;
    }
    if (!any_keep) {
        for (; n >= kBlock; n -= kBlock, d += kBlock) std::memcpy(d, value, kBlock);
        std::memcpy(d, value, n);
        return;
    }
    for (; n >= kBlock; n -= kBlock, d += kBlock)
        for (size_t i = 0; i < kBlock; ++i) d[i] = static_cast<uint8_t>((d[i] & keep[i]) | value[i]);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((d[i] & keep[i]) | value[i]);
}

void apply_uniform(uint8_t* d, size_t n, const Op& op) {
    if (op.keeps) return;
    if (op.fills)
        std::memset(d, op.value, n);
    else
        map_uniform(d, n, op.column);
}

}  // namespace

PixelWriter::PixelWriter() : PixelWriter(*g_state) {}

PixelWriter::PixelWriter(const State& state)
    : pixels_(state.target->bytes()),
      stride_(static_cast<int32_t>(state.target->width)),
      pattern_(state.fill_pattern),
      clear_(colour_op(state.draw_palette[state.colour1])),
      set_(state.fill_mode == 0 ? Op{blend_identity_column(), 0, false, true}
                                : colour_op(state.draw_palette[state.colour2])) {}

void PixelWriter::span(int32_t y, int32_t x0, int32_t x1) const {
    if (x0 > x1) return;
    uint8_t* d = pixels_ + static_cast<ptrdiff_t>(y) * stride_ + x0;
    const size_t n = static_cast<size_t>(int64_t{x1} - x0 + 1);
    const unsigned bits = (pattern_ >> ((y & 3) * 4)) & 15u;
    if (bits == 0) return apply_uniform(d, n, clear_);
    if (bits == 15) return apply_uniform(d, n, set_);
    const Op* ops[4];
    for (unsigned k = 0; k < 4; ++k) ops[k] = (bits >> k) & 1 ? &set_ : &clear_;
    const unsigned first = static_cast<unsigned>(x0) & 3;
    if ((clear_.fills || clear_.keeps) && (set_.fills || set_.keeps)) return fill_lanes(d, n, ops, first);
    const uint8_t* maps[4] = {ops[0]->column, ops[1]->column, ops[2]->column, ops[3]->column};
    map_lanes(d, n, maps, first);
}

void PixelWriter::column(int32_t x, int32_t y0, int32_t y1) const {
    if (y0 > y1) return;
    const unsigned shift = static_cast<unsigned>(x) & 3;
    const uint8_t* maps[4];
    for (unsigned r = 0; r < 4; ++r) maps[r] = (pattern_ >> (r * 4 + shift)) & 1 ? set_.column : clear_.column;
    for (int64_t y = y0; y <= y1; ++y) {
        uint8_t& p = pixels_[y * stride_ + x];
        p = maps[y & 3][p];
    }
}

void PixelWriter::pixel(int32_t x, int32_t y) const {
    const bool set = (pattern_ >> ((y & 3) * 4 + (x & 3))) & 1;
    uint8_t& p = pixels_[static_cast<ptrdiff_t>(y) * stride_ + x];
    p = (set ? set_ : clear_).column[p];
}

void draw_span(int32_t y, int32_t x0, int32_t x1) { PixelWriter().span(y, x0, x1); }
void draw_column(int32_t x, int32_t y0, int32_t y1) { PixelWriter().column(x, y0, y1); }
void draw_pixel(int32_t x, int32_t y) { PixelWriter().pixel(x, y); }

void draw_span_clipped(int32_t y, int32_t x0, int32_t x1) {
    const State& s = *g_state;
    if (y < s.clip_y0 || y > s.clip_y1) return;
    draw_span(y, std::max(x0, s.clip_x0), std::min(x1, s.clip_x1));
}

void draw_column_clipped(int32_t x, int32_t y0, int32_t y1) {
    const State& s = *g_state;
    if (x < s.clip_x0 || x > s.clip_x1) return;
    draw_column(x, std::max(y0, s.clip_y0), std::min(y1, s.clip_y1));
}

void draw_pixel_clipped(int32_t x, int32_t y) {
    const State& s = *g_state;
    if (x < s.clip_x0 || x > s.clip_x1 || y < s.clip_y0 || y > s.clip_y1) return;
    draw_pixel(x, y);
}
