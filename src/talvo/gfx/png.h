#pragma once
// PNG images for the palette and surface loaders: the packed project first,
// then the disk through the resolver; decoded to 8-bit RGB.
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel (4, RGBA, from png_load_rgba), rows top to bottom
    unsigned error = 0;        // the PNG library's code when decoding failed
};

enum class PngStatus {
    ok,
    missing,    // not in the packed project and not found on disk (the resolver reported it)
    undecoded,  // image.error holds the reason
    too_large,  // width or height of 2^31 or more, or 2^31 pixels or more (nothing decoded)
};

// Loads path (as given from the packed project, else resolved on disk with
// default_extension added when it is not null). resolved receives the path used.
// With limit_size, an image too large for a surface is refused before decoding.
PngStatus png_load_rgb(const std::string& path, const char* default_extension, bool limit_size, RgbImage& image,
                       std::string& resolved);
// The same decoded to 8-bit RGBA, without a size limit.
PngStatus png_load_rgba(const std::string& path, const char* default_extension, RgbImage& image,
                        std::string& resolved);
std::string png_error_text(unsigned error);
// A text longer than 4 bytes ending in ".png" names an image rather than data.
bool png_is_path(const std::string& text);
