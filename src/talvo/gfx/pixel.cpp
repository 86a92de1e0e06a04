/*
 * Writes spans, columns and pixels when one plain replacing colour is not enough, and provides the
 * one-call forms. PixelWriter::resolve turns each pattern bit into an Op once; span_mixed then
 * picks the cheapest loop for a row: a single op, a repeated fill word or four maps in turn.
 * Columns always go through the maps. The clipped forms limit the range and then build a new
 * writer, so a caller with many spans does better to keep one writer.
 */
#include "talvo/gfx/pixel.h"

#include <algorithm>
#include <cstring>


namespace {

using Op = PixelWriter::Op;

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
    // At most 3 bytes remain and i is a multiple of 4, so i & 3 runs from 0 to 2.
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
// every 4 pixels from lane `first`, so one 8-byte word of values and one of
// kept bits serve the whole span.
void fill_lanes(uint8_t* d, size_t n, const Op* const ops[4], unsigned first) {
    // Byte k of each word must land on d[i + k], which relies on little-endian order. If lanes 0
    // and 2 fill with 7 and the others keep, value is 0x0007000700070007 and keep is
    // 0xFF00FF00FF00FF00.
    uint64_t value = 0, keep = 0;
    for (unsigned k = 0; k < 8; ++k) {
        const Op& op = *ops[(first + k) & 3];
        value |= uint64_t{op.keeps ? uint8_t{0} : op.value} << (8 * k);
        keep |= uint64_t{op.keeps ? 0xFFu : 0u} << (8 * k);
    }
    size_t i = 0;
    if (keep == 0) {
        for (; i + 8 <= n; i += 8) std::memcpy(d + i, &value, 8);
    } else {
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            w = (w & keep) | value;
            std::memcpy(d + i, &w, 8);
        }
    }
    // i is a multiple of 8 here, so k restarts at the lowest byte of both words.
    for (unsigned k = 0; i < n; ++i, ++k)
        d[i] = static_cast<uint8_t>((d[i] & (keep >> (8 * k))) | (value >> (8 * k)));
}

void apply_uniform(uint8_t* d, size_t n, const Op& op) {
    if (op.keeps) return;
    if (op.fills)
        fill_bytes(d, op.value, n);
    else
        map_uniform(d, n, op.column);
}

}  // namespace

void PixelWriter::resolve(const State& state) {
    const auto colour_op = [](uint8_t colour) -> Op {
        return {blend_column(colour), colour, blend_column_replaces(colour), false};
    };
    clear_ = colour_op(state.draw_palette[state.colour1]);
    // The identity column lets the lookup paths, which never test keeps, write the same byte back.
    set_ = state.fill_mode == 0 ? Op{blend_identity_column(), 0, false, true}
                                : colour_op(state.draw_palette[state.colour2]);
    columns_[0] = clear_.column;
    columns_[1] = set_.column;
    // A full pattern with a replacing colour2 can use the inline solid paths too.
    if (pattern_ == 0xFFFF && set_.fills) {
        solid_ = true;
        value_ = set_.value;
    }
}

void PixelWriter::span_mixed(uint8_t* d, int32_t y, int32_t x0, size_t n) const {
    // Each row owns 4 bits, lowest for x & 3 = 0. Pattern 0x00A0 at y = 5 gives 1010 in binary, so
    // lanes 1 and 3 use set_.
    const unsigned bits = (pattern_ >> ((y & 3) * 4)) & 15u;
    if (bits == 0) return apply_uniform(d, n, clear_);
    if (bits == 15) return apply_uniform(d, n, set_);
    const Op* ops[4];
    for (unsigned k = 0; k < 4; ++k) ops[k] = (bits >> k) & 1 ? &set_ : &clear_;
    // Anchors the pattern to the target, so neighbouring spans line up.
    const unsigned first = static_cast<unsigned>(x0) & 3;
    if ((clear_.fills || clear_.keeps) && (set_.fills || set_.keeps)) return fill_lanes(d, n, ops, first);
    const uint8_t* maps[4] = {ops[0]->column, ops[1]->column, ops[2]->column, ops[3]->column};
    map_lanes(d, n, maps, first);
}

void PixelWriter::column_mixed(int32_t x, int32_t y0, int32_t y1) const {
    const unsigned shift = static_cast<unsigned>(x) & 3;
    const uint8_t* maps[4];
    for (unsigned r = 0; r < 4; ++r) maps[r] = columns_[(pattern_ >> (r * 4 + shift)) & 1];
    uint8_t* p = row(y0) + x;
    // The 64-bit counter cannot overflow when y1 is the largest int32_t.
    for (int64_t y = y0; y <= y1; ++y, p += stride_) *p = maps[y & 3][*p];
}

void draw_span(int32_t y, int32_t x0, int32_t x1) { PixelWriter().span(y, x0, x1); }
void draw_column(int32_t x, int32_t y0, int32_t y1) { PixelWriter().column(x, y0, y1); }
void draw_pixel(int32_t x, int32_t y) { PixelWriter().pixel(x, y); }

void draw_span_clipped(int32_t y, int32_t x0, int32_t x1) {
    const State& s = *g_state;
    if (y < s.clip_y0 || y > s.clip_y1) return;
    // Limiting may leave x0 above x1; the writer then draws nothing.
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
