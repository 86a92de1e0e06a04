// The palette, its presets and the colour remaps.
#include "talvo/gfx/palette.h"

#include <cmath>
#include <cstring>

#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/gfx/png.h"

namespace {

// Zeroed until the first successful pal_set_colors; with count 0, pal_get_colors returns an empty
// list.
Palette palette{};

// Colours here and in the presets are 0xRRGGBB; pal_set_colors adds the opaque alpha byte.
constexpr uint32_t kDefault[] = {
    0x000000, 0x4C006B, 0x1600FF, 0x0000E2, 0x002429, 0x002000, 0x2D0400, 0x830000, 0x8D0000,
    0xEA0BFF, 0x004BFF, 0x00B7FF, 0x00EB52, 0x2CAE00, 0xFF3A00, 0xFF0000, 0xFF009E, 0xEDC2FF,
    0x07FFFF, 0x00FFFF, 0x1FFF6B, 0xFFFF00, 0xFFAA01, 0xFF7690, 0xFF84FF, 0xCCFCFF, 0x84FFFF,
    0x83FFFF, 0xCDFFA3, 0xFFFA80, 0xFFD8A1, 0xFFCDFC, 0xFFDBFF, 0xFFFFFF,
};

constexpr uint32_t kHalvrenGb[] = {0x332C50, 0x46878F, 0x94E344, 0xE2F3E4};
constexpr uint32_t kGbChocolate[] = {0xFFE4C2, 0xDCA456, 0xA9604C, 0x422936};
constexpr uint32_t kBlackZeroGb[] = {0x2E463D, 0x385D49, 0x577B46, 0x7E8416};
constexpr uint32_t kPokemonGb[] = {0x181010, 0x84739C, 0xF7B58C, 0xFFEFFF};
constexpr uint32_t kBlessing[] = {0x74569B, 0x96FBC7, 0xF7FFAE, 0xFFB3CB, 0xD8BFD8};
constexpr uint32_t kOil6[] = {0xFBF5EF, 0xF2D3AB, 0xC69FA5, 0x8B6D9C, 0x494D7E, 0x272744};
constexpr uint32_t kNyx8[] = {0x08141E, 0x0F2A3F, 0x20394F, 0x4E495F, 0x816271, 0x997577, 0xC3A38A, 0xF6D6BD};
constexpr uint32_t kDantor15[] = {0x101024, 0x2A2A3A, 0x523C4E, 0x3E5442, 0x38607C, 0x84545C, 0x5C7A56, 0xB27E56,
                                  0xD44E52, 0x55A894, 0x80AC40, 0xEC8A4B, 0x8BD0BA, 0xFFCC68, 0xFFF8C0};
constexpr uint32_t kPico8[] = {0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFFF1E8,
                               0xFF004D, 0xFFA300, 0xFFEC27, 0x00E436, 0x29ADFF, 0x83769C, 0xFF77A8, 0xFFCCAA};
constexpr uint32_t kSweetie16[] = {0x1A1C2C, 0x572956, 0xB14156, 0xEE7B58, 0xFFD079, 0xA0F072, 0x38B86E, 0x276E7B,
                                   0x29366F, 0x405BD0, 0x4FA4F7, 0x86ECF8, 0xF4F4F4, 0x93B6C1, 0x557185, 0x324056};
constexpr uint32_t kGrungeShift[] = {0x000000, 0x242424, 0x240024, 0x482400, 0x6C2424, 0xB42400, 0xD8B490, 0xB49000,
                                     0x6C6C00, 0x484800, 0x00FCD8, 0x4890FC, 0x486C90, 0x244890, 0x9048B4, 0xD86CB4};
constexpr uint32_t kBubblegum16[] = {0x16171A, 0x7F0622, 0xD62411, 0xFF8426, 0xFFD100, 0xFAFDFF, 0xFF80A4, 0xFF2674,
                                     0x94216A, 0x430067, 0x234975, 0x68AED4, 0xBFFF3C, 0x10D275, 0x007899, 0x002859};
constexpr uint32_t kMail24[] = {0x17111A, 0x372538, 0x7A213A, 0xE14141, 0xFFA070, 0xC44D29, 0xFFBF36, 0xFFF275,
                                0x753939, 0xCF7957, 0xFFD1AB, 0x39855A, 0x83E04C, 0xDCFF70, 0x243B61, 0x3898FF,
                                0x6EEEFF, 0x682B82, 0xBF3FB3, 0xFF80AA, 0x3E375C, 0x7884AB, 0xB2BCC2, 0xFFFFFF};
constexpr uint32_t kArcade29[] = {0xFF4D4D, 0x9F1E31, 0xFFC438, 0xF06C00, 0xF1C284, 0xC97E4F, 0x973F3F, 0x57142E,
                                  0x72CB25, 0x238531, 0x0A4B4D, 0x30C5AD, 0x2F7E83, 0x69DEFF, 0x33A5FF, 0x3259E2,
                                  0x28237B, 0xC95CD1, 0x6C349D, 0xFFAABC, 0xE55DAC, 0xF1F0EE, 0x96A5AB, 0x586C79,
                                  0x2A3747, 0x17191B, 0xB9A588, 0x7E6352, 0x412F2F};
constexpr uint32_t kPico8Plus[] = {0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFFF1E8,
                                   0xFF004D, 0xFFA300, 0xFFEC27, 0x00E436, 0x29ADFF, 0x83769C, 0xFF77A8, 0xFFCCAA,
                                   0x291814, 0x111D35, 0x422136, 0x125359, 0x742F29, 0x49333B, 0xA28879, 0xF3EF7D,
                                   0xBE1250, 0xFF6C24, 0xA8E72E, 0x00B543, 0x065AB5, 0x754665, 0xFF6E59, 0xFF9D81};
constexpr uint32_t kUfo50[] = {0xFFFFFF, 0xA48080, 0xFEB854, 0xE8EA4A, 0x58F5B1, 0x64A4A4, 0xCC68E4, 0xFE626E,
                               0xC8C8C8, 0xE03C32, 0xFE7000, 0x63B31D, 0xA4F022, 0x27BADB, 0xFE48DE, 0xD10F4C,
                               0x707070, 0x991515, 0xCA4A00, 0xA3A324, 0x008456, 0x006AB4, 0x9600DC, 0x861650,
                               0x000000, 0x4C0000, 0x783450, 0x8A6042, 0x003D10, 0x202040, 0x340058, 0x4430BA};
constexpr uint32_t kFamicube[] = {
    0x000000, 0x00177D, 0x024ACA, 0x0084FF, 0x5BA8FF, 0x98DCFF, 0x9BA0EF, 0x6264DC, 0x3D34A5, 0x211640, 0x5A1991,
    0x6A31CA, 0xA675FE, 0xE2C9FF, 0xFEC9ED, 0xD59CFC, 0xCC69E4, 0xA328B3, 0x871646, 0xCF3C71, 0xFF82CE, 0xFFE9C5,
    0xF5B784, 0xE18289, 0xDA655E, 0x823C3D, 0x4F1507, 0xE03C28, 0xE2D7B5, 0xC59782, 0xAE6C37, 0x5C3C0D, 0x231712,
    0xAD4E1A, 0xF68F37, 0xFFE737, 0xFFBB31, 0xCC8F15, 0x939717, 0xB6C121, 0xEEFFA9, 0xBEEB71, 0x8CD612, 0x6AB417,
    0x376D03, 0x172808, 0x004E00, 0x139D08, 0x58D332, 0x20B562, 0x00604B, 0x005280, 0x0A98AC, 0x25E2CD, 0xBDFFCA,
    0x71A6A1, 0x415D66, 0x0D2030, 0x151515, 0x343434, 0x7B7B7B, 0xA8A8A8, 0xD7D7D7, 0xFFFFFF};
constexpr uint32_t kQelSplendor128[] = {
    0x050403, 0x0E0C0C, 0x2D1B1E, 0x612721, 0xB9451D, 0xF1641F, 0xFCA570, 0xFFE0B7, 0xFFFFFF, 0xFFF089, 0xF8C53A,
    0xE88A36, 0xB05B2C, 0x673931, 0x271F1B, 0x4C3D2E, 0x855F39, 0xD39741, 0xF8F644, 0xD5DC1D, 0xADB834, 0x7F8E44,
    0x586335, 0x333C24, 0x181C19, 0x293F21, 0x477238, 0x61A53F, 0x8FD032, 0xC4F129, 0xD0FFEA, 0x97EDCA, 0x59CF93,
    0x42A459, 0x3D6F43, 0x27412D, 0x14121D, 0x1B2447, 0x2B4E95, 0x2789CD, 0x42BFE8, 0x73EFE8, 0xF1F2FF, 0xC9D4FD,
    0x8AA1F6, 0x4572E3, 0x494182, 0x7864C6, 0x9C8BDB, 0xCEAAED, 0xFAD6FF, 0xEEB59C, 0xD480BB, 0x9052BC, 0x171516,
    0x373334, 0x695B59, 0xB28B78, 0xE2B27E, 0xF6D896, 0xFCF7BE, 0xECEBE7, 0xCBC6C1, 0xA69E9A, 0x807B7A, 0x595757,
    0x323232, 0x4F342F, 0x8C5B3E, 0xC68556, 0xD6A851, 0xB47538, 0x724B2C, 0x452A1B, 0x61683A, 0x939446, 0xC6B858,
    0xEFDD91, 0xB5E7CB, 0x86C69A, 0x5D9B79, 0x486859, 0x2C3B39, 0x171819, 0x2C3438, 0x465456, 0x64878C, 0x8AC4C3,
    0xAFE9DF, 0xDCEAEE, 0xB8CCD8, 0x88A3BC, 0x5E718E, 0x485262, 0x282C3C, 0x464762, 0x696682, 0x9A97B9, 0xC5C7DD,
    0xE6E7F0, 0xEEE6EA, 0xE3CDDF, 0xBFA5C9, 0x87738F, 0x564F5B, 0x322F35, 0x36282B, 0x654956, 0x966888, 0xC090A9,
    0xD4B8B8, 0xEAE0DD, 0xF1EBDB, 0xDDCEBF, 0xBDA499, 0x886E6A, 0x594D4D, 0x33272A, 0xB29476, 0xE1BF89, 0xF8E398,
    0xFFE9E3, 0xFDC9C9, 0xF6A2A8, 0xE27285, 0xB25266, 0x64364B, 0x2A1E23};

// The span only refers to one of the constant arrays above, so a preset costs no copy until
// pal_set_colors reads it.
struct Preset {
    const char* name;
    std::span<const uint32_t> colours;
};

// Names are compared exactly, including case. Sizes run from 4 to 128 colours; pal_set_colors
// repeats them to fill all 256 entries. The first 16 colours of "pico8+" equal "pico8", so indices
// 0 to 15 look the same under both.
constexpr Preset kPresets[] = {
    {"halvren_gb", kHalvrenGb}, {"gb_chocolate", kGbChocolate}, {"black_zero_gb", kBlackZeroGb},
    {"pokemon_gb", kPokemonGb}, {"blessing", kBlessing},         {"oil6", kOil6},
    {"nyx8", kNyx8},             {"dantor15", kDantor15},         {"pico8", kPico8},
    {"sweetie16", kSweetie16},   {"grunge_shift", kGrungeShift}, {"bubblegum16", kBubblegum16},
    {"mail24", kMail24},         {"arcade29", kArcade29},         {"pico8+", kPico8Plus},
    {"ufo50", kUfo50},           {"famicube", kFamicube},         {"qel_splendor128", kQelSplendor128},
};

}  // namespace

// The reference is to the live palette, so its contents change with the next successful
// pal_set_colors.
const Palette& pal_get() { return palette; }

std::span<const uint32_t> pal_default_colors() { return kDefault; }

// Oklab lightness, with the channels scaled to 0 ... 1 and used directly, without gamma decoding.
// Black gives 0 and white very nearly 1; pal_set_colors uses the result only to rank colours.
double pal_compute_lightness(uint8_t r, uint8_t g, uint8_t b) {
    const double rf = r / 255.0, gf = g / 255.0, bf = b / 255.0;
    const double l = 0.4121656120 * rf + 0.5362752080 * gf + 0.0514575653 * bf;
    const double m = 0.2118591070 * rf + 0.6807189584 * gf + 0.1074065790 * bf;
    const double s = 0.0883097947 * rf + 0.2818474174 * gf + 0.6302613616 * bf;
    // The cube root of each cone response is what makes equal steps in the result look roughly
    // equal to the eye.
    const double lc = std::pow(l, 0.33333333), mc = std::pow(m, 0.33333333), sc = std::pow(s, 0.33333333);
    return 0.2104542553 * lc + 0.7936177850 * mc - 0.0040720468 * sc;
}

// Installs up to 256 colours and returns how many were taken; later ones are ignored. An empty
// list is refused with 0 and leaves the current palette as it was.
uint16_t pal_set_colors(const uint32_t* colours, uint16_t count) {
    if (count == 0) {
        log_error("Cannot use an empty palette.");
        return 0;
    }
    const uint16_t n = count < 256 ? count : 256;
    palette.count = n;
    // Repeating the colours gives every possible pixel byte a defined entry, so lookups need no
    // range check. With 4 colours, index 5 shows colour 1 and index 255 shows colour 3.
    for (int i = 0; i < 256; ++i) palette.entries[i] = colours[i % n] | 0xFF000000u;
    // Both starting values lie outside the range of lightness, so the first colour always takes
    // both places. The comparisons are strict, so among equally light colours the lowest index
    // wins, and a palette of one colour has index 0 as both darkest and brightest.
    double best_dark = 10, best_bright = -10;
    // Only the active colours are searched; the repeats could add nothing new.
    for (int i = 0; i < n; ++i) {
        const uint32_t e = palette.entries[i];
        const double lightness = pal_compute_lightness(static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8),
                                                       static_cast<uint8_t>(e));
        if (lightness > best_bright) {
            palette.brightest = static_cast<uint8_t>(i);
            best_bright = lightness;
        }
        if (lightness < best_dark) {
            palette.darkest = static_cast<uint8_t>(i);
            best_dark = lightness;
        }
    }
    // Called last, once the entries, the count and both extremes agree with each other.
    win_palette_changed();
    return n;
}

// An empty vector may hand over a null pointer, but the count of 0 is refused before any colour is
// read.
uint16_t pal_set_color_list(const std::vector<uint32_t>& colours) {
    return pal_set_colors(colours.data(), static_cast<uint16_t>(colours.size()));
}

// Builds the palette from the distinct colours of an image. A missing file returns 0 without a log
// entry here, other load failures are logged, and in both cases the palette stays unchanged.
uint16_t pal_load_png(const std::string& path) {
    RgbImage image;
    std::string resolved = path;
    const PngStatus status = png_load_rgb(path, nullptr, false, image, resolved);
    if (status == PngStatus::missing) return 0;
    if (status != PngStatus::ok) {
        log_error("Can't load " + resolved + " for palette generation: " + png_error_text(image.error));
        return 0;
    }
    std::vector<uint32_t> collected;
    const size_t pixels = size_t{image.width} * image.height;
    const uint8_t* p = image.rgb.data();
    // Pixels are read in storage order and each new colour takes the next index, so the image's
    // layout decides the numbering: red, red, blue, red gives red index 0 and blue index 1.
    // Reading stops at 256 colours, which also keeps the linear search below short.
    for (size_t i = 0; i < pixels && collected.size() < 256; ++i, p += 3) {
        const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        bool seen = false;
        for (uint32_t c : collected)
            if (c == colour) {
                seen = true;
                break;
            }
        if (!seen) collected.push_back(colour);
    }
    // An image without pixels collects nothing and so ends in the empty palette error and 0.
    return pal_set_color_list(collected);
}

// The path test comes first, so a name that passes it is loaded as an image and never compared
// with the presets. An unknown name is logged, returns 0 and keeps the current palette.
uint16_t pal_set_named(const std::string& name) {
    if (png_is_path(name)) return pal_load_png(name);
    for (const Preset& preset : kPresets)
        if (name == preset.name)
            return pal_set_colors(preset.colours.data(), static_cast<uint16_t>(preset.colours.size()));
    log_error("'" + name + "' isn't a preset palette.");
    return 0;
}

// Returns a copy of the active colours only, without the repeats, each with alpha 0xFF.
std::vector<uint32_t> pal_get_colors() { return {palette.entries, palette.entries + palette.count}; }

// Either pointer may be null when the caller wants only one of the two.
void pal_get_darkest_brightest(uint8_t* darkest, uint8_t* brightest) {
    if (darkest) *darkest = palette.darkest;
    if (brightest) *brightest = palette.brightest;
}

uint32_t pal_pack_rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// Hue covers the full circle in 256 steps, so 255 is just short of red again; saturation and value
// run from 0 to 255. For h = 64, s = v = 255, the sector is 64 * 3 / 128 = 1, c = 1, x = 0.5 and m
// = 0, which gives red 127, green 255, blue 0, or 0xFF7FFF00.
uint32_t pal_pack_hsv(uint8_t h, uint8_t s, uint8_t v) {
    const double vf = v / 255.0;
    const double c = vf * s / 255.0;
    // The part common to all three channels. With saturation 0, c and x are 0 and every channel
    // equals m, a grey.
    const double m = vf - c;
    // The second strongest channel, rising and falling linearly between 0 and c as the hue crosses
    // neighbouring sectors.
    const double x = c * (1 - std::fabs(std::fmod(h * 6 / 256.0, 2) - 1));
    double r = 0, g = 0, b = 0;
    // h * 3 / 128 equals h * 6 / 256 rounded down, so the sector is 0 to 5 and the default case is
    // sector 5.
    switch (h * 3 / 128) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    // Each channel lies in 0 ... 255, so the truncating conversion is in range.
    const auto channel = [m](double value) { return static_cast<uint32_t>((value + m) * 255); };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Remaps do not chain, since drawing looks a colour up once: after 1 to 2 and 2 to 3, colour 1
// still draws as 2.
void pal_remap(uint8_t from, uint8_t to, bool screen) {
    if (!screen) {
        g_state->draw_palette[from] = to;
        // Must follow every change to the draw palette, as in pal_reset_remaps. The screen palette
        // belongs to the window and needs no such call here.
        state_tables_changed(*g_state);
    } else if (g_state->window) {
        // Without a window, or when it has no screen palette, the request is silently dropped.
        if (uint8_t* screen_palette = win_screen_palette(g_state->window)) screen_palette[from] = to;
    }
}

void pal_remap_table(const std::vector<std::pair<uint8_t, uint8_t>>& pairs, bool screen) {
    // Pairs apply in order, so the last one for a given source colour wins. The pairs 1 to 2 and 2
    // to 1 swap the two colours.
    for (const auto& [from, to] : pairs) pal_remap(from, to, screen);
}

void pal_reset_remaps() {
    State& s = *g_state;
    // The State's own tables are reset below even when there is no window.
    if (s.window)
        if (uint8_t* screen_palette = win_screen_palette(s.window))
            for (int i = 0; i < 256; ++i) screen_palette[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) s.draw_palette[i] = static_cast<uint8_t>(i);
    std::memset(s.transparency, 0, sizeof s.transparency);
    s.transparency[0] = 1;
    // One notice is enough, given after both the draw palette and the transparency table have
    // their final values.
    state_tables_changed(s);
}
