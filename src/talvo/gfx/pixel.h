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
// pattern) give exactly the bytes of the general rule.
#include <cstdint>

struct State;

class PixelWriter {
public:
    // The current State. Valid for one drawing operation: make a new writer after
    // anything that may move a chunk or change the target, the colours, the fill
    // pattern, the draw palette or the blend table.
    PixelWriter();
    explicit PixelWriter(const State& state);

    void span(int32_t y, int32_t x0, int32_t x1) const;
    void column(int32_t x, int32_t y0, int32_t y1) const;
    void pixel(int32_t x, int32_t y) const;

    // What one pattern bit does to a pixel.
    struct Op {
        const uint8_t* column;  // destination byte -> byte written (blend column, or identity to keep)
        uint8_t value;          // the byte written when `fills`
        bool fills;             // every destination becomes `value`
        bool keeps;             // the pixel is left untouched
    };

private:
    uint8_t* pixels_;
    int32_t stride_;
    uint16_t pattern_;
    Op clear_;  // pattern bit clear: colour1
    Op set_;    // pattern bit set: colour2, or untouched in fill mode 0
};

// One-call forms of the writers, on the current State.
void draw_span(int32_t y, int32_t x0, int32_t x1);
void draw_column(int32_t x, int32_t y0, int32_t y1);
void draw_pixel(int32_t x, int32_t y);
// The same after limiting to the clip rectangle.
void draw_span_clipped(int32_t y, int32_t x0, int32_t x1);
void draw_column_clipped(int32_t x, int32_t y0, int32_t y1);
void draw_pixel_clipped(int32_t x, int32_t y);
