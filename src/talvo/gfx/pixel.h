#pragma once
// The pixel path: the one rule that ends every shape and glyph write, and the
// writers that apply it to spans, columns and single pixels of the target.
//
// The rule, for target pixel (x, y) holding p:
//   b = bit ((y & 3) * 4 + (x & 3)) of the fill pattern;
//   b set and fill mode 0: p is left untouched;
//   s = draw_palette[b ? colour2 : colour1];
//   p = BlendTable[p * 256 + s].
//
// Writers take target coordinates (camera already subtracted) and apply no clip
// and no bounds test: every caller clips to the State's clip rectangle first,
// which always lies inside the target. Spans run in ascending x and columns in
// ascending y; every pixel is read and written exactly once per call.
//
// Shapes and text draw through a PixelWriter: it resolves the current State once
// (target bytes, remapped colours, pattern, blend columns) and then writes any
// number of spans, columns and pixels. Fast paths (plain replacement when the
// blend column of a colour is the identity, no pattern, a periodic fill for a
// pattern) give exactly the bytes of the general rule. The common case, one
// colour replacing every byte it lands on, is written inline; the rest goes
// through the out-of-line mixed writers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "talvo/core/state.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/surface.h"

// n bytes from each of the K places d := v. Short runs take a few
// overlapping stores inside the run instead of a call; the store pattern is
// chosen once for all K. kShortRuns: most runs are a few pixels (outlines),
// so the width is picked in two tests whatever it is, not in one for the
// widest.
template <int K, bool kShortRuns = false>
[[gnu::always_inline]] inline void fill_bytes_each(uint8_t* const (&d)[K], uint8_t v, size_t n) {
    if (n <= 16) {
        const uint64_t w = 0x0101010101010101ull * v;
        const auto stores = [&](auto word) __attribute__((always_inline)) {
            for (uint8_t* p : d) {
                std::memcpy(p, &word, sizeof word);
                std::memcpy(p + n - sizeof word, &word, sizeof word);
            }
        };
        const auto up_to_3 = [&]() __attribute__((always_inline)) {
            if (n >= 2)
                stores(static_cast<uint16_t>(w));
            else if (n == 1)
                for (uint8_t* p : d) *p = v;
        };
        if (kShortRuns) {
            if (n < 4) return up_to_3();
            return n >= 8 ? stores(w) : stores(static_cast<uint32_t>(w));
        }
        if (n >= 8) return stores(w);
        if (n >= 4) return stores(static_cast<uint32_t>(w));
        return up_to_3();
    }
#if defined(__SSE2__)
    if (n <= 32) {
        const __m128i w = _mm_set1_epi8(static_cast<char>(v));
        for (uint8_t* p : d) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), w);
        }
        return;
    }
#endif
    for (uint8_t* p : d) std::memset(p, v, n);
}

// n bytes from d := v.
[[gnu::always_inline]] inline void fill_bytes(uint8_t* d, uint8_t v, size_t n) {
    uint8_t* const one[1] = {d};
    fill_bytes_each(one, v, n);
}

// `rows` rows of n bytes := v, `stride` apart: the store pattern is chosen
// once for all rows.
inline void fill_rows(uint8_t* d, ptrdiff_t stride, size_t n, int64_t rows, uint8_t v) {
    if (n >= 8 && n <= 16) {
        const uint64_t w = 0x0101010101010101ull * v;
        for (; rows > 0; --rows, d += stride) {
            std::memcpy(d, &w, 8);
            std::memcpy(d + n - 8, &w, 8);
        }
        return;
    }
#if defined(__SSE2__)
    if (n >= 16 && n <= 32) {
        const __m128i w = _mm_set1_epi8(static_cast<char>(v));
        for (; rows > 0; --rows, d += stride) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), w);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), w);
        }
        return;
    }
#endif
    for (; rows > 0; --rows, d += stride) fill_bytes(d, v, n);
}

class PixelWriter {
public:
    // What one pattern bit does to a pixel.
    struct Op {
        const uint8_t* column;  // destination byte -> byte written (blend column, or identity to keep)
        uint8_t value;          // the byte written when `fills`
        bool fills;             // every destination becomes `value`
        bool keeps;             // the pixel is left untouched
    };

    // The current State. Valid for one drawing operation: make a new writer after
    // anything that may move a chunk or change the target, the colours, the fill
    // pattern, the draw palette or the blend table.
    PixelWriter() : PixelWriter(*g_state) {}
    explicit PixelWriter(const State& state)
        : pixels_(state.target->bytes()), stride_(state.target->width), pattern_(state.fill_pattern) {
        value_ = state.draw_palette[state.colour1];
        solid_ = pattern_ == 0 && blend_column_replaces(value_);
        if (!solid_) resolve(state);
    }

    void span(int32_t y, int32_t x0, int32_t x1) const {
        if (x0 > x1) return;
        uint8_t* d = row(y) + x0;
        const auto n = static_cast<size_t>(int64_t{x1} - x0 + 1);
        if (solid_)
            fill_bytes(d, value_, n);
        else
            span_mixed(d, y, x0, n);
    }

    void column(int32_t x, int32_t y0, int32_t y1) const {
        if (y0 > y1) return;
        if (!solid_) return column_mixed(x, y0, y1);
        uint8_t* p = row(y0) + x;
        for (int64_t y = y0; y <= y1; ++y, p += stride_) *p = value_;
    }

    void pixel(int32_t x, int32_t y) const {
        uint8_t& p = row(y)[x];
        p = solid_ ? value_ : columns_[(pattern_ >> (((y & 3) << 2) | (x & 3))) & 1][p];
    }

    // Rows y0 ... y1 from x0 to x1, top row first; both ranges non-empty.
    void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        const auto n = static_cast<size_t>(int64_t{x1} - x0 + 1);
        uint8_t* d = row(y0) + x0;
        if (solid_) return fill_rows(d, stride_, n, int64_t{y1} - y0 + 1, value_);
        for (int64_t y = y0; y <= y1; ++y, d += stride_) span_mixed(d, static_cast<int32_t>(y), x0, n);
    }

    // True when every pixel written becomes value(): one colour, replacing.
    bool solid() const { return solid_; }
    uint8_t value() const { return value_; }
    uint8_t* row(int32_t y) const { return pixels_ + static_cast<ptrdiff_t>(y) * stride_; }
    ptrdiff_t stride() const { return stride_; }

private:
    // Both ops and their columns, for every case but one colour replacing.
    void resolve(const State& state);
    // n pixels of row y from x0 (at d) through both ops of the pattern.
    void span_mixed(uint8_t* d, int32_t y, int32_t x0, size_t n) const;
    void column_mixed(int32_t x, int32_t y0, int32_t y1) const;

    uint8_t* pixels_;
    ptrdiff_t stride_;
    uint16_t pattern_;
    bool solid_;
    uint8_t value_;
    // Only resolved when not solid.
    Op clear_;  // pattern bit clear: colour1
    Op set_;    // pattern bit set: colour2, or untouched in fill mode 0
    const uint8_t* columns_[2];
};

// One-call forms of the writers, on the current State.
void draw_span(int32_t y, int32_t x0, int32_t x1);
void draw_column(int32_t x, int32_t y0, int32_t y1);
void draw_pixel(int32_t x, int32_t y);
// The same after limiting to the clip rectangle.
void draw_span_clipped(int32_t y, int32_t x0, int32_t x1);
void draw_column_clipped(int32_t x, int32_t y0, int32_t y1);
void draw_pixel_clipped(int32_t x, int32_t y);
