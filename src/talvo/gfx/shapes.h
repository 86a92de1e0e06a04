#pragma once
// Shapes: lines, rectangles, circles, ovals and triangles, filled and outlined,
// rasterised with integer arithmetic into the current State's target after its
// camera and clip, every pixel through the pixel path (gfx/pixel.h).
//
// Coordinates are drawing coordinates (the camera is subtracted here) except
// for draw_line_clipped, which takes target pixels. The _color forms first make
// the colour current (low byte colour 1, high byte colour 2), and it stays so.
#include <cstdint>

void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void draw_line_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
// The line core on target pixels: both ends drawn, every pixel once, nothing
// outside the clip rectangle.
void draw_line_clipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Two opposite corners, inclusive.
void draw_rectfill(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void draw_rectfill_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void draw_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void draw_rect_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);

// trunc(2r) + 1 pixels across; a negative size draws nothing.
void draw_circfill(int32_t x, int32_t y, double r);
void draw_circfill_color(int32_t x, int32_t y, double r, uint16_t colour);
void draw_circ(int32_t x, int32_t y, double r);
void draw_circ_color(int32_t x, int32_t y, double r, uint16_t colour);

// The bounding box, inclusive, corners in any order.
void draw_ovalfill(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void draw_ovalfill_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void draw_oval(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void draw_oval_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);

void draw_trifill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
void draw_trifill_color(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint16_t colour);
void draw_tri(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
void draw_tri_color(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint16_t colour);
