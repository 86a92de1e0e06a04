#pragma once
// The global palette (palette index -> 0xAARRGGBB), the preset palettes, the
// colour packers and the per-State and per-window colour remaps.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct Palette {
    uint32_t entries[256];  // entry i repeats active colour i mod count
    uint16_t count;         // active colours, 1 to 256 once set
    uint8_t darkest;
    uint8_t brightest;
};

const Palette& pal_get();
// The 34 colours graphics start-up installs.
std::span<const uint32_t> pal_default_colors();

uint16_t pal_set_colors(const uint32_t* colours, uint16_t count);
uint16_t pal_set_color_list(const std::vector<uint32_t>& colours);
uint16_t pal_load_png(const std::string& path);
uint16_t pal_set_named(const std::string& name);
std::vector<uint32_t> pal_get_colors();
void pal_get_darkest_brightest(uint8_t* darkest, uint8_t* brightest);
double pal_compute_lightness(uint8_t r, uint8_t g, uint8_t b);
uint32_t pal_pack_rgb(uint8_t r, uint8_t g, uint8_t b);
uint32_t pal_pack_hsv(uint8_t h, uint8_t s, uint8_t v);

// Remaps: the current State's draw palette, or the current window's screen palette.
void pal_remap(uint8_t from, uint8_t to, bool screen);
void pal_remap_table(const std::vector<std::pair<uint8_t, uint8_t>>& pairs, bool screen);
// Identity draw palette (and screen palette of the current window), colour 0
// the only transparent sprite colour.
void pal_reset_remaps();
