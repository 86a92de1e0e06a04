/*
 * Both public loaders funnel into load, which finds the file's bytes and hands them to decode; the
 * loaders differ only in channel count and in whether a size limit applies. Failures come back as
 * a PngStatus, and image.error is written only once a disk read or a decode is attempted, so
 * callers must look at the status first.
 */
#include "talvo/gfx/png.h"

#include <lodepng.h>

#include <cstdlib>
#include <memory>

#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/gfx/surface.h"

namespace {

struct FreeDeleter {
    // lodepng's default allocator is malloc, so its buffers must go back through free, not delete.
    void operator()(unsigned char* p) const { std::free(p); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

bool header_fits(const unsigned char* bytes, size_t size) {
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned w = 0, h = 0;
    const unsigned error = lodepng_inspect(&w, &h, &state, bytes, size);
    lodepng_state_cleanup(&state);
    // A header that does not parse is left to the decoder, which reports it.
    return error != 0 || srf_size_fits(w, h);
}

// 8-bit RGB (3 channels) or RGBA (4).
PngStatus decode(const unsigned char* bytes, size_t size, bool limit_size, unsigned channels, RgbImage& image) {
    if (limit_size && !header_fits(bytes, size)) return PngStatus::too_large;
    unsigned char* out = nullptr;
    unsigned w = 0, h = 0;
    image.error = lodepng_decode_memory(&out, &w, &h, bytes, size, channels == 4 ? LCT_RGBA : LCT_RGB, 8);
    // Takes ownership before the error test, so the buffer is freed on the failure return as well.
    MallocBytes owned(out);
    if (image.error) return PngStatus::undecoded;
    image.width = w;
    image.height = h;
    // Widening w first keeps the byte count out of 32-bit arithmetic: 40000 x 40000 x 3 is 4.8
    // billion, which would wrap.
    image.rgb.assign(out, out + size_t{w} * h * channels);
    return PngStatus::ok;
}

PngStatus load(const std::string& path, const char* default_extension, bool limit_size, unsigned channels,
               RgbImage& image, std::string& resolved) {
    resolved = path;
    const std::string packed = prj_read_file(path);
    // An empty result counts as not packed, so a zero-length packed entry also falls through to
    // the disk.
    if (!packed.empty())
        return decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), limit_size, channels,
                      image);
    resolved = default_extension ? path_resolve_ext(path, default_extension, false) : path_resolve(path, false);
    // On this return the caller's resolved is left empty, not holding the requested path.
    if (resolved.empty()) return PngStatus::missing;
    unsigned char* file = nullptr;
    size_t size = 0;
    image.error = lodepng_load_file(&file, &size, path_to_system(resolved).c_str());
    MallocBytes owned(file);
    if (image.error) return PngStatus::undecoded;
    return decode(file, size, limit_size, channels, image);
}

}  // namespace

PngStatus png_load_rgb(const std::string& path, const char* default_extension, bool limit_size, RgbImage& image,
                       std::string& resolved) {
    return load(path, default_extension, limit_size, 3, image, resolved);
}

PngStatus png_load_rgba(const std::string& path, const char* default_extension, RgbImage& image,
                        std::string& resolved) {
    return load(path, default_extension, false, 4, image, resolved);
}

std::string png_error_text(unsigned error) { return lodepng_error_text(error); }

// The comparison is case-sensitive: "a.png" is a path, "a.PNG" is not.
bool png_is_path(const std::string& text) { return text.size() > 4 && text.compare(text.size() - 4, 4, ".png") == 0; }
