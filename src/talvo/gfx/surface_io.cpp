// Surface data strings, PNG images made into surfaces, and screenshots.
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/data_text.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/png.h"
#include "talvo/gfx/surface.h"

namespace {

void report_misformatted(const std::string& name) {
    log_error("Couldn't make surface '" + name + "': data string is misformatted.");
}

// The active palette entry nearest to a colour; the lowest index wins a tie.
class NearestColour {
public:
    // The palette is held by reference and not copied, so it must outlive this object. The memo
    // takes no notice of palette changes: an object serves one unchanging palette, as in
    // srf_load_png, which makes a new one for each image.
    explicit NearestColour(const Palette& palette) : palette_(palette) {}
    uint8_t operator()(uint8_t r, uint8_t g, uint8_t b) {
        const uint32_t key = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        // try_emplace does one lookup for both cases: a new key gets a placeholder 0 that the
        // search then overwrites, a known key keeps its stored answer. An image of few colours so
        // scans the palette once per colour, not once per pixel.
        auto [it, inserted] = memo_.try_emplace(key, 0);
        if (inserted) it->second = search(r, g, b);
        return it->second;
    }

private:
    uint8_t search(int r, int g, int b) const {
        uint8_t best = 0;
        // Starts above any real distance (at most 3 * 255 * 255 = 195075), so entry 0 is taken
        // first. An empty palette leaves the answer at 0.
        int64_t best_distance = INT64_MAX;
        for (int i = 0; i < palette_.count; ++i) {
            const uint32_t e = palette_.entries[i];
            const int dr = r - static_cast<int>((e >> 16) & 0xFF);
            const int dg = g - static_cast<int>((e >> 8) & 0xFF);
            const int db = b - static_cast<int>(e & 0xFF);
            const int64_t distance = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
            // The strict comparison keeps the earlier entry on a tie. An exact match ends the
            // scan, as nothing later can beat 0.
            if (distance < best_distance) {
                best = static_cast<uint8_t>(i);
                best_distance = distance;
                if (distance == 0) break;
            }
        }
        return best;
    }

    const Palette& palette_;
    std::unordered_map<uint32_t, uint8_t> memo_;
};

// Screenshots larger than this many pixels are refused as an allocation failure.
constexpr int64_t kMaxShotPixels = int64_t{1} << 28;

// Owns the buffer lodepng allocates for the encoded file and frees it on every way out of
// srf_shot. It is handed on by reference, since a copy would free the same memory twice.
struct LodeBuffer {
    unsigned char* data = nullptr;
    ~LodeBuffer() { std::free(data); }
};

// Pairs the init and cleanup of the lodepng state, so that the early error returns in
// encode_indexed also release the palettes added to it.
struct EncoderState {
    LodePNGState state;
    EncoderState() { lodepng_state_init(&state); }
    ~EncoderState() { lodepng_state_cleanup(&state); }
};

// An indexed 8-bit PNG with exactly the active palette entries.
unsigned encode_indexed(const uint8_t* picture, unsigned width, unsigned height, LodeBuffer& png, size_t& size) {
    EncoderState encoder;
    LodePNGState& st = encoder.state;
    // The raw side describes the bytes handed in, the PNG side those in the file. Both are set
    // alike, with the same palette below, so pixel indices go through unconverted.
    st.info_raw.colortype = LCT_PALETTE;
    st.info_raw.bitdepth = 8;
    st.info_png.color.colortype = LCT_PALETTE;
    st.info_png.color.bitdepth = 8;
    // Left on, lodepng would choose a colour type itself and might not write the 8-bit indexed
    // form asked for above.
    st.encoder.auto_convert = 0;
    const Palette& palette = pal_get();
    for (int i = 0; i < palette.count; ++i) {
        const uint32_t e = palette.entries[i];
        const auto r = static_cast<unsigned char>(e >> 16), g = static_cast<unsigned char>(e >> 8),
                   b = static_cast<unsigned char>(e);
        if (unsigned error = lodepng_palette_add(&st.info_raw, r, g, b, 255)) return error;
        if (unsigned error = lodepng_palette_add(&st.info_png.color, r, g, b, 255)) return error;
    }
    return lodepng_encode(&png.data, &size, picture, width, height, &st);
}

}  // namespace

// Places a w by h source in a W by H picture: dw and dh are the drawn size, ox and oy its top-left
// corner. w and h must be above 0, since some modes divide by them. The corner may be negative
// when the drawn size exceeds the picture.
ShotLayout srf_shot_layout(int32_t screen_mode, double scale_x, double scale_y, int64_t W, int64_t H, int64_t w,
                           int64_t h) {
    ShotLayout l;
    switch (screen_mode) {
    case 2: {
        // The largest whole factor that fits both ways: 320 by 200 from 128 by 64 gives min(2, 3)
        // = 2, so 256 by 128 at (32, 36). A picture smaller than the source gives 0, which
        // srf_shot refuses.
        const int64_t k = std::min(W / w, H / h);
        l.dw = w * k;
        l.dh = h * k;
        l.ox = (W - l.dw) >> 1;
        l.oy = (H - l.dh) >> 1;
        break;
    }
    case 3: {
        // The smaller of the two ratios keeps the proportions and fits both ways: 64 by 32 in 100
        // by 100 takes 1.5625, not 3.125, and is drawn 100 by 50 at (0, 25).
        double s = static_cast<double>(H) / h;
        if (static_cast<double>(W) / w < s) s = static_cast<double>(W) / w;
        l.dw = conv_trunc_i64(w * s);
        l.dh = conv_trunc_i64(h * s);
        l.ox = conv_trunc_i64(W - w * s) >> 1;
        l.oy = conv_trunc_i64(H - h * s) >> 1;
        break;
    }
    case 4:
    case 5:
        l.dw = conv_trunc_i64(w * scale_x);
        l.dh = conv_trunc_i64(h * scale_y);
        // The margin comes from the unrounded size: W = 10 and w * scale_x = 6.5 give dw = 6 but
        // ox = 3 >> 1 = 1. A source scaled to 200 in a width of 150 gets ox = -25, cropping both
        // sides.
        l.ox = conv_trunc_i64(W - w * scale_x) >> 1;
        l.oy = conv_trunc_i64(H - h * scale_y) >> 1;
        break;
    default:
        l.dw = W;
        l.dh = H;
        break;
    }
    return l;
}

// Writes the target as its width, a colon and its pixels in hex, the form srf_load_string reads.
// The height is not stored, as the reader works it out from the number of digits.
std::string srf_export_target() {
    const Surface& t = *g_state->target;
    const uint32_t n = t.width * t.height;
    const uint8_t* bytes = t.bytes();
    bool one_digit = true;
    // One digit per pixel will do only if no value exceeds 15; the first larger one ends the scan
    // and selects two digits. A target without pixels counts as one-digit.
    for (uint32_t i = 0; i < n && one_digit; ++i) one_digit = bytes[i] <= 15;
    std::string hex;
    {
        ChunkScope scope(t.chunk_name);
        // If the target's chunk isn't found, the result still carries the width and colon, with no
        // digits after them.
        if (scope.found()) hex = chk_read_hex(static_cast<uint32_t>(t.address), n, one_digit);
    }
    return (one_digit ? "h" : "") + std::to_string(t.width) + ":" + hex;
}

bool srf_load_string(const std::string& text, const std::string& name, int32_t& address) {
    if (png_is_path(text)) return srf_load_png(text, name, address);
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        report_misformatted(name);
        return false;
    }
    const bool one_digit = !text.empty() && text[0] == 'h';
    const size_t begin = one_digit ? 1 : 0;
    int32_t width = 0;
    // A width of 0 or less defines no surface.
    if (!data_read_i32(std::string_view(text).substr(begin, colon - begin), 10, width) || width <= 0) {
        report_misformatted(name);
        return false;
    }
    const uint64_t digits = text.size() - colon - 1;
    // Whole rows only: 10 digits at width 4 make 2 rows with one digit per pixel, and 1 row with
    // two. The 64-bit product keeps a large width from wrapping when doubled.
    const uint64_t height = digits / (static_cast<uint64_t>(width) * (one_digit ? 1 : 2));
    if (!srf_create(static_cast<uint32_t>(width), static_cast<uint32_t>(std::min<uint64_t>(height, UINT32_MAX)),
                    name, address))
        return false;
    // The address is read back from the surface just created, so this must follow srf_create.
    chk_write_hex(static_cast<uint32_t>(srf_find(name)->address), text.substr(colon + 1), one_digit);
    return true;
}

bool srf_load_png(const std::string& path, const std::string& name, int32_t& address) {
    RgbImage image;
    std::string resolved;
    switch (png_load_rgb(path, ".png", true, image, resolved)) {
    case PngStatus::missing:
        return false;
    case PngStatus::undecoded:
        log_error("Can't load " + resolved + ": " + png_error_text(image.error));
        return false;
    case PngStatus::too_large:
        log_error("Could not create surface '" + name + "': memory req failed.");
        return false;
    case PngStatus::ok:
        break;
    }
    if (!srf_create(image.width, image.height, name, address)) return false;
    // The pixel pointer can be taken only once srf_create has succeeded under this name.
    uint8_t* out = srf_find(name)->bytes();
    NearestColour nearest(pal_get());
    const size_t pixels = size_t{image.width} * image.height;
    const uint8_t* rgb = image.rgb.data();
    for (size_t i = 0; i < pixels; ++i, rgb += 3) out[i] = nearest(rgb[0], rgb[1], rgb[2]);
    log_info("Correctly loaded '" + resolved + "' into '" + name + "' surface.");
    return true;
}

// Returns the name on success and an empty string on failure. The address is a by-value copy, so a
// change made to it while loading doesn't reach the caller.
std::string srf_new_from_data(const std::string& text, const std::string& name, int32_t address) {
    if (!srf_replace_by_name(name)) return {};
    return srf_load_string(text, name, address) ? name : std::string();
}

std::string srf_new_from_data_auto(const std::string& text, int32_t address) {
    std::string name = srf_make_free_name();
    return srf_load_string(text, name, address) ? name : std::string();
}

void srf_shot(const std::string& path, int32_t width, int32_t height, bool with_shader) {
    if (width < 1 || height < 1) {
        log_warn("srfshot() failed: dimensions should be above 0.");
        return;
    }
    Window* window = g_state->window;
    // With a shader the picture is left wholly to shd_snapshot; the rest of this function builds
    // it on the CPU from the target's indices.
    if (with_shader && window && win_has_shader(window)) {
        shd_snapshot(path, width, height);
        return;
    }
    const Surface& source = *g_state->target;
    const int64_t W = width, H = height, w = source.width, h = source.height;
    // A target without pixels has nothing to show (and nothing to read).
    ShotLayout l;
    if (w > 0 && h > 0) {
        double scale_x = 1, scale_y = 1;
        if (window) win_screen_scale(window, &scale_x, &scale_y);
        // Without a window, mode 1 falls to the default layout, which stretches the target over
        // the whole picture.
        l = srf_shot_layout(window ? win_screen_mode(window) : 1, scale_x, scale_y, W, H, w, h);
    }
    if (l.dw <= 0 || l.dh <= 0) {
        log_warn("srfshot() failed: dimensions not big enough for render.");
        return;
    }
    std::unique_ptr<uint8_t[]> picture;
    // W * H can't overflow in 64 bits, as both come from 32-bit values. The nothrow form turns a
    // failed allocation into a null pointer, so both cases end in the same warning.
    if (W * H <= kMaxShotPixels) picture.reset(new (std::nothrow) uint8_t[static_cast<size_t>(W * H)]);
    if (!picture) {
        log_warn("srfshot() failed: could not allocate destination memory.");
        return;
    }
    // Screen remap, then reduced to the active colours: what the window shows.
    uint8_t shown[256];
    const uint8_t* screen_palette = window ? win_screen_palette(window) : nullptr;
    const unsigned count = pal_get().count;
    // The remainder keeps each index within the palette that encode_indexed writes: with 16
    // colours, 18 becomes 2.
    for (unsigned i = 0; i < 256; ++i) shown[i] = static_cast<uint8_t>((screen_palette ? screen_palette[i] : i) % count);
    // A scale near 1e17 puts the corner far outside the picture: the products
    // of the sampling need more than 64 bits.
    const auto sample = [](int64_t offset, int64_t size, int64_t drawn) {
        return static_cast<int64_t>(static_cast<__int128>(offset) * size / drawn);
    };
    // Source columns are the same for every row, so they are worked out once. -1 marks picture
    // columns outside the drawn area, which become index 0 like the rows above and below it.
    std::vector<int64_t> source_x(static_cast<size_t>(W), -1);
    for (int64_t x = std::max<int64_t>(l.ox, 0); x < std::min(W, l.ox + l.dw); ++x)
        source_x[static_cast<size_t>(x)] = sample(x - l.ox, w, l.dw);
    const uint8_t* bytes = source.bytes();
    for (int64_t y = 0; y < H; ++y) {
        uint8_t* row = picture.get() + y * W;
        if (y < l.oy || y >= l.oy + l.dh) {
            std::memset(row, 0, static_cast<size_t>(W));
            continue;
        }
        const uint8_t* source_row = bytes + sample(y - l.oy, h, l.dh) * w;
        for (int64_t x = 0; x < W; ++x) {
            const int64_t sx = source_x[static_cast<size_t>(x)];
            row[x] = sx < 0 ? 0 : shown[source_row[sx]];
        }
    }
    LodeBuffer png;
    size_t png_size = 0;
    if (unsigned error = encode_indexed(picture.get(), static_cast<unsigned>(W), static_cast<unsigned>(H), png, png_size)) {
        log_warn(std::string("Couldn't save srfshot: ") + lodepng_error_text(error));
        return;
    }
    // The path is resolved only after encoding has worked, and a file error is reported with the
    // resolved name.
    const std::string resolved = path_resolve_ext(path, ".png", true);
    if (const int error =
            file_write_atomic(resolved, std::string_view(reinterpret_cast<const char*>(png.data), png_size))) {
        log_warn("Couldn't save srfshot at " + resolved + ": " + std::strerror(error));
        return;
    }
    log_info("Saved srfshot at " + resolved);
}

void srf_shot_window(const std::string& path) {
    Window* window = g_state->window;
    if (!window) {
        // Headless: the target at its own size, stretched (that is, unscaled).
        const Surface& t = *g_state->target;
        srf_shot(path, conv_sat_i32(t.width), conv_sat_i32(t.height), false);
        return;
    }
    int32_t width = 0, height = 0;
    // Only the size is wanted; the first two outputs are declined with null.
    win_get_layout(nullptr, nullptr, &width, &height);
    srf_shot(path, width, height, win_has_shader(window));
}

void srf_shot_scaled(const std::string& path, double scale, bool with_shader) {
    // Written as a negation so that NaN is turned away along with 0 and negative scales.
    if (!(scale > 0)) return;
    const Surface& t = *g_state->target;
    // Fractions are dropped: 101 at scale 0.5 gives 50. A side that comes to 0 is refused by
    // srf_shot with a warning.
    srf_shot(path, conv_sat_i32(std::trunc(t.width * scale)), conv_sat_i32(std::trunc(t.height * scale)), with_shader);
}
