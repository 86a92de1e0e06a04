#pragma once
// The boot splash: four seconds of the engine's logo in the first window a
// script opens, with a frame loop of its own.
#include <cstdint>
#include <string>

// Plays the splash on the current window and returns when it is over (or a
// quit was requested).
void boot_play_splash();
// Draws glyph j with its sheet pixel (8, 8) at (x, y), each sheet pixel as an
// s x s square; the last glyph flips into place.
void boot_draw_letter(int32_t j, double x, double y, double s, bool last);
// The logo sheet as a surface data string: 96 x 24, one hex digit per pixel.
const std::string& boot_sheet_text();
