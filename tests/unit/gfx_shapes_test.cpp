// Shapes: exact pixels and write counts at edges and clip borders, against
// tables of cases and against the literal row and step walks.
#include <algorithm>
#include <functional>
#include <random>

#include "gfx_support.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/shapes.h"

namespace {

using Picture = std::vector<std::string>;

// Literal walks, step by step and row by row, with a clip test on every write.
class Reference {
public:
    // Reads the clip out of g_state once, so a Reference must be built after draw_set_clip() or
    // draw_reset_clip() and before the shape it is compared with. A later change of clip does not
    // reach it.
    explicit Reference(const Surface* t) : w_(t->width), h_(t->height), counts_(size_t{w_} * h_, 0) {
        const State& s = *g_state;
        x0_ = s.clip_x0, x1_ = s.clip_x1, y0_ = s.clip_y0, y1_ = s.clip_y1;
    }

    const std::vector<uint8_t>& counts() const { return counts_; }

    void pixel(int64_t x, int64_t y) {
        // The clip bounds are inclusive on both sides, and this test is what keeps the index
        // inside counts_, so the clip in the state has to lie within the target. The count is a
        // byte and wraps at 256, as the blend table of counting_target() does.
        if (x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_) ++counts_[static_cast<size_t>(y) * w_ + x];
    }
    // Both ends are included, and nothing is written when a is greater than b.
    void span(int64_t y, int64_t a, int64_t b) {
        for (int64_t x = a; x <= b; ++x) pixel(x, y);
    }

    // Takes 64-bit coordinates so that the difference of two 32-bit ends cannot overflow. The
    // cases are tried in order: vertical, horizontal, exact diagonal, then the wide and the tall
    // walk, so the last two can rely on both deltas being non-zero and unequal.
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const int64_t dx = x1 - x0, dy = y1 - y0, adx = std::abs(dx), ady = std::abs(dy);
        if (dx == 0) {
            for (int64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y) pixel(x0, y);
        } else if (dy == 0) {
            span(y0, std::min(x0, x1), std::max(x0, x1));
        } else if (adx == ady) {
            // Starts at the left end whichever end came first. Equal signed deltas mean the line
            // falls to the right, and swapping the ends negates both, so step needs no adjustment.
            const int64_t xs = x1 >= x0 ? x0 : x1, ys = x1 >= x0 ? y0 : y1, step = dx == dy ? 1 : -1;
            for (int64_t k = 0; k <= adx; ++k) pixel(xs + k, ys + step * k);
        } else if (adx > ady) {
            // The wide walk goes left to right from the leftmost end, so swapped ends give the
            // same pixels even where the rounding is not symmetric.
            int64_t x = x1 >= x0 ? x0 : x1, y = x1 >= x0 ? y0 : y1;
            // The row direction is taken from the left end to the right end, hence the reversed
            // difference when the ends were swapped.
            const int64_t s = (x1 >= x0 ? y1 - y0 : y0 - y1) < 0 ? -1 : 1;
            // Starting at half of adx puts the first row change near the middle of a run. For (0,
            // 0) to (5, 2) err starts at 2 and goes 4, 6 (less 5 is 1, next row), 3, 5 (less 5 is
            // 0, next row), which writes columns 0-1, 2-3 and 4-5 on rows 0, 1 and 2.
            int64_t err = adx >> 1;
            for (int64_t k = 0; k <= adx; ++k, ++x) {
                pixel(x, y);
                err += ady;
                if (err >= adx) err -= adx, y += s;
            }
        } else {
            // The tall walk is the same with the axes exchanged, going down from the upper end.
            // For (0, 0) to (2, 4) err starts at 2, and the columns for rows 0 to 4 come out as 0,
            // 1, 1, 2, 2.
            int64_t x = y1 >= y0 ? x0 : x1, y = y1 >= y0 ? y0 : y1;
            const int64_t s = (y1 >= y0 ? x1 - x0 : x0 - x1) < 0 ? -1 : 1;
            int64_t err = ady >> 1;
            for (int64_t k = 0; k <= ady; ++k, ++y) {
                pixel(x, y);
                err += adx;
                if (err >= ady) err -= ady, x += s;
            }
        }
    }

    // Both triangles with the walk of every row; `outline` selects tri.
    void triangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3, bool outline) {
        struct V {
            int64_t x, y;
        };
        V v1{x1, y1}, v2{x2, y2}, v3{x3, y3};
        // Three corners on one row have no edges to walk, and the outline is the same single span
        // as the fill. Past this point the top and bottom rows differ, so the long edge has at
        // least one row step.
        if (y1 == y2 && y2 == y3) return span(y1, std::min({x1, x2, x3}), std::max({x1, x2, x3}));
        // Sorts the corners so that top.y <= mid.y <= bot.y. The comparisons also settle ties: for
        // (3, 0), (0, 4), (6, 4) the last swap makes (0, 4) the middle and (6, 4) the bottom.
        // Changing a >= here changes which of two corners on one row becomes mid.
        V T = v2, M = v1, top;
        if (!(y2 >= y1)) T = v1, M = v2;
        if (v3.y >= M.y)
            top = M, M = v3;
        else
            top = v3;
        if (M.y >= T.y) std::swap(M, T);
        const V mid = M, bot = T;
        // Compares the slopes of top-bot and top-mid by cross multiplication, which needs no
        // division and stays valid when mid shares the row of top. The deltas of 32-bit corners
        // can take 33 bits, so the products need more than 64.
        const __int128 lhs = __int128{bot.x - top.x} * (mid.y - top.y), rhs = __int128{mid.x - top.x} * (bot.y - top.y);
        // The smaller left side means mid lies to the right of the long edge. For (0, 0), (6, 0),
        // (3, 3) the middle is (6, 0), lhs is 3 * 0 = 0 and rhs is 6 * 3 = 18, so the long edge is
        // the left border.
        const bool mid_right = lhs < rhs, collinear = lhs == rhs;
        const bool flat_middle = mid.y == top.y || mid.y == bot.y;
        // The long edge passes through both halves, while first serves the rows above mid and
        // second those below it. If one of these two lies flat, its half has no rows, so start()
        // is not called on an edge with dy 0.
        Edge lng(top.x, top.y, bot.x, bot.y), first(top.x, top.y, mid.x, mid.y), second(mid.x, mid.y, bot.x, bot.y);
        // Writes one row from the run of the long edge (a) and the run of the short edge (b).
        const auto row = [&](int64_t y, Run a, Run b) {
            // A collinear outline goes through the fill path, because its two borders lie on one
            // line and the span between them closes gaps that the separate runs could leave.
            if (!outline || collinear) {
                const Run l = mid_right ? a : b, r = mid_right ? b : a;
                return span(y, l.lo, r.hi);
            }
            // Runs that share a column are merged into one span. Written apart, the shared pixels
            // near a corner would count twice.
            if (a.lo <= b.hi && b.lo <= a.hi) return span(y, std::min(a.lo, b.lo), std::max(a.hi, b.hi));
            span(y, a.lo, a.hi);
            span(y, b.lo, b.hi);
        };
        // On each row start() has to come before end(): start() yields the columns covered on this
        // row and end() moves the edge to the next one. Both edges must advance the same number of
        // times to stay on the same row.
        for (int64_t y = top.y; y < mid.y; ++y) {
            row(y, lng.start(), first.start());
            lng.end();
            first.end();
        }
        // The column at which the upper edge enters the middle row. With a flat top the upper edge
        // has not been walked and still stands at top.x, so mid.x is used instead.
        const int64_t xs = mid.y > top.y ? first.x : mid.x;
        // start() changes the edge, so the run for the middle row is taken once here and used by
        // whichever branch follows.
        const Run l = lng.start();
        // An ordinary outline joins the upper edge to mid with a run of its own. Outlines with a
        // flat side on this row, and collinear ones, need the full width and take the fill
        // branches below.
        if (outline && !collinear && !flat_middle) {
            row(mid.y, l, {std::min(xs, mid.x), std::max(xs, mid.x)});
        } else if (mid_right) {
            // The right border ends at mid.x if the lower edge goes down or to the right from
            // there. If it turns back to the left, the row also takes in the column where the
            // upper edge arrived, when that lies further out.
            span(mid.y, l.lo, bot.x >= mid.x ? mid.x : std::max(mid.x, xs));
        } else {
            // The mirror image, with mid on the left: the row starts at mid.x, or further left at
            // xs when the lower edge turns to the right.
            span(mid.y, mid.x < bot.x ? std::min(xs, mid.x) : mid.x, l.hi);
        }
        // The lower edge begins on the middle row, which has just been written, so it is advanced
        // without using its run. Without this step the second border would lag one row behind the
        // long edge in the loop below.
        second.end();
        lng.end();
        for (int64_t y = mid.y + 1; y <= bot.y; ++y) {
            row(y, lng.start(), second.start());
            lng.end();
            second.end();
        }
    }

private:
    // The columns an edge covers on one row, both ends included.
    struct Run {
        int64_t lo, hi;
    };
    // An edge walked row by row, always downwards. x is the current column, xb the last one, s the
    // direction and adx and dy the distances. err is the decision term: while it is negative the
    // edge stays in its column, a column step costs dy and a row step adds adx.
    struct Edge {
        int64_t x, xb, dy, s, adx, err;
        Edge(int64_t xa, int64_t ya, int64_t xb_, int64_t yb)
            : x(xa), xb(xb_), dy(yb - ya), s(xb_ >= xa ? 1 : -1), adx(std::abs(xb_ - xa)) {
            // Steep edges start at minus half of dy, rounded away from zero. Flat ones start at
            // half of adx less dy, and one lower for an even adx going right: 6 columns over 4
            // rows give 3 - 4 - 1 = -2 to the right and -1 to the left.
            err = adx < dy ? -(dy >> 1) - (dy & 1) : (adx >> 1) - dy - (adx % 2 == 0 && s == 1 ? 1 : 0);
        }
        // Takes the column steps that belong to this row and returns the range passed over. For
        // (0, 0) to (6, 4) the runs are 0, 1-2, 3, 4-5 and 6: on row 1 err is 0, so one step is
        // taken and err falls to -4.
        Run start() {
            const int64_t from = x;
            if (err >= 0)
                for (;;) {
                    // Stops at the end column before stepping, so a run does not reach past the
                    // end of the edge even if err is still not negative.
                    if (x == xb) break;
                    err -= dy;
                    x += s;
                    if (err < 0) break;
                }
            return {std::min(from, x), std::max(from, x)};
        }
        // Moves to the next row with at most one column step; start() takes the rest there. For
        // (3, 0) to (0, 4) err starts at -2 and the columns are 3, 2, 1, 1, 0, the left border in
        // the trifill(3, 0, 0, 4, 6, 4) case below.
        void end() {
            err += adx;
            if (err >= 0) x += s, err -= dy;
        }
    };

    // These must stay declared before counts_, since members are initialized in declaration order
    // and the size of counts_ is computed from them.
    uint32_t w_, h_;
    int32_t x0_, x1_, y0_, y1_;
    std::vector<uint8_t> counts_;
};

// Fixture with two ways to see what a shape wrote: a target that counts writes per pixel, which
// exposes pixels drawn twice, and a redraw in a plain colour, which shows just the covered pixels.
class ShapesTest : public GfxTest {
protected:
    // A w x h target of zeros on which every write of colour 1 adds one, so
    // each byte counts the writes it received.
    Surface* counting_target(uint32_t w, uint32_t h) {
        Surface* t = make_target(w, h);
        std::fill_n(t->bytes(), size_t{w} * h, 0);
        draw_reset_camera();
        draw_set_color(1);
        // Colour 1 over d gives d + 1, so two writes to a pixel leave 2. The cast wraps 255 to 0,
        // which would matter only for a pixel written 256 times.
        for (int d = 0; d < 256; ++d) draw_set_blend(1, static_cast<uint8_t>(d), static_cast<uint8_t>(d + 1));
        return t;
    }

    // Zeroes the bytes directly and leaves colour, clip, camera and blend table as they are, so a
    // loop can reuse one target without setting it up again.
    void clear(Surface* t) { std::fill_n(t->bytes(), size_t{t->width} * t->height, 0); }

    // The same shape drawn in colour 2, which replaces whatever it lands on
    // (the one-colour paths): exactly the pixels the counted drawing wrote.
    static ::testing::AssertionResult same_in_one_colour(Surface* t, const std::vector<uint8_t>& counts,
                                                       const std::function<void()>& shape) {
        // The target is wiped here, so counts has to be a copy taken beforehand. The shape must
        // run under the same clip and camera as the counted drawing.
        std::fill_n(t->bytes(), size_t{t->width} * t->height, 0);
        draw_set_color(2);
        shape();
        // Restores the counting colour, so callers can go on counting after clear().
        draw_set_color(1);
        for (size_t i = 0; i < counts.size(); ++i)
            if (t->bytes()[i] != (counts[i] ? 2 : 0)) return ::testing::AssertionFailure() << "at byte " << i;
        return ::testing::AssertionSuccess();
    }

    // One string per row, with a dot for an untouched pixel and otherwise the number of writes as
    // a digit. Counts up to 9 are readable this way, which is enough for the tables below.
    static Picture picture(const Surface* t) {
        Picture rows;
        for (uint32_t y = 0; y < t->height; ++y) {
            std::string row;
            for (uint32_t x = 0; x < t->width; ++x) {
                const uint8_t b = t->bytes()[y * t->width + x];
                row += b == 0 ? '.' : static_cast<char>('0' + b);
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The picture of Lua code drawn on a fresh w x h counting target.
    Picture draw(uint32_t w, uint32_t h, const std::string& code) {
        Surface* t = counting_target(w, h);
        run(code);
        Picture p = picture(t);
        // The picture is a separate copy by now, so the target can go; t must not be used after
        // this.
        srf_delete("t");
        return p;
    }
};

}  // namespace

TEST_F(ShapesTest, Lines) {
    // Several rows repeat a line with its ends swapped and expect the same pixels. (5, 0) to (-5,
    // 5) starts its walk off screen at (-5, 5) and must arrive in step at column 0, row 2. A
    // camera is subtracted: with camera(-1, 1), the point (0, 1) lands on (1, 0).
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"line(3, 3, 3, 3)", {"......", "......", "......", "...1..", "......"}},
        {"line(0, 0, 5, 2)", {"11....", "..11..", "....11", "......", "......"}},
        {"line(5, 2, 0, 0)", {"11....", "..11..", "....11", "......", "......"}},
        {"line(1, 4, 1, 0)", {".1....", ".1....", ".1....", ".1....", ".1...."}},
        {"line(4, 2, -3, 2)", {"......", "......", "11111.", "......", "......"}},
        {"line(1, 1, 4, 4)", {"......", ".1....", "..1...", "...1..", "....1."}},
        {"line(4, 1, 1, 4)", {"......", "....1.", "...1..", "..1...", ".1...."}},
        {"line(0, 0, 2, 4)", {"1.....", ".1....", ".1....", "..1...", "..1..."}},
        {"line(2, 4, 0, 0)", {"1.....", ".1....", ".1....", "..1...", "..1..."}},
        {"line(5, 0, -5, 5)", {"....11", "..11..", "11....", "......", "......"}},
        {"clip(1, 1, 3, 3) line(-2, -2, 8, 8)", {"......", ".1....", "..1...", "...1..", "......"}},
        {"camera(-1, 1) line(0, 1, 2, 1)", {".111..", "......", "......", "......", "......"}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(6, 5, c.call), c.expected) << c.call;
}

TEST_F(ShapesTest, LinesMatchTheLiteralWalk) {
    Surface* t = counting_target(40, 30);
    // A fixed seed gives the same trials on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // A value from -range to +range, both included.
    const auto coord = [&](int range) { return static_cast<int32_t>(rng() % (2 * range + 1)) - range; };
    for (int trial = 0; trial < 4000; ++trial) {
        clear(t);
        // The clip corner runs from -5 to 15 and its size from -20 to 40, so some clips start off
        // the target and some have a zero or negative size. The reference takes its bounds from
        // the state, so it follows whatever rectangle results.
        draw_set_clip(coord(10) + 5, coord(10) + 5, coord(30) + 10, coord(30) + 10, false);
        // One trial in ten puts the ends up to 100000 away, so the visible part starts deep inside
        // the walk and the error term there has to be right.
        const int range = trial % 10 == 0 ? 100000 : 60;
        int32_t x0 = coord(range), y0 = coord(range), x1 = coord(range), y1 = coord(range);
        if (trial % 3 == 0) {  // wholly inside the clip
            draw_reset_clip();
            // Ends from 1 to 29 fit the 40 x 30 target with the clip reset, which covers lines
            // that need no clipping.
            x0 = coord(14) + 15, y0 = coord(14) + 15, x1 = coord(14) + 15, y1 = coord(14) + 15;
        }
        // Built after the clip is final, since it copies the bounds.
        Reference ref(t);
        ref.line(x0, y0, x1, y1);
        draw_line(x0, y0, x1, y1);
        ASSERT_EQ(bytes_of(t), ref.counts()) << x0 << "," << y0 << " " << x1 << "," << y1;
        // The same pixels in one replacing colour (the one-colour walk).
        draw_set_color(9);
        clear(t);
        draw_line(x0, y0, x1, y1);
        // Back to the counting colour before the next trial compares counts.
        draw_set_color(1);
        for (size_t i = 0; i < ref.counts().size(); ++i)
            ASSERT_EQ(t->bytes()[i], ref.counts()[i] ? 9 : 0) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

// Ends 2^32 apart: the deltas need more than 32 bits, and only the visible
// steps are walked.
TEST_F(ShapesTest, FarApartLineEnds) {
    EXPECT_EQ(draw(4, 4, "line(-2147483648, -2147483648, 2147483647, 2147483647)"),
              (Picture{"1...", ".1..", "..1.", "...1"}));
    EXPECT_EQ(draw(4, 4, "line(-2147483648, 2, 2147483647, 2)"), (Picture{"....", "....", "1111", "...."}));
    // World column 2147483647 less a camera of the same value is screen column 0, so the
    // subtraction is tried at the upper limit of 32 bits.
    EXPECT_EQ(draw(4, 4, "camera(2147483647, 0) line(2147483647, 0, 2147483647, 3)"),
              (Picture{"1...", "1...", "1...", "1..."}));
}

TEST_F(ShapesTest, Rectangles) {
    // The digits pin how an outline is put together: full top and bottom rows, and sides on the
    // rows between them. A box one column wide has both sides in that column, giving 1 2 2 2 1,
    // and a box one row high has top and bottom on the same row, giving 2 throughout. A box just
    // outside the clip leaves nothing.
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"rectfill(1, 1, 3, 2)", {".....", ".111.", ".111.", ".....", "....."}},
        {"rectfill(3, 2, 1, 1)", {".....", ".111.", ".111.", ".....", "....."}},
        {"rectfill(-9, 3, 99, 9)", {".....", ".....", ".....", "11111", "11111"}},
        {"rect(0, 0, 0, 4)", {"1....", "2....", "2....", "2....", "1...."}},
        {"rect(0, 1, 4, 1)", {".....", "22222", ".....", ".....", "....."}},
        {"rect(3, 3, 1, 0)", {".111.", ".1.1.", ".1.1.", ".111.", "....."}},
        {"rect(-1, 1, 3, 9)", {".....", "1111.", "...1.", "...1.", "...1."}},
        {"clip(1, 1, 3, 3) rect(0, 0, 4, 4)", {".....", ".....", ".....", ".....", "....."}},
        {"clip(1, 1, 3, 3) rect(1, 1, 4, 4)", {".....", ".111.", ".1...", ".1...", "....."}},
        {"camera(2, -1) rect(2, -1, 3, 0)", {"11...", "11...", ".....", ".....", "....."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(5, 5, c.call), c.expected) << c.call;

    // A screen-clipped outline: both sides from row 0 to 29, the bottom at row 30.
    Surface* t = counting_target(24, 32);
    draw_rect(10, -5, 20, 30);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 24; ++x) {
            // The corners at row 30 belong to the bottom span, so the sides stop at row 29 and no
            // corner counts twice.
            const bool on = (y <= 29 && (x == 10 || x == 20)) || (y == 30 && x >= 10 && x <= 20);
            ASSERT_EQ(t->bytes()[y * 24 + x], on ? 1 : 0) << x << "," << y;
        }
}

TEST_F(ShapesTest, Circles) {
    // Radii work in half pixels: 0.5 covers columns 2-3 and 1.5 covers 1-4, so odd diameters reach
    // one pixel further to the left and up. A radius of -0.4 still gives one pixel, while -1, NaN
    // (0 / 0 in Lua) and 2^40 give none. The 4 for circ(3, 3, 0) pins the number of writes as well
    // as the pixel.
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"circfill(3, 3, 0)", {".......", ".......", ".......", "...1...", ".......", ".......", "......."}},
        {"circfill(3, 3, -0.4)", {".......", ".......", ".......", "...1...", ".......", ".......", "......."}},
        {"circfill(3, 3, -1)", {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        {"circfill(3, 3, 0.5)", {".......", ".......", "..11...", "..11...", ".......", ".......", "......."}},
        {"circfill(3, 3, 1)", {".......", ".......", "..111..", "..111..", "..111..", ".......", "......."}},
        {"circfill(3, 3, 1.5)", {".......", "..11...", ".1111..", ".1111..", "..11...", ".......", "......."}},
        {"circfill(3, 3, 3)", {"..111..", ".11111.", "1111111", "1111111", "1111111", ".11111.", "..111.."}},
        {"circ(3, 3, 3)", {".11111.", "1.....1", "1.....1", "1.....1", "1.....1", "1.....1", ".11111."}},
        {"circ(3, 3, 0)", {".......", ".......", ".......", "...4...", ".......", ".......", "......."}},
        {"circ(3, 3, 0.5)", {".......", ".......", "..11...", "..11...", ".......", ".......", "......."}},
        {"circ(3, 3, 2)", {".......", "..111..", ".1...1.", ".1...1.", ".1...1.", "..111..", "......."}},
        {"circ(4, 4, 2.5)", {".......", "..1111.", ".1....1", ".1....1", ".1....1", ".1....1", "..1111."}},
        {"circfill(3, 3, 0 / 0)", {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        {"circfill(3, 3, 2^40)", {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        {"clip(0, 0, 4, 7) circfill(3, 3, 3)", {"..11...", ".111...", "1111...", "1111...", "1111...", ".111...", "..11..."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(7, 7, c.call), c.expected) << c.call;
}

// Fills write each pixel once and mirror about their centre; the odd outline
// lies inside the odd fill; drawn in one replacing colour, each gives the
// same pixels.
TEST_F(ShapesTest, CircleFillsAcrossSizes) {
    Surface* t = counting_target(48, 48);
    // d is twice the radius. At the largest, 44, the circle covers 1 to 45 and stays inside the 48
    // x 48 target, so no clipping disturbs the symmetry checks.
    for (int d = 0; d <= 44; ++d) {
        clear(t);
        draw_circfill(23, 23, d / 2.0);
        const auto at = [&](int x, int y) { return t->bytes()[y * 48 + x]; };
        const int lo = d % 2 ? 22 : 23;  // the centre of an odd circle lies between 22 and 23
        int drawn = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                ASSERT_LE(at(x, y), 1) << d;
                drawn += at(x, y);
                if (at(x, y)) {
                    // The mirror column is 46 - x for an even d and 45 - x for an odd one: with d
                    // = 1 the circle covers 22 and 23, and 45 - 22 = 23.
                    ASSERT_EQ(at(2 * lo + (d % 2) - x, y), 1) << d << " mirror x " << x << "," << y;
                    ASSERT_EQ(at(x, 2 * lo + (d % 2) - y), 1) << d << " mirror y " << x << "," << y;
                    // The centre has the same column and row, so exchanging x and y must land on a
                    // drawn pixel too.
                    ASSERT_EQ(at(y, x), 1) << d << " transpose";
                }
            }
        // Guards the loop above, whose symmetry checks would pass on an empty picture.
        EXPECT_GT(drawn, 0);
        const std::vector<uint8_t> fill = bytes_of(t);
        ASSERT_TRUE(same_in_one_colour(t, fill, [&] { draw_circfill(23, 23, d / 2.0); })) << d;
        clear(t);
        draw_circ(23, 23, d / 2.0);
        const std::vector<uint8_t> outline = bytes_of(t);
        ASSERT_TRUE(same_in_one_colour(t, outline, [&] { draw_circ(23, 23, d / 2.0); })) << d;
        // Even outlines may leave their fill: circ(3, 3, 3) writes column 1 of row 0 and
        // circfill(3, 3, 3) does not, as the table of circles shows.
        if (d % 2 == 0) continue;
        clear(t);
        draw_circ(23, 23, d / 2.0);
        for (int i = 0; i < 48 * 48; ++i)
            if (t->bytes()[i]) ASSERT_EQ(fill[i], 1) << d << " at " << i;
    }
}

TEST_F(ShapesTest, Ovals) {
    // The corners are inclusive and may come in either order. A box two columns wide is filled
    // completely, by the outline as well. In the 3 x 3 box the fill is just the middle row while
    // the outline has four pixels around an empty centre, so outline and fill are pinned
    // separately at small sizes. The clip stays in screen coordinates when a camera is set.
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"ovalfill(0, 0, 1, 4)", {"11.....", "11.....", "11.....", "11.....", "11....."}},
        {"oval(0, 0, 1, 4)", {"11.....", "11.....", "11.....", "11.....", "11....."}},
        {"ovalfill(0, 0, 2, 2)", {".......", "111....", ".......", ".......", "......."}},
        {"oval(0, 0, 2, 2)", {".1.....", "1.1....", ".1.....", ".......", "......."}},
        {"ovalfill(0, 0, 4, 4)", {".111...", "11111..", "11111..", "11111..", ".111..."}},
        {"oval(4, 4, 0, 0)", {".111...", "1...1..", "1...1..", "1...1..", ".111..."}},
        {"ovalfill(0, 0, 3, 3)", {".11....", "1111...", "1111...", ".11....", "......."}},
        {"ovalfill(0, 0, 2, 4)", {".1.....", "111....", "111....", "111....", ".1....."}},
        {"ovalfill(0, 0, 6, 2)", {".11111.", "1111111", ".11111.", ".......", "......."}},
        {"oval(0, 0, 6, 3)", {".11111.", "1.....1", "1.....1", ".11111.", "......."}},
        {"camera(1, 1) clip(0, 0, 3, 9) ovalfill(1, 1, 5, 5)", {".11....", "111....", "111....", "111....", ".11...."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(7, 5, c.call), c.expected) << c.call;
}

// Every box of 3 to 23 pixels a side: the same pixels whatever the corner
// order, mirror-symmetric, inside the box, the same in one replacing colour,
// and the fill writes each pixel once.
TEST_F(ShapesTest, OvalsAcrossSizes) {
    Surface* t = counting_target(26, 26);
    for (int W = 3; W <= 23; ++W)
        for (int H = 3; H <= 23; ++H)
            for (const bool fill : {true, false}) {
                const auto shape = fill ? draw_ovalfill : draw_oval;
                clear(t);
                // With corners at 1 the box is W by H pixels, and the margin around it in the 26 x
                // 26 target shows anything written outside.
                shape(1, 1, W, H);
                const std::vector<uint8_t> first = bytes_of(t);
                clear(t);
                shape(W, H, 1, 1);
                ASSERT_EQ(bytes_of(t), first) << W << "x" << H;
                ASSERT_TRUE(same_in_one_colour(t, first, [&] { shape(1, 1, W, H); })) << W << "x" << H;
                for (int y = 0; y < 26; ++y)
                    for (int x = 0; x < 26; ++x) {
                        const uint8_t n = first[y * 26 + x];
                        if (!n) continue;
                        // Comes before the mirror checks because it keeps W + 1 - x and H + 1 - y
                        // between 1 and the box size, and so their indices inside the picture.
                        ASSERT_TRUE(x >= 1 && x <= W && y >= 1 && y <= H) << W << "x" << H << " at " << x << "," << y;
                        if (fill) ASSERT_EQ(n, 1) << W << "x" << H;
                        ASSERT_TRUE(first[y * 26 + (W + 1 - x)]) << W << "x" << H << " mirror x " << x << "," << y;
                        ASSERT_TRUE(first[(H + 1 - y) * 26 + x]) << W << "x" << H << " mirror y " << x << "," << y;
                    }
            }
}

// Ovals and circles keep inside their box, and within two pixels of the ideal
// ellipse through the centres of their box's edge pixels: nothing beyond it,
// and (fills) everything inside it, (outlines) nothing inside it. Shapes far
// larger than the clip rely on this to skip what cannot show, and shapes whose
// box lies inside the clip to be drawn without clip tests.
TEST_F(ShapesTest, OvalsAndCirclesKeepNearTheIdealEllipse) {
    constexpr int kSide = 100;
    Surface* t = counting_target(kSide, kSide);
    // (2x - L - R) / (R - L + 4 e) squared plus the same for y, against 1, for e = +1 (outer) or -1 (inner).
    const auto beyond = [](int x, int y, double L, double R, double T, double B, int e) {
        // u and v are twice the distance from the centre, so A and C are full axis lengths and 4 *
        // e moves the ellipse by two pixels on each side. For L = 1, R = 11 and e = 1, A is 14: a
        // half axis of 5 plus 2. Doubles keep boxes of 2^32 pixels from overflowing.
        const double u = 2.0 * x - L - R, v = 2.0 * y - T - B, A = R - L + 4.0 * e, C = B - T + 4.0 * e;
        return (u / A) * (u / A) + (v / C) * (v / C) > 1;
    };
    const auto check = [&](double L, double R, double T, double B, bool fill, const std::string& what) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool written = t->bytes()[y * kSide + x] != 0;
                if (written) ASSERT_TRUE(x >= L && x <= R && y >= T && y <= B) << what << " at " << x << "," << y;
                if (written) ASSERT_FALSE(beyond(x, y, L, R, T, B, 1)) << what << " at " << x << "," << y;
                // The inner ellipse exists only if both axes stay positive after losing 4. At R -
                // L = 4 the division would be by zero, and below that squaring would hide the
                // negative axis.
                const bool inner = R - L > 4 && B - T > 4 && !beyond(x, y, L, R, T, B, -1);
                // Pixels between the inner and the outer ellipse may be written or not; inside the
                // inner one a fill must have written and an outline must not.
                if (inner) ASSERT_EQ(written, fill) << what << " at " << x << "," << y;
            }
    };
    // The height step varies from 1 to 7 with W, which samples many proportions without trying
    // each pair of sizes.
    for (int W = 3; W <= 96; ++W)
        for (int H = 3; H <= 96; H += W % 7 + 1)
            for (const bool fill : {true, false}) {
                clear(t);
                (fill ? draw_ovalfill : draw_oval)(1, 1, W, H);
                check(1, W, 1, H, fill, (fill ? "ovalfill " : "oval ") + std::to_string(W) + "x" + std::to_string(H));
            }
    for (int d = 0; d <= 96; ++d)
        for (const bool fill : {true, false}) {
            clear(t);
            (fill ? draw_circfill : draw_circ)(49, 49, d / 2.0);
            // d + 1 pixels across: centred on (49, 49), or between 48 and 49 when d is odd.
            const int low = 49 - (d + 1) / 2;
            // For d = 5 low is 46, so the box runs from 46 to 51, six pixels.
            check(low, low + d, low, low + d, fill, (fill ? "circfill " : "circ ") + std::to_string(d));
        }
    // Boxes of up to 2^32 pixels a side whose edge crosses the clip (their
    // walk took half a minute): fills keep to the band and write each pixel
    // once; outlines are the border of the fill, each pixel once.
    const auto fill_and_outline = [&](const std::function<void(bool)>& draw, const std::string& what,
                                      const std::function<void()>& check_fill) {
        // Draws the fill first and copies it, then derives the expected outline from that copy.
        // check_fill reads the target, so it has to run before the second clear().
        clear(t);
        draw(true);
        check_fill();
        const std::vector<uint8_t> fill = bytes_of(t);
        // An empty fill would make the outline comparison below pass without testing anything, so
        // part of the shape must be visible.
        EXPECT_GT(std::count(fill.begin(), fill.end(), 1), 0) << what;
        EXPECT_EQ(std::count_if(fill.begin(), fill.end(), [](uint8_t n) { return n > 1; }), 0) << what;
        clear(t);
        draw(false);
        const auto in_fill = [&](int x, int y) { return fill[y * kSide + x] != 0; };
        // The outermost ring of the target is left out because the border test looks at all four
        // neighbours, which would lie off the target there.
        for (int y = 1; y + 1 < kSide; ++y)
            for (int x = 1; x + 1 < kSide; ++x) {
                const uint8_t n = t->bytes()[y * kSide + x];
                const bool border =
                    in_fill(x, y) && !(in_fill(x - 1, y) && in_fill(x + 1, y) && in_fill(x, y - 1) && in_fill(x, y + 1));
                ASSERT_EQ(n, border ? 1 : 0) << what << " outline at " << x << "," << y;
            }
    };
    // Columns come first here, then rows, whereas the draw functions take two corners; the call
    // below reorders them.
    const struct {
        int32_t L, R, T, B;
    } huge_boxes[] = {
        {10, 26, -2147483000, 90},                   // tall and thin: its lower tip
        {-2147483000, 90, 40, 44},                   // wide and flat: its right tip
        {-2147483000, 2147483000, 50, 2147483000},   // its flat top
        {-2147483648, 2147483647, -2147483648, 40},  // its flat bottom
        {-70000, 60, 20, 80},                        // just past the walked sizes
    };
    for (const auto& b : huge_boxes) {
        const std::string what = "oval " + std::to_string(b.L) + " " + std::to_string(b.T);
        fill_and_outline([&](bool fill) { (fill ? draw_ovalfill : draw_oval)(b.L, b.T, b.R, b.B); }, what,
                         [&] { check(b.L, b.R, b.T, b.B, true, what); });
    }
    // The centre lies R rows below row 50, so just the cap of the circle shows. For 70000.5, d is
    // 140001, R is 70000 and o is 1, which puts the top at row 49; for 1e9 the top is row 50 and
    // the centre row, 1000000050, still fits 32 bits.
    for (const double r : {1e9, 70000.5}) {
        // The top of the circle crosses row 50 near column 50.
        const int64_t d = static_cast<int64_t>(2 * r), R = d / 2, o = d % 2, cy = 50 + R;
        const std::string what = "circle " + std::to_string(r);
        fill_and_outline([&](bool fill) { (fill ? draw_circfill : draw_circ)(50, static_cast<int32_t>(cy), r); }, what,
                         [&] { check(50.0 - o - R, 50.0 + R, cy - o - R, cy + R, true, what); });
    }
}

// Boxes and triangles of 32-bit extent: the decision terms pass 64 bits, and
// only the visible rows are walked.
TEST_F(ShapesTest, HugeShapesCoverTheScreenOnce) {
    // A full picture of ones shows two things at once: no pixel was missed and none was written
    // twice.
    const Picture full(8, std::string(8, '1'));
    EXPECT_EQ(draw(8, 8, "ovalfill(-2000000, -2000000, 2000000, 2000000)"), full);
    EXPECT_EQ(draw(8, 8, "ovalfill(-3000000, -1000, 3000000, 1000)"), full);
    EXPECT_EQ(draw(8, 8, "trifill(-2147483648, -2147483648, 2147483647, -2147483648, 0, 2147483647)"), full);
    EXPECT_EQ(draw(8, 8, "trifill(-2147483648, 2147483647, 2147483647, 2147483647, 3, -2147483648)"), full);
    EXPECT_EQ(draw(8, 8, "oval(-3000000, -3000000, 3000000, 3000000)"), Picture(8, std::string(8, '.')));
    // Ovals and circles that the clip lies wholly inside or outside of are not
    // walked along their edge (which took seconds).
    const Picture none(8, std::string(8, '.'));
    // These outlines and fills miss the 8 x 8 target, some of them narrowly: circfill(-1e9, 3,
    // 999999990) ends at column -10. The ovals whose box has its corner at (0, 0) curve away
    // before reaching it.
    for (const char* call : {"oval(-2147483648, -2147483648, 0, 0)", "ovalfill(-2147483648, -2147483648, 0, 0)",
                             "oval(-1e9, -1e9, 1e9, 1e9)", "circ(0, 0, 1e9)", "circfill(-1e9, 3, 999999990)"})
        EXPECT_EQ(draw(8, 8, call), none) << call;
    // The last circle has its lowest row at -999999900 + 1e9 = 100, and it is already far wider
    // than the target on rows 0 to 7.
    for (const char* call : {"ovalfill(-1e9, -1e9, 1e9, 1e9)", "circfill(0, 0, 1e9)", "circfill(3, -999999900, 1e9)"})
        EXPECT_EQ(draw(8, 8, call), full) << call;
}

TEST_F(ShapesTest, Triangles) {
    // Shared corners and flat sides show a single write even where two edges meet. Corners on one
    // row, or on one slanted line, must give the same picture for tri and trifill.
    const struct {
        const char* call;
        Picture expected;
    } cases[] = {
        {"trifill(1, 2, 5, 2, 3, 2)", {".......", ".......", ".11111.", ".......", "......."}},
        {"tri(1, 2, 5, 2, 3, 2)", {".......", ".......", ".11111.", ".......", "......."}},
        {"trifill(0, 0, 6, 0, 3, 3)", {"1111111", ".11111.", "..111..", "...1...", "......."}},
        {"tri(0, 0, 6, 0, 3, 3)", {"1111111", ".1...1.", "..1.1..", "...1...", "......."}},
        {"trifill(3, 0, 0, 4, 6, 4)", {"...1...", "..111..", ".11111.", ".11111.", "1111111"}},
        {"tri(3, 0, 0, 4, 6, 4)", {"...1...", "..1.1..", ".1...1.", ".1...1.", "1111111"}},
        {"tri(0, 0, 3, 2, 6, 4)", {"1......", ".11....", "...1...", "....11.", "......1"}},
        {"trifill(0, 0, 3, 2, 6, 4)", {"1......", ".11....", "...1...", "....11.", "......1"}},
        {"clip(2, 1, 9, 2) trifill(0, 0, 6, 0, 3, 3)", {".......", "..1111.", "..111..", ".......", "......."}},
        {"camera(0, -1) tri(0, 0, 6, 0, 3, 3)", {".......", "1111111", ".1...1.", "..1.1..", "...1..."}},
    };
    for (const auto& c : cases) EXPECT_EQ(draw(7, 5, c.call), c.expected) << c.call;

    // No pixel of an outline is written twice.
    Surface* t = counting_target(48, 40);
    draw_tri(5, 3, 40, 12, 12, 35);
    EXPECT_LE(*std::max_element(t->bytes(), t->bytes() + 48 * 40), 1);
}

// Every pixel of a triangle lies inside the box of its corners (a triangle
// whose box lies inside the clip is drawn without clip tests): every
// triangle of a small grid, and flat and steep ones of all slopes.
TEST_F(ShapesTest, TrianglesStayInsideTheirBox) {
    constexpr int kW = 200, kH = 40;
    Surface* t = counting_target(kW, kH);
    // Returns a result instead of asserting inside, because the fatal googletest assertions can be
    // used only in functions that return void.
    const auto check = [&](int x1, int y1, int x2, int y2, int x3, int y3) {
        for (const bool fill : {true, false}) {
            clear(t);
            (fill ? draw_trifill : draw_tri)(x1, y1, x2, y2, x3, y3);
            const int L = std::min({x1, x2, x3}), R = std::max({x1, x2, x3});
            const int T = std::min({y1, y2, y3}), B = std::max({y1, y2, y3});
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (t->bytes()[y * kW + x] && (x < L || x > R || y < T || y > B))
                        return ::testing::AssertionFailure() << (fill ? "trifill " : "tri ") << x1 << "," << y1 << " "
                                                             << x2 << "," << y2 << " " << x3 << "," << y3 << " at "
                                                             << x << "," << y;
        }
        return ::testing::AssertionSuccess();
    };
    // Each index from 0 to 24 is a point of a 5 x 5 grid, the remainder being its column and the
    // quotient its row. That makes 15625 triples, including repeated points and single-row
    // triangles.
    for (int a = 0; a < 25; ++a)
        for (int b = 0; b < 25; ++b)
            for (int c = 0; c < 25; ++c) ASSERT_TRUE(check(a % 5, a / 5, b % 5, b / 5, c % 5, c / 5));
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; ++trial) {
        // Heights are 1 to 8 on odd trials and 1 to 29 in steps of 4 on even ones. With corners up
        // to 199 columns apart, this gives edges that cross many columns on one row.
        const int h = 1 + static_cast<int>(rng() % 8) * (trial % 2 ? 1 : 4);
        ASSERT_TRUE(check(static_cast<int>(rng() % kW), 0, static_cast<int>(rng() % kW), static_cast<int>(rng() % (h + 1)),
                          static_cast<int>(rng() % kW), h));
    }
}

// The row walk from any clip row gives the pixels of the literal walk of every
// row, each written once; vertices in any order draw the same.
TEST_F(ShapesTest, TrianglesMatchTheLiteralWalk) {
    Surface* t = counting_target(40, 32);
    std::mt19937 rng(99);
    // Centred on 18, so that with the small ranges most corners fall on or near the 40 x 32
    // target.
    const auto coord = [&](int range) { return static_cast<int32_t>(rng() % (2 * range + 1)) - range + 18; };
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kTrials = 2500;  // the checked build is many times slower
#else
    constexpr int kTrials = 6000;
#endif
    for (int trial = 0; trial < kTrials; ++trial) {
        const int range = trial % 5 == 0 ? 3000 : trial % 3 == 0 ? 12 : 30;  // long edges cross the target
        // Holds x1, y1, x2, y2, x3, y3: even indices are columns and odd ones rows.
        int32_t v[6];
        for (int32_t& c : v) c = coord(range);
        const auto near = [&](int32_t c, int spread) { return c + static_cast<int32_t>(rng() % (2 * spread + 1)) - spread; };
        if (trial % 4 == 2) v[3] = near(v[1], 1), v[5] = near(v[1], 2);  // flat: edges many steps a row
        if (trial % 4 == 3) v[2] = near(v[0], 1), v[4] = near(v[0], 2);  // steep
        if (trial % 7 == 0) v[3] = v[1];             // two corners on one row
        // Makes the second corner the midpoint of the other two. It has to come last, since a
        // later change to v[2] or v[3] would take the corners off the line again.
        if (trial % 11 == 0) v[4] = 2 * v[2] - v[0], v[5] = 2 * v[3] - v[1];  // collinear
        for (const bool outline : {false, true}) {
            clear(t);
            // The first visible row lies between 0 and 11, so triangles that begin above it have
            // to enter their edges part way down with the right error term.
            draw_set_clip(static_cast<int32_t>(rng() % 12), static_cast<int32_t>(rng() % 12), 40, 40, false);
            Reference ref(t);
            ref.triangle(v[0], v[1], v[2], v[3], v[4], v[5], outline);
            (outline ? draw_tri : draw_trifill)(v[0], v[1], v[2], v[3], v[4], v[5]);
            ASSERT_EQ(bytes_of(t), ref.counts()) << (outline ? "tri " : "trifill ") << v[0] << "," << v[1] << " "
                                                 << v[2] << "," << v[3] << " " << v[4] << "," << v[5];
            ASSERT_LE(*std::max_element(t->bytes(), t->bytes() + 40 * 32), 1);

            // Colour 2 replaces whatever it lands on (the one-colour fill):
            // the same pixels.
            clear(t);
            draw_set_color(2);
            (outline ? draw_tri : draw_trifill)(v[0], v[1], v[2], v[3], v[4], v[5]);
            draw_set_color(1);
            // The counts become the expected colours: 2 wherever the reference wrote, 0 elsewhere.
            std::vector<uint8_t> replaced = ref.counts();
            for (uint8_t& b : replaced) b = b ? 2 : 0;
            ASSERT_EQ(bytes_of(t), replaced) << (outline ? "tri " : "trifill ") << "in one colour";
        }
        // The clip differs between the two passes above, so the vertex order check uses the whole
        // target for both of its drawings.
        draw_reset_clip();
        clear(t);
        draw_trifill(v[0], v[1], v[2], v[3], v[4], v[5]);
        const std::vector<uint8_t> fill = bytes_of(t);
        // With three different rows the sort has one outcome. When two corners share a row, their
        // place in the call decides which becomes the middle, so those cases are left out.
        if (v[1] != v[3] && v[3] != v[5] && v[1] != v[5]) {
            clear(t);
            draw_trifill(v[4], v[5], v[0], v[1], v[2], v[3]);
            ASSERT_EQ(bytes_of(t), fill) << "vertex order";
        }
    }
}

// Degenerate outlines draw the fill where the walk alone would leave gaps.
TEST_F(ShapesTest, DegenerateTriangleOutlines) {
    for (const char* corners : {"0, 0, 9, 2, 18, 4", "0, 0, 18, 0, 6, 5", "6, 0, 0, 5, 18, 5", "18, 4, 0, 0, 9, 2"}) {
        const Picture fill = draw(20, 6, std::string("trifill(") + corners + ")");
        const Picture outline = draw(20, 6, std::string("tri(") + corners + ")");
        // The kind of triangle is read from the text of its corners, so a new entry in the list
        // must fit these searches or they must be extended.
        const bool collinear = std::string(corners).find("9, 2") != std::string::npos;
        if (collinear) {
            EXPECT_EQ(outline, fill) << corners;
            continue;
        }
        // The flat side is at the top, row 0, for the second entry and at the bottom, row 5, for
        // the third. On that row the outline must be as solid as the fill.
        const int flat_row = std::string(corners).find(", 0, 18, 0") != std::string::npos ? 0 : 5;
        EXPECT_EQ(outline[flat_row], fill[flat_row]) << corners;
        // Away from the flat side the outline must leave the interior open; if it equalled the
        // fill, the fill path would have been taken for a triangle that is not degenerate.
        EXPECT_NE(outline, fill) << corners;
    }
}

// Every family: drawn under a clip rectangle, exactly the unclipped picture's
// writes inside it; drawn under a camera, the picture moved by it.
TEST_F(ShapesTest, ClipAndCameraOnEveryFamily) {
    constexpr uint32_t kSide = 48;
    Surface* t = counting_target(kSide, kSide);
    std::mt19937 rng(3);
    // From -11 to 58 on a 48 pixel target, so shapes cross all four borders.
    const auto c = [&] { return static_cast<int32_t>(rng() % 70) - 11; };
    const std::vector<std::function<void(int32_t, int32_t)>> families = {
        [&](int32_t dx, int32_t dy) { draw_line(c() + dx, c() + dy, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) { draw_rectfill(c() + dx, c() + dy, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) { draw_rect(c() + dx, c() + dy, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) { draw_circfill(c() + dx, c() + dy, (rng() % 60) / 2.0); },
        [&](int32_t dx, int32_t dy) { draw_circ(c() + dx, c() + dy, (rng() % 60) / 2.0); },
        [&](int32_t dx, int32_t dy) { draw_ovalfill(c() + dx, c() + dy, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) { draw_oval(c() + dx, c() + dy, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) { draw_trifill(c() + dx, c() + dy, c() + dx, c() + dy, c() + dx, c() + dy); },
        [&](int32_t dx, int32_t dy) { draw_tri(c() + dx, c() + dy, c() + dx, c() + dy, c() + dx, c() + dy); },
    };
    for (size_t f = 0; f < families.size(); ++f)
        for (int trial = 0; trial < 300; ++trial) {
            const uint32_t seed = rng();
            const auto shape = [&](int32_t dx, int32_t dy) {
                // Seeding again before each drawing makes the family draw the same random
                // coordinates, so the three pictures differ only by clip, camera and offset.
                rng.seed(seed);
                families[f](dx, dy);
            };
            clear(t);
            draw_reset_clip();
            shape(0, 0);
            const std::vector<uint8_t> whole = bytes_of(t);

            // Splits one number into four independent parts, each divisor being the product of the
            // ranges before it: 20, 20 * 20 = 400 and 400 * 30 = 12000. A seed of 50443 gives x0
            // 3, y0 2, w 6 and h 4. A width or height of 0 can occur and must leave the target
            // empty.
            const int32_t x0 = static_cast<int32_t>(seed % 20), y0 = static_cast<int32_t>(seed / 20 % 20);
            const int32_t w = static_cast<int32_t>(seed / 400 % 30), h = static_cast<int32_t>(seed / 12000 % 30);
            clear(t);
            draw_set_clip(x0, y0, w, h, false);
            shape(0, 0);
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x) {
                    const bool inside = int32_t(x) >= x0 && int32_t(x) < x0 + w && int32_t(y) >= y0 && int32_t(y) < y0 + h;
                    ASSERT_EQ(t->bytes()[y * kSide + x], inside ? whole[y * kSide + x] : 0)
                        << "family " << f << " trial " << trial << " at " << x << "," << y;
                }

            clear(t);
            draw_reset_clip();
            // The shape is shifted by the same amount as the camera, so the two cancel: column 10
            // is drawn at 5 and shown at 5 - (-5) = 10.
            draw_set_camera(-5, 7);
            shape(-5, 7);
            draw_reset_camera();
            ASSERT_EQ(bytes_of(t), whole) << "family " << f << " trial " << trial << " camera";
        }
}

// Every family through every path of the pixel rule: the writes of a shape
// are counted with a blend table that adds one, then the same shape drawn with
// random colours, patterns, remaps and blend tables, under random clips and
// cameras, must leave each pixel as the literal rule applied that often.
TEST_F(ShapesTest, EveryFamilyGivesTheLiteralRuleOnRandomStates) {
    constexpr uint32_t kW = 45, kH = 37;
    Surface* t = counting_target(kW, kH);
    std::mt19937 rng(99);
    const auto c = [&] { return static_cast<int32_t>(rng() % 70) - 12; };
    // From -1 to 23.5 in half steps, so negative radii and both odd and even diameters occur.
    const auto r = [&] { return (static_cast<int>(rng() % 50) - 2) / 2.0; };
    const std::vector<std::function<void()>> families = {
        [&] { draw_line(c(), c(), c(), c()); },
        [&] { draw_rectfill(c(), c(), c(), c()); },
        [&] { draw_rect(c(), c(), c(), c()); },
        [&] { draw_circfill(c(), c(), r()); },
        [&] { draw_circ(c(), c(), r()); },
        [&] { draw_ovalfill(c(), c(), c(), c()); },
        [&] { draw_oval(c(), c(), c(), c()); },
        [&] { draw_trifill(c(), c(), c(), c(), c(), c()); },
        [&] { draw_tri(c(), c(), c(), c(), c(), c()); },
        [&] { draw_pset(c(), c()); },
    };
    // The draw palette is written through this reference directly, and the later choice of blend
    // entries reads the current colour from it.
    State& s = *g_state;
    for (int trial = 0; trial < 4000; ++trial) {
        const uint32_t seed = rng();
        // Ten families in turn, so 4000 trials give 400 to each.
        const size_t family = trial % families.size();
        const auto shape = [&] {
            rng.seed(seed);
            families[family]();
        };
        // Camera and clip are chosen once per trial and stay in force for both drawings; otherwise
        // the counts would describe different pixels.
        draw_set_camera(static_cast<int32_t>(rng() % 9) - 4, static_cast<int32_t>(rng() % 9) - 4);
        if (rng() % 2)
            draw_set_clip(static_cast<int32_t>(rng() % 20), static_cast<int32_t>(rng() % 20),
                          static_cast<int32_t>(rng() % 40), static_cast<int32_t>(rng() % 40), false);
        else
            draw_reset_clip();

        // The writes, counted.
        draw_set_fillp(0, false);
        draw_set_color(1);
        // The palette may still be random from the trial before. It has to map 1 to 1, or the
        // writes would not arrive as the counting colour.
        for (int i = 0; i < 256; ++i) s.draw_palette[i] = static_cast<uint8_t>(i);
        // Must come before the loop that follows, which would otherwise lose its entries. It also
        // removes the random blends of the last trial.
        draw_reset_blend();
        for (int d = 0; d < 256; ++d) draw_set_blend(1, static_cast<uint8_t>(d), static_cast<uint8_t>(d + 1));
        clear(t);
        shape();
        const std::vector<uint8_t> counts = bytes_of(t);

        // A random drawing state and background.
        draw_set_colors(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        // Plain 0 is listed twice to make it more frequent, next to fixed patterns and a random
        // one.
        const uint16_t patterns[] = {0, 0, 0xFFFF, 0x5A5A, 0x8421, static_cast<uint16_t>(rng())};
        draw_set_fillp(patterns[rng() % 6], rng() % 3 == 0);
        if (rng() % 3 == 0)
            for (uint8_t& entry : s.draw_palette) entry = static_cast<uint8_t>(rng());
        // Takes out the counting table before the random entries go in; on about half of the
        // trials it stays without the scattered ones.
        draw_reset_blend();
        if (rng() % 2)
            for (int i = 0; i < 300; ++i)
                draw_set_blend(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        // Scattered entries rarely match the colour being drawn, so a quarter of the trials give
        // it a blend over each of the 256 destinations. The key is the colour after the palette,
        // and so this must follow the palette change.
        if (rng() % 4 == 0)
            for (int d = 0; d < 256; ++d)  // the colour in use blends everywhere
                draw_set_blend(s.draw_palette[s.colour1], static_cast<uint8_t>(d), static_cast<uint8_t>(rng()));
        // Few background values, so that blend entries and repeated destinations come up often.
        for (uint32_t i = 0; i < kW * kH; ++i) t->bytes()[i] = static_cast<uint8_t>(rng() % 5);
        std::vector<uint8_t> expected = bytes_of(t);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                for (int n = 0; n < counts[y * kW + x]; ++n)
                    literal_pixel_rule(expected, kW, static_cast<int32_t>(x), static_cast<int32_t>(y));
        // Replays the same seed as the counted drawing, so it touches the same pixels. Applying
        // the rule as often as a pixel was written matters because a second blend starts from the
        // result of the first.
        shape();
        ASSERT_EQ(bytes_of(t), expected) << "family " << family << " trial " << trial;
    }
}

TEST_F(ShapesTest, ColoursStayCurrentAndGoThroughThePixelRule) {
    Surface* t = make_target(4, 4);
    // rectfill is expected to take -0.5 to colour 0, while rect takes it to 255, the low byte of
    // -1, as rounding down would give.
    run("rectfill(0, 0, 3, 3, -0.5)");
    EXPECT_EQ(t->bytes()[0], 0);
    run("rect(0, 0, 3, 3, -0.5)");
    EXPECT_EQ(t->bytes()[0], 255);
    EXPECT_EQ(g_state->colour1, 255);
    EXPECT_EQ(g_state->colour2, 255);
    // The low byte sets colour1 and the next byte colour2, and both remain set after the call.
    run("rectfill(0, 0, 3, 3, 0x0102)");
    EXPECT_EQ(g_state->colour1, 2);
    EXPECT_EQ(g_state->colour2, 1);
    // Bits above the second byte do not disturb colour1, and the line, which names no colour,
    // draws in the 5 that circ left behind.
    run("circ(1, 1, 1, 0x10005) line(0, 0, 0, 0)");
    EXPECT_EQ(g_state->colour1, 5);
    EXPECT_EQ(t->bytes()[0], 5);

    // Pattern, draw palette and blend table on a shape's span.
    run("cls(4) pal(7, 8) blend(8, 4, 6) fillp(0x0005) trifill(0, 0, 3, 0, 0, 0, 0x0907)");
    // 0x0907 sets colour1 to 7 and colour2 to 9, and the three corners on row 0 give one span over
    // columns 0 to 3. Bits 0 and 2 of the pattern select colour2, so columns 0 and 2 become 9.
    // Columns 1 and 3 take 7, which the palette turns into 8 and the blend table, over a 4, into
    // 6.
    EXPECT_EQ(bytes_of(t), (std::vector<uint8_t>{9, 6, 9, 6, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
}
