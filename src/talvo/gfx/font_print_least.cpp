// Least form of text drawing until fonts are built: there is no default font,
// so nothing is measured or printed.
#include "talvo/gfx/draw.h"
#include "talvo/gfx/font.h"

void fnt_use_default() {}

int32_t fnt_measure8(const std::string&) { return 0; }

int32_t fnt_print8_color(const std::string&, int32_t x, int32_t, uint16_t colour) {
    draw_set_color(colour);
    return x;
}

int32_t fnt_print_char8(uint8_t, int32_t x, int32_t) { return x; }
