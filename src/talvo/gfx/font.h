#pragma once
// The font system: the TrueType library, the font registry and the built-in font.
#include <cstdint>
#include <string>

// Starts the TrueType library and builds the default font.
void fnt_init();
// Deletes every font; with keep_none false the default font is made again.
void fnt_delete_all(bool keep_none);
// Releases the TrueType library.
void fnt_shutdown();

// The current State's font becomes the default font.
void fnt_use_default();
// Width in pixels of the text in the current font, each byte one glyph.
int32_t fnt_measure8(const std::string& text);
// Sets the drawing colours from the colour word, then prints the text byte by
// byte at (x, y); returns the x after the text.
int32_t fnt_print8_color(const std::string& text, int32_t x, int32_t y, uint16_t colour);
// One glyph of the current font in the current colour; returns the x after it.
int32_t fnt_print_char8(uint8_t byte, int32_t x, int32_t y);
