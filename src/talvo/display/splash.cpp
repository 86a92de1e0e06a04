// The boot splash: "made with" above the six-glyph logo, whose glyphs fly in
// with a bounce, settle, shimmer through the palette and are wiped away by a
// dithered fade.
#include "talvo/display/splash.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "talvo/core/clock.h"
#include "talvo/core/convert.h"
#include "talvo/core/maths.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/shapes.h"
#include "talvo/gfx/sprite.h"
#include "talvo/gfx/surface.h"
#include "talvo/gfx/text.h"
#include "talvo/input/input.h"
#include "talvo/platform/seams.h"

namespace {

constexpr double kDuration = 4.0;
constexpr const char* kSheetName = "__boot_sheet__";
// Used in this order by the closing fade. The number of set bits falls from 15 in the first
// pattern to none in the last.
constexpr uint16_t kFadePatterns[8] = {0xEFFF, 0xEFBF, 0xAFAF, 0xA5A5, 0x0505, 0x0104, 0x0004, 0x0000};

// The glyphs' bodies, 11 x 15 each: "TALVO" and a star. The outline (value 1)
// is the ring of pixels around a body; the upper rows of a body are the
// second fill class (3), the rest the first (2).
constexpr const char* kGlyphs[6][15] = {
    {"###########", "###########", "###########", "....###....", "....###....", "....###....", "....###....",
     "....###....", "....###....", "....###....", "....###....", "....###....", "....###....", "....###....",
     "....###...."},
    {"...#####...", "..#######..", ".###...###.", ".###...###.", "###.....###", "###.....###", "###.....###",
     "###########", "###########", "###########", "###.....###", "###.....###", "###.....###", "###.....###",
     "###.....###"},
    {"###........", "###........", "###........", "###........", "###........", "###........", "###........",
     "###........", "###........", "###........", "###........", "###........", "###########", "###########",
     "###########"},
    {"###.....###", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", ".###...###.",
     ".###...###.", ".###...###.", "..###.###..", "..###.###..", "..#######..", "...#####...", "....###....",
     ".....#....."},
    {"...#####...", ".#########.", ".###...###.", "###.....###", "###.....###", "###.....###", "###.....###",
     "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", ".###...###.", ".#########.",
     "...#####..."},
    {"...........", ".....#.....", ".....#.....", "....###....", "....###....", "...#####...", "###########",
     ".#########.", "..#######..", "...#####...", "..###.###..", "..##...##..", ".##.....##.", ".#.......#.",
     "..........."},
};

// Each glyph takes 16 columns, so glyph j starts at column 16 * j and six of them fill the width
// of 96. Only rows 0 to 16 are written; the rest stay 0.
std::string build_sheet() {
    constexpr int kW = 96, kH = 24;
    std::vector<int> pixels(kW * kH, 0);
    const auto body = [](int j, int col, int row) {
        // Bodies lie in columns 2 to 12 and rows 1 to 15 of a glyph's cell.
        const int c = col - 2, r = row - 1;
        // The range test comes before the table access because the outline search also asks for
        // pixels beyond the body, such as column -1.
        return c >= 0 && c < 11 && r >= 0 && r < 15 && kGlyphs[j][r][c] == '#';
    };
    for (int j = 0; j < 6; ++j)
        for (int row = 0; row < 17; ++row)
            for (int col = 0; col < 15; ++col) {
                int value = 0;
                if (body(j, col, row)) {
                    value = row <= 5 ? 3 : 2;
                } else {
                    // A pixel outside the body becomes outline if one of its eight neighbours is
                    // in the body. Testing value in both loop conditions ends the search at the
                    // first hit.
                    for (int dy = -1; dy <= 1 && !value; ++dy)
                        for (int dx = -1; dx <= 1 && !value; ++dx)
                            if (body(j, col + dx, row + dy)) value = 1;
                }
                // For glyph 2, row 3, column 5 this is index 3 * 96 + 32 + 5 = 325.
                pixels[row * kW + 16 * j + col] = value;
            }
    std::string text = "h96:";
    for (int p : pixels) text += static_cast<char>('0' + p);
    return text;
}

// The splash's closing steps, however its loop is left (a quit, an error or a
// stop raised from inside): the script's palette and sprite grid come back,
// the sheet goes and the frame clock starts again.
class SplashEnd {
public:
    // Reads the settings to be restored, so the object must exist before the splash changes the
    // grid or the palette.
    SplashEnd() : colours_(pal_get_colors()), cell_w_(g_state->cell_w), cell_h_(g_state->cell_h) {}
    ~SplashEnd() {
        pal_set_color_list(colours_);
        srf_delete(kSheetName);
        time_reset();
        g_state->cell_w = cell_w_;
        g_state->cell_h = cell_h_;
    }
    // A copy would run the closing steps a second time.
    SplashEnd(const SplashEnd&) = delete;
    SplashEnd& operator=(const SplashEnd&) = delete;

private:
    std::vector<uint32_t> colours_;
    uint32_t cell_w_, cell_h_;
};

int32_t trunc_i32(double x) { return conv_trunc_i32(x); }

// The sheet's glyph j as a sprite block two cells wide and three high.
void draw_outline(int32_t cx, int32_t cy) {
    // Only the outline value gets a visible colour; both body classes go to 0. The same sheet thus
    // serves for the outline and for the coloured letters.
    pal_remap(1, 33, false);
    pal_remap(2, 0, false);
    pal_remap(3, 0, false);
    for (int32_t j = 0; j < 6; ++j) {
        // Letters stand 14 pixels apart and the star 4 further, so the anchors run from cx - 33 to
        // cx + 41. A block drawn at (bx - 8, cy - 8) would have its sheet pixel (8, 8) on the
        // anchor; the four draws are each one pixel off that, left, right, up and down.
        const int32_t bx = cx - 33 + 14 * j + (j == 5 ? 4 : 0);
        spr_draw(2 * j, bx - 9, cy - 8, 2, 3, false, false);
        spr_draw(2 * j, bx - 7, cy - 8, 2, 3, false, false);
        spr_draw(2 * j, bx - 8, cy - 9, 2, 3, false, false);
        spr_draw(2 * j, bx - 8, cy - 7, 2, 3, false, false);
    }
    for (uint8_t i = 1; i <= 3; ++i) pal_remap(i, i, false);
    // The letters or the fade of the previous frame left a fill pattern set, which would otherwise
    // apply to the filled bar drawn next.
    draw_set_fillp(0, false);
}

void draw_frame(int32_t cx, int32_t cy) {
    draw_clear(0);
    const double T = time_now();
    draw_outline(cx, cy);

    const std::string caption = "made with";
    // Colour 0 until T = 2, then rising by 160 a second: 16 at T = 2.1, and held at 33 from about
    // T = 2.21.
    const uint16_t caption_colour = T <= 2 ? 0 : static_cast<uint16_t>(std::min(33, trunc_i32(160 * (T - 2))));
    fnt_print8_color(caption, cx - fnt_measure8(caption) / 2, cy - 24, caption_colour);

    // This bar hides the outlines and its left edge moves right at 192 pixels a second, uncovering
    // them from the left. The edge is at cx - 45 at T = 1.7 and reaches cx + 96 at about T = 2.43.
    // The letters are drawn afterwards, so the bar does not hide them.
    draw_rectfill_color(trunc_i32(cx - 45 + 192 * (T - 1.7)), cy - 10, cx + 96, cy + 10, 0);

    for (int32_t j = 0; j < 6; ++j) {
        // Seconds since this glyph's start. Glyph 0 starts at T = 0.5, glyph 4 at 0.9 and the star
        // at 1.1; a negative d means not yet.
        const double d = T - 0.5 - 0.1 * j - (j == 5 ? 0.1 : 0);
        if (d < 0) continue;
        double Y = 0;
        if (d < 1) {
            const double r = 1.831 * math_sin(d / 4);
            // Y is the distance from the resting place in units of 64 pixels. It starts at -2.58,
            // about 165 pixels away. At r = 1.831 the terms cancel (12.817 - 19.445 + 9.208 -
            // 2.58), which matches the 0 used once d reaches 1.
            Y = 7 * r - 5.8 * r * r + 1.5 * r * r * r - 2.58;
        }
        const double a = (j % 2 == 0 ? -1 : 1) * (0.05 * j + 0.125);
        const double bx = cx - 33 + 14 * j + (j == 5 ? 4 : 0);
        const double x = bx + 64 * Y * math_cos(a);
        const double y = cy - 64 * Y * math_sin(a);
        // Glyphs start enlarged, 11.32 times at Y = -2.58, and shrink to 1 as Y rises to 0. From d
        // = 0.6 on the bounce moves them without scaling.
        const double s = d < 0.6 && Y < 0 ? 1 - 4 * Y : 1;
        boot_draw_letter(j, x, y, s, j == 5);
    }

    if (T > 3) {
        const double e = T - 3;
        for (int k = 0; k < 8; ++k) {
            draw_set_fillp(kFadePatterns[k], true);
            // Each pattern sweeps 96 pixels from the left, starting 1/16 second after the one
            // before. The last starts at e = 0.4375 and is complete at e = 0.8125, before the four
            // seconds are up.
            const double width = std::clamp(256 * e - 16 * k, 0.0, 96.0);
            draw_rectfill_color(cx - 48, cy - 26, trunc_i32(cx - 48 + width), cy + 26, 0);
        }
    }
}

}  // namespace

const std::string& boot_sheet_text() {
    static const std::string text = build_sheet();
    return text;
}

void boot_draw_letter(int32_t j, double x, double y, double s, bool last) {
    draw_set_fillp(0x5050, false);
    const double T = time_now();
    // These ranges cover sheet rows 0 to 16 and columns 16 * j to 16 * j + 15, which is the whole
    // cell that build_sheet filled.
    for (int32_t i = -8; i <= 8; ++i)
        for (int32_t k = -8; k <= 7; ++k) {
            const uint8_t p = spr_get_sheet_pixel(16 * j + 8 + k, 8 + i);
            if (p == 0) continue;
            const double px = x + s * k;
            double py = y + s * i;
            if (last && T < 2) {
                // At T = 1.5 q is 1 and the sine's argument 0, so the rows collapse onto y - 1 and
                // the star is seen edge-on. The argument changes sign there, which turns the rows
                // over. From T = 2 on they use the plain position.
                const double q = 1 - 0.75 * (T - 1.5);
                py = y - 1 - s * (i + 1) * math_sin(1 - q * q);
            }
            uint16_t colour = 0;
            if (p != 1) {
                const double v = (2 * px + py) / 64 + 4 * T;
                // The two phases are half a step apart: v = 10.3 gives 2 and 1. A glyph far off to
                // the left can make v negative, and then the remainder is negative too, which the
                // clamps below catch.
                const int64_t w1 = conv_trunc_i64(v) % 8, w2 = conv_trunc_i64(v - 0.5) % 8;
                double D = 0;
                if (T >= 0.6) {
                    const double C = math_triangle((2 * px + py) / 128 - T) + std::min((T - 0.6) * (T - 0.6), 1.0);
                    D = C <= 0 ? 0 : C <= 1 ? 3 * C : 3;
                }
                // The whole part of D picks a group of eight colours, and the second fill class
                // lies 16 higher. With p = 2, D = 1.5 and w1 = 2 the result is 9 + 2 = 11; p = 3
                // with D = 3 starts at 41 and is clamped to 33.
                const int64_t base = 8 * static_cast<int64_t>(std::floor(D)) + 1 + (p == 3 ? 16 : 0);
                const auto high = static_cast<uint16_t>(std::clamp<int64_t>(base + w1, 0, 33));
                const auto low = static_cast<uint16_t>(std::clamp<int64_t>(base + w2, 0, 33));
                colour = static_cast<uint16_t>(high << 8 | low);
            }
            // With s = 1 both corners are the same pixel.
            draw_rectfill_color(trunc_i32(px), trunc_i32(py), trunc_i32(px + s - 1), trunc_i32(py + s - 1), colour);
        }
}

void boot_play_splash() {
    // The sheet has its own 8 x 8 grid, whatever the script chose.
    SplashEnd end;
    g_state->cell_w = g_state->cell_h = 8;
    srf_new_from_data(boot_sheet_text(), kSheetName, -1);
    srf_target_screen();
    spr_set_sheet(kSheetName);
    const Surface& target = *g_state->target;
    // Only the centre is kept for the loop, as the event pump may run scripts that delete the
    // window and its screen.
    const auto cx = static_cast<int32_t>(target.width / 2), cy = static_cast<int32_t>(target.height / 2);
    const auto colours = pal_default_colors();
    pal_set_color_list({colours.begin(), colours.end()});
    draw_reset_clip();
    draw_reset_camera();
    pal_reset_remaps();
    fnt_use_default();
    // Reset after the setup, so that the time spent on it does not cut into the animation.
    time_reset();

    const double duration = seam_splash_seconds(kDuration);
    while (time_now() < duration) {
        draw_frame(cx, cy);
        win_present_all();
        time_limit_frame();
        inp_pump();
        if (inp_is_quitting()) break;
    }
}
