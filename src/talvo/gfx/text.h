#pragma once
// Text drawing and measuring with the current State's font, at script
// coordinates (the camera is subtracted, the x values returned are script
// coordinates again). Two families: 8-bit text, one glyph per byte, for the
// engine's own text; UTF-16 text, one glyph per unit, for scripts. A glyph a
// font lacks is looked for along its fallback chain; a space, or a code no
// font of the chain has, advances by the current font's space advance.
#include <cstdint>
#include <string_view>

struct Font;
struct Glyph;

// The glyph of a code in the font or its fallback chain; never one for a
// space. owner receives the font that has it; y_adjust gains that font's
// baseline shift less the first font's. A chain that comes round to a font it
// has visited ends as a miss.
const Glyph* fnt_find_glyph8(const Font* font, uint8_t byte, int32_t* y_adjust, const Font** owner);
const Glyph* fnt_find_glyph16(const Font* font, uint16_t code, int32_t* y_adjust, const Font** owner);

// Widths in pixels with the current font; 0 without one.
int32_t fnt_measure8(std::string_view text);
int32_t fnt_measure16(std::u16string_view text);

// One glyph with its top-left corner at (x + xoff, y + yoff) in target
// pixels, through the pixel path, inside the clip rectangle.
void fnt_blit_glyph(Glyph glyph, const Font& owner, int32_t x, int32_t y);

// One line: returns the pen's x after the text (after the unit that crossed
// the clip's right edge when drawing stopped there).
int32_t fnt_print8(std::string_view text, int32_t x, int32_t y);
int32_t fnt_print8_color(std::string_view text, int32_t x, int32_t y, uint16_t colour);
int32_t fnt_print16(std::u16string_view text, int32_t x, int32_t y);
int32_t fnt_print16_color(std::u16string_view text, int32_t x, int32_t y, uint16_t colour);
// One glyph: returns the pen's x after it.
int32_t fnt_print_char8(uint8_t code, int32_t x, int32_t y);
int32_t fnt_print_char8_color(uint8_t code, int32_t x, int32_t y, uint16_t colour);
int32_t fnt_print_char16(uint16_t code, int32_t x, int32_t y);
int32_t fnt_print_char16_color(uint16_t code, int32_t x, int32_t y, uint16_t colour);
// Word-wrapped in a box of the given width from (x, y): returns the y below the
// last line laid out (the first line not begun when the clip's bottom ended it).
int32_t fnt_print_box8(std::string_view text, int32_t x, int32_t y, int32_t width);
int32_t fnt_print_box8_color(std::string_view text, int32_t x, int32_t y, int32_t width, uint16_t colour);
int32_t fnt_print_box16(std::u16string_view text, int32_t x, int32_t y, int32_t width);
int32_t fnt_print_box16_color(std::u16string_view text, int32_t x, int32_t y, int32_t width, uint16_t colour);
