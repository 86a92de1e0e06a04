#pragma once
// The drawing fields of the current State (camera, clip, colours, fill pattern),
// clearing the target, and single pixels at drawing coordinates.
#include <cstdint>

void draw_set_camera(int32_t x, int32_t y);
void draw_reset_camera();
void draw_move_camera(int32_t dx, int32_t dy);
// Inclusive clip bounds from a rectangle, kept inside the target; relative:
// the rectangle is in drawing coordinates (the camera is subtracted).
void draw_set_clip(int32_t x, int32_t y, int32_t w, int32_t h, bool relative);
void draw_reset_clip();
// colour1 := low byte, colour2 := high byte.
void draw_set_color(uint16_t colour);
void draw_set_colors(uint8_t colour1, uint8_t colour2);
// transparent: set pattern bits leave the pixel untouched (fill mode 0).
void draw_set_fillp(uint16_t pattern, bool transparent);
// Every byte of the target := colour, whatever the camera, clip and tables.
void draw_clear(uint8_t colour);
void draw_pset(int32_t x, int32_t y);
void draw_pset_color(int32_t x, int32_t y, uint16_t colour);
uint8_t draw_pget(int32_t x, int32_t y);
