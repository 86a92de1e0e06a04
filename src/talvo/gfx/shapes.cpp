// Shapes. Every algorithm keeps the decision variables, start values and tie
// rules of its classic integer form, so the pixels, and how often each is
// written (a non-idempotent blend table shows it), never depend on the path;
// only ovals and circles larger than any surface are drawn another way.
//
// Target coordinates live in 64 bits: a script coordinate minus the camera, or
// the distance between two of them, never wraps. Products of two or three
// coordinates (triangle orientation, oval decision terms) use 128 bits where 64
// could overflow; wherever 32 bits sufficed the results are the same.
#include "talvo/gfx/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "talvo/core/convert.h"
#include "talvo/core/state.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/pixel.h"

namespace {

using i64 = int64_t;
using i128 = __int128;

i64 target_x(int32_t x) { return i64{x} - g_state->camera_x; }
i64 target_y(int32_t y) { return i64{y} - g_state->camera_y; }

i64 sign(i64 n) { return n < 0 ? -1 : 1; }

// Floor division by d > 0: quotient and remainder 0 <= r < d; in 64 bits
// whenever n fits, which every coordinate of a real surface gives.
void floor_divmod(i128 n, i64 d, i64* q, i64* r) {
    if (n >= INT64_MIN && n <= INT64_MAX) {
        const i64 m = static_cast<i64>(n);
        i64 quotient = m / d, remainder = m % d;
        if (remainder < 0) {
            quotient -= 1;
            remainder += d;
        }
        *q = quotient;
        *r = remainder;
        return;
    }
    i128 quotient = n / d, remainder = n % d;
    if (remainder < 0) {
        quotient -= 1;
        remainder += d;
    }
    *q = static_cast<i64>(quotient);
    *r = static_cast<i64>(remainder);
}

// A shape's box: columns L ... R, rows T ... B, in target pixels.
struct Box {
    i64 L, R, T, B;
};

// The pixel path of the current State, limited to its clip rectangle.
class ClippedPen {
public:
    ClippedPen() : x0_(g_state->clip_x0), x1_(g_state->clip_x1), y0_(g_state->clip_y0), y1_(g_state->clip_y1) {}

    int32_t x0() const { return x0_; }
    int32_t x1() const { return x1_; }
    int32_t y0() const { return y0_; }
    int32_t y1() const { return y1_; }

    void span(i64 y, i64 a, i64 b) const {
        if (y < y0_ || y > y1_) return;
        a = std::max<i64>(a, x0_);
        b = std::min<i64>(b, x1_);
        if (a <= b) writer_.span(static_cast<int32_t>(y), static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
    // Rows y and z, in that order, over the same columns.
    void span_pair(i64 y, i64 z, i64 a, i64 b) const {
        span(y, a, b);
        span(z, a, b);
    }

    void column(i64 x, i64 a, i64 b) const {
        if (x < x0_ || x > x1_) return;
        a = std::max<i64>(a, y0_);
        b = std::min<i64>(b, y1_);
        if (a <= b) writer_.column(static_cast<int32_t>(x), static_cast<int32_t>(a), static_cast<int32_t>(b));
    }

    void pixel(i64 x, i64 y) const {
        if (x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_) writer_.pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }

    // For coordinates already inside the clip rectangle.
    const PixelWriter& unclipped() const { return writer_; }

    // True when the box lies inside the clip rectangle.
    bool holds(const Box& box) const {
        return box.L >= x0_ && box.R <= x1_ && box.T >= y0_ && box.B <= y1_;
    }

private:
    int32_t x0_, x1_, y0_, y1_;
    PixelWriter writer_;
};

// The same pixel path without clip tests, for a shape whose every pixel lies
// inside its box and whose box lies inside the clip rectangle.
class InsidePen {
public:
    explicit InsidePen(const ClippedPen& pen) : writer_(pen.unclipped()) {}

    void span(i64 y, i64 a, i64 b) const {
        writer_.span(static_cast<int32_t>(y), static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
    void span_pair(i64 y, i64 z, i64 a, i64 b) const {
        span(y, a, b);
        span(z, a, b);
    }
    void column(i64 x, i64 a, i64 b) const {
        writer_.column(static_cast<int32_t>(x), static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
    void pixel(i64 x, i64 y) const { writer_.pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)); }

private:
    const PixelWriter& writer_;
};

// The same for a writer of one replacing colour: its bytes are set directly.
class SolidPen {
public:
    explicit SolidPen(const PixelWriter& writer)
        : pixels_(writer.row(0)), stride_(writer.stride()), value_(writer.value()) {}

    void span(i64 y, i64 a, i64 b) const {
        if (a <= b) fill_bytes(pixels_ + y * stride_ + a, value_, static_cast<size_t>(b - a + 1));
    }
    // One colour replacing: the order of the rows cannot show.
    void span_pair(i64 y, i64 z, i64 a, i64 b) const {
        if (a > b) return;
        uint8_t* const rows[2] = {pixels_ + y * stride_ + a, pixels_ + z * stride_ + a};
        fill_bytes_each(rows, value_, static_cast<size_t>(b - a + 1));
    }
    void column(i64 x, i64 a, i64 b) const {
        for (uint8_t* p = pixels_ + a * stride_ + x; a <= b; ++a, p += stride_) *p = value_;
    }
    void pixel(i64 x, i64 y) const { pixels_[y * stride_ + x] = value_; }

private:
    uint8_t* pixels_;
    ptrdiff_t stride_;
    uint8_t value_;
};

// ---------------------------------------------------------------------------
// Lines

// Steps 0 ... length of a line along its major axis from (m0, n0): the minor
// coordinate moves by s whenever err, starting at length / 2 and growing by
// `rise` per step, reaches `length`. Step k therefore lies at minor
// n0 + s * floor((length / 2 + k * rise) / length), which lets the walk start
// at the first step inside the clip's major range and stop at its last.
// plot(major, minor) receives the pixels inside the clip's minor range.
template <typename Plot>
void walk_line(i64 m0, i64 n0, i64 length, i64 rise, i64 s, i64 major_lo, i64 major_hi, i64 minor_lo, i64 minor_hi,
               Plot plot) {
    const i64 first = std::max<i64>(0, major_lo - m0);
    const i64 last = std::min(length, major_hi - m0);
    if (first > last) return;
    i64 err, n;
    if (first == 0) {  // the common case: the line starts inside the clip
        err = length >> 1;
        n = n0;
    } else {
        i64 q;
        floor_divmod(i128{length >> 1} + i128{first} * rise, length, &q, &err);
        n = n0 + s * q;
    }
    for (i64 k = first; k <= last; ++k) {
        if (n >= minor_lo && n <= minor_hi)
            plot(m0 + k, n);
        else if (s > 0 ? n > minor_hi : n < minor_lo)
            return;  // moving away from the clip for good
        err += rise;
        if (err >= length) {
            err -= length;
            n += s;
        }
    }
}

// Exact diagonals need no case of their own: with rise = length the minor
// coordinate moves on every step, from the end with the smaller major coordinate.
void line_core(const ClippedPen& pen, i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    if (dx == 0) return pen.column(x0, std::min(y0, y1), std::max(y0, y1));
    if (dy == 0) return pen.span(y0, std::min(x0, x1), std::max(x0, x1));
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const PixelWriter& writer = pen.unclipped();
    if (writer.solid() && pen.holds(Box{std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)})) {
        // Wholly inside the clip in one colour: the walk steps a pointer.
        const bool x_major = adx >= ady;
        const bool forward = x_major ? x1 >= x0 : y1 >= y0;
        const i64 xs = forward ? x0 : x1, ys = forward ? y0 : y1;
        const i64 length = x_major ? adx : ady, rise = x_major ? ady : adx;
        const i64 s = sign(x_major ? (forward ? y1 - y0 : y0 - y1) : (forward ? x1 - x0 : x0 - x1));
        const ptrdiff_t stride = writer.stride();
        const ptrdiff_t major = x_major ? 1 : stride, minor = x_major ? s * stride : s;
        uint8_t* p = writer.row(static_cast<int32_t>(ys)) + xs;
        const uint8_t value = writer.value();
        for (i64 k = 0, err = length >> 1; k <= length; ++k, p += major) {
            *p = value;
            err += rise;
            if (err >= length) {
                err -= length;
                p += minor;
            }
        }
        return;
    }
    if (adx >= ady) {
        const bool forward = x1 >= x0;
        const i64 xs = forward ? x0 : x1, ys = forward ? y0 : y1;
        const i64 s = sign(forward ? y1 - y0 : y0 - y1);
        walk_line(xs, ys, adx, ady, s, pen.x0(), pen.x1(), pen.y0(), pen.y1(),
                  [&pen](i64 x, i64 y) { pen.unclipped().pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)); });
    } else {
        const bool forward = y1 >= y0;
        const i64 xs = forward ? x0 : x1, ys = forward ? y0 : y1;
        const i64 s = sign(forward ? x1 - x0 : x0 - x1);
        walk_line(ys, xs, ady, adx, s, pen.y0(), pen.y1(), pen.x0(), pen.x1(),
                  [&pen](i64 y, i64 x) { pen.unclipped().pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)); });
    }
}

// ---------------------------------------------------------------------------
// Circles: d + 1 pixels across, d = trunc(2r). An even d centres the circle on
// a pixel; an odd d centres it between four pixels, rows below the centre at
// cy + n and rows above at cy - 1 - n.

// The midpoint loop both fills share; pair(n, half) draws the two rows at
// offset n with the given half width.
template <typename Pair>
void circfill_loop(i64 R, i64 e, i64 b, Pair pair) {
    i64 a = R, f = 1;
    const i64 K = 2 * R + 2;
    for (;;) {
        pair(b, a);
        e += 2 * b + 1;
        if (e < -2) {
            b += 1;
            if (a <= b) break;
        } else {
            pair(a, b);
            f += 2;
            a -= 1;
            b += 1;
            e += f - K;
            if (a <= b) break;
        }
    }
    if (a == b) pair(b, b);
}

template <typename Pen>
void circfill_even(const Pen& pen, i64 cx, i64 cy, i64 R) {
    const auto pair = [&](i64 n, i64 half) {
        pen.span_pair(cy + n, cy - n, cx - half, cx + half);
    };
    pen.span(cy, cx - R, cx + R);
    if (R <= 0) return;
    if (R == 1) return pair(1, 1);
    circfill_loop(R, 2 - 2 * R, 1, pair);
}

template <typename Pen>
void circfill_odd(const Pen& pen, i64 cx, i64 cy, i64 R) {
    const auto pair = [&](i64 n, i64 half) {
        pen.span_pair(cy + n, cy - 1 - n, cx - 1 - half, cx + half);
    };
    if (R <= 0) return pair(0, 0);
    circfill_loop(R, -1 - 2 * R, 0, pair);
}

// The eight octants of both outlines, then the four diagonal points where
// they meet; o is 1 for an odd circle, whose left and upper halves sit one
// pixel further out.
template <typename Pen>
void circ_octants(const Pen& pen, i64 cx, i64 cy, i64 R, i64 o, i64 e, i64 b) {
    i64 f = 1, a = R;
    while (b < a) {
        pen.pixel(cx + a, cy + b);
        pen.pixel(cx - o - a, cy + b);
        pen.pixel(cx + a, cy - o - b);
        pen.pixel(cx - o - a, cy - o - b);
        pen.pixel(cx + b, cy + a);
        pen.pixel(cx - o - b, cy + a);
        pen.pixel(cx + b, cy - o - a);
        pen.pixel(cx - o - b, cy - o - a);
        e += 2 * b + 1;
        if (e >= -2) {
            a -= 1;
            e += f - 2 * R;
            f += 2;
        }
        b += 1;
    }
    if (a == b) {
        pen.pixel(cx + a, cy + a);
        pen.pixel(cx - o - a, cy + a);
        pen.pixel(cx + a, cy - o - a);
        pen.pixel(cx - o - a, cy - o - a);
    }
}

template <typename Pen>
void circ_even(const Pen& pen, i64 cx, i64 cy, i64 R) {
    pen.pixel(cx + R, cy);
    pen.pixel(cx - R, cy);
    pen.pixel(cx, cy - R);
    pen.pixel(cx, cy + R);
    circ_octants(pen, cx, cy, R, 0, -2 * R, 1);
}

template <typename Pen>
void circ_odd(const Pen& pen, i64 cx, i64 cy, i64 R) {
    circ_octants(pen, cx, cy, R, 1, -2 * R - 1, 0);
}

// ---------------------------------------------------------------------------
// Where the clip rectangle lies against an oval or circle of box L ... R x
// T ... B. Their pixels keep within two pixels of the ideal ellipse through
// the centres of the box's edge pixels (a test checks it across sizes), so a
// clip wholly beyond a three-pixel band around that ellipse sees nothing of
// either, and a clip wholly inside it sees all of a fill (each pixel written
// once) and nothing of an outline. A shape far larger than the screen then
// costs nothing instead of a walk along all of its edge.


enum class Reach { crosses, outside, inside };

Reach clip_reach(const ClippedPen& pen, const Box& box) {
    if (pen.x1() < pen.x0() || pen.y1() < pen.y0()) return Reach::outside;
    // Doubled offsets from the centre, exact in double: u = 2x - L - R.
    const double u0 = 2.0 * pen.x0() - box.L - box.R, u1 = 2.0 * pen.x1() - box.L - box.R;
    const double v0 = 2.0 * pen.y0() - box.T - box.B, v1 = 2.0 * pen.y1() - box.T - box.B;
    const auto nearest = [](double lo, double hi) { return lo > 0 ? lo : hi < 0 ? -hi : 0.0; };
    const auto farthest = [](double lo, double hi) { return std::max(-lo, hi); };
    // (u / A)^2 + (v / C)^2 for the doubled axes A and C of an ellipse.
    const auto level = [](double u, double v, double A, double C) { return (u / A) * (u / A) + (v / C) * (v / C); };
    const double W = static_cast<double>(box.R - box.L), H = static_cast<double>(box.B - box.T);
    constexpr double kBand = 6;  // three pixels, doubled
    if (level(nearest(u0, u1), nearest(v0, v1), W + kBand, H + kBand) > 1) return Reach::outside;
    if (W > kBand && H > kBand && level(farthest(u0, u1), farthest(v0, v1), W - kBand, H - kBand) < 1)
        return Reach::inside;
    return Reach::crosses;
}

// True when the shape needs no walk: the clip is beyond it, or inside it (a
// fill then covers the clip).
bool reached_without_walk(const ClippedPen& pen, const Box& box, bool fill) {
    const Reach reach = clip_reach(pen, box);
    if (reach == Reach::inside && fill)
        for (i64 y = pen.y0(); y <= pen.y1(); ++y) pen.span(y, pen.x0(), pen.x1());
    return reach != Reach::crosses;
}

// An oval or circle more than this many pixels across or down is drawn row by
// row, only on the clip's rows: its walk would take up to 2^33 steps (half a
// minute) for what a surface, at most 16384 pixels a side, can show.
constexpr i64 kLargestWalkedSide = i64{1} << 16;

// Row y of the ellipse through the outer edges of the box's edge pixels; a
// first pixel beyond the last one when the row holds none.
struct RowExtent {
    i64 first, last;
};
RowExtent ellipse_row(const Box& box, i64 y) {
    if (y < box.T || y > box.B) return {1, 0};
    // Doubled offsets from the centre; the axes, doubled, are the box's sides.
    const long double v = 2.0L * y - box.T - box.B, side_y = box.B - box.T + 1;
    const long double half = (box.R - box.L + 1) * std::sqrt(std::max(0.0L, 1 - (v / side_y) * (v / side_y)));
    const long double centre = static_cast<long double>(box.L) + box.R;
    return {static_cast<i64>(std::ceil((centre - half) / 2)), static_cast<i64>(std::floor((centre + half) / 2))};
}

// Each pixel once. An outline row runs on each side back to the edge of the
// next row toward the nearer tip, so that the outline stays closed.
void draw_large_oval(const ClippedPen& pen, const Box& box, bool fill) {
    const i64 top = std::max<i64>(box.T, pen.y0()), bottom = std::min<i64>(box.B, pen.y1());
    for (i64 y = top; y <= bottom; ++y) {
        const RowExtent row = ellipse_row(box, y);
        if (row.first > row.last) continue;
        const RowExtent next = ellipse_row(box, 2 * y < box.T + box.B ? y - 1 : y + 1);
        const i64 left_end = std::max(row.first, next.first - 1), right_start = std::min(row.last, next.last + 1);
        if (fill || next.first > next.last || left_end + 1 >= right_start) {
            pen.span(y, row.first, row.last);
        } else {
            pen.span(y, row.first, left_end);
            pen.span(y, right_start, row.last);
        }
    }
}

// A circle trunc(2r) + 1 pixels across through the core for its parity.
template <bool kFill, typename Pen>
void circle_core(const Pen& pen, i64 cx, i64 cy, i64 R, bool odd) {
    if (kFill)
        odd ? circfill_odd(pen, cx, cy, R) : circfill_even(pen, cx, cy, R);
    else
        odd ? circ_odd(pen, cx, cy, R) : circ_even(pen, cx, cy, R);
}

// A size beyond 32 bits (or NaN) converts to the most negative integer, which
// draws nothing, like every negative size.
template <bool kFill>
void draw_circle(int32_t x, int32_t y, double r) {
    const int32_t d = conv_trunc_i32(2 * r);
    if (d < 0) return;
    const ClippedPen pen;
    const i64 cx = target_x(x), cy = target_y(y), R = d / 2, o = d % 2;
    // An odd circle's left and upper halves sit one pixel further out.
    const Box box{cx - o - R, cx + R, cy - o - R, cy + R};
    if (pen.holds(box)) {
        if (pen.unclipped().solid()) return circle_core<kFill>(SolidPen(pen.unclipped()), cx, cy, R, o != 0);
        return circle_core<kFill>(InsidePen(pen), cx, cy, R, o != 0);
    }
    if (reached_without_walk(pen, box, kFill)) return;
    if (d >= kLargestWalkedSide) return draw_large_oval(pen, box, kFill);
    circle_core<kFill>(pen, cx, cy, R, o != 0);
}

// ---------------------------------------------------------------------------
// Ovals: a midpoint ellipse in the bounding box L ... R x T ... B (target
// pixels, at least 3 x 3), in phases: the sides from the centre row(s)
// outward, the centre columns, then the top and bottom from the outside in.
// The phases hand over to one another at several points, written as jumps.
// Int holds the decision terms (products of up to three box sizes).

template <typename Int, typename Pen>
void ovalfill_core(const Pen& pen, const Box& box) {
    const i64 L = box.L, R = box.R, T = box.T, B = box.B;
    const i64 W = R - L + 1, H = B - T + 1, h = H >> 1;
    const Int W2 = Int{W} * W, H2 = Int{H} * H;
    Int F = H2, G = 2 * H2, D = 2 * Int{W} * H2, I = -Int{W - 1} * H2;
    Int J = W2, N = -Int{H - 1} * W2, U = 0, w = 0;
    const Int K = 2 * W2;
    const i64 o = W >> 1, Q = B - 1;
    const bool tall = H >= 4, narrow = W == 3;
    i64 j = o - 1, P = L + o, end = h - 1, k = T + h, S = 0, f3 = 0;
    bool ok = true;

    if (H & 1) {
        pen.span(k, L, R);
        J = 3 * W2;
        if (K + I > 0) {
            D -= 4 * H2;
            if (D < 4 * W2 || !tall) {
                S = 0;
                if (o <= 1 && tall) goto centre_columns;
                goto after_sides;
            }
            if (narrow) goto centre_columns;
            S = 1;
            w = K + 2 * I;
            U = 4 * W2;
            I += G;
            goto sides;
        }
        w = K;
        U = 4 * W2;
        S = 0;
        if (D < U || !tall) goto after_sides;
        goto sides;
    }
    U = 0;
    w = 0;
    S = 0;
    if (!tall) goto after_sides;

sides: {  // spans from the centre outward
    i64 i = B - end;
    J = 2 * J;
    k -= 1;
    for (;;) {
        pen.span_pair(k, i, L + S, R - S);
        w += J;
        const bool step = w + I > 0;
        if (step) D -= 4 * H2;
        U += 4 * W2;
        const i64 x = S + (step ? 1 : 0);
        end = Q - i;
        if (D < U || end <= 0) {
            if (x >= o && end > 0) goto centre_columns;
            goto after_sides;
        }
        i += 1;
        if (step) w += 2 * I;
        J += 4 * W2;
        k -= 1;
        if (step) I += G;
        S = x;
        if (S >= o) break;
    }
}

centre_columns: {
    pen.column(P, T + 1, T + end);
    pen.column(P, B - end, Q);
    S = j;
    const i64 rows = end;
    end = 0;
    if (W % 2 == 0) {
        P -= 1;
        pen.column(P, T + 1, T + rows);
        pen.column(P, B - rows, Q);
        G = 0;
        goto top_and_bottom;
    }
    goto centre_pixels;
}

after_sides:
    ok = j >= S;
    if (W % 2 == 0) {
        G = 0;
        goto top_and_bottom;
    }

centre_pixels:
    F = 3 * F;
    f3 = 0;
    if (G + N > 0) {
        pen.pixel(P, B);
        pen.pixel(P, T);
        ok = ok && end > 0;
        G += 2 * N;
        f3 = 1;
        N += K;
    }

top_and_bottom:
    if (narrow || !ok) return;
    F = 2 * F;
    for (i64 l = f3;;) {
        G += F;
        if (G + N > 0 || j == 1) {
            pen.span_pair(T + l, B - l, L + j, R - j);
            G += 2 * N;
            l += 1;
            N += K;
        }
        if (j == 1 || j - 1 < S) return;
        F += 4 * H2;
        j -= 1;
        if (end < l) return;
    }
}

template <typename Int, typename Pen>
void oval_core(const Pen& pen, const Box& box) {
    const i64 L = box.L, R = box.R, T = box.T, B = box.B;
    const i64 W = R - L + 1, H = B - T + 1, h = H >> 1;
    const Int W2 = Int{W} * W, H2 = Int{H} * H;
    Int w = H2, J = 2 * H2, K = 2 * Int{W} * H2, Lq = -Int{W - 1} * H2;
    Int M = W2, Q = -Int{H - 1} * W2, ae = 0, ad = 0;
    const Int N = 2 * W2;
    const i64 r = T + h, s = r - 1, u = W >> 1, c = L + u;
    const bool tall = H >= 4;
    i64 V = u - 1, k = c - 1, X = h - 1, ac = 0, ab = 0, v = 0, aa = 0;
    bool wide = W >= 4, f3 = false, f4 = false;

    if (H & 1) {
        pen.pixel(R, r);
        pen.pixel(L, r);
        M = 3 * W2;
        if (N + Lq > 0) {
            K -= 4 * H2;
            if (K < 4 * W2 || !tall) {
                ac = 0;
                ab = X;
                if (u <= 1 && tall) goto centre_columns;
                goto after_sides;
            }
            if (W == 3) goto centre_columns;
            ae = N + 2 * Lq;
            ac = 1;
            ad = 4 * W2;
            Lq += J;
            goto sides;
        }
        ae = N;
        ad = 4 * W2;
        ac = 0;
        if (!tall || K < ad) {
            ab = X;
            goto after_sides;
        }
        goto sides;
    }
    ae = 0;
    ad = 0;
    ac = 0;
    if (!tall) {
        ab = X;
        goto after_sides;
    }

sides: {  // the sides from the centre rows outward
    i64 i = s, j = B - X;
    ab = X;
    M = 2 * M;
    for (;;) {
        pen.pixel(R - ac, j);
        pen.pixel(R - ac, i);
        pen.pixel(L + ac, j);
        pen.pixel(L + ac, i);
        ae += M;
        const bool step = ae + Lq > 0;
        if (step) K -= 4 * H2;
        ad += 4 * W2;
        const i64 x = ac + (step ? 1 : 0);
        X = ab - 1;
        const bool last = ab == 1 || X < 0;
        if (K < ad || last) {
            if (x >= u && !last) goto centre_columns;
            goto after_sides;
        }
        i -= 1;
        if (step) ae += 2 * Lq;
        j += 1;
        M += 4 * W2;
        if (step) Lq += J;
        ac = x;
        ab = X;
        if (ac >= u) break;
    }
}

centre_columns:
    pen.column(c, T + 1, T + X);
    pen.column(c, B - X, B - 1);
    if (W & 1) {
        ac = V;
        ab = 1;
        v = 1;
        goto centre_pixels;
    }
    pen.column(k, T + 1, T + X);
    pen.column(k, B - X, B - 1);
    f3 = true;
    f4 = false;
    ac = V;
    J = 0;
    ab = 1;
    goto top_and_bottom;

after_sides: {
    const i64 g = V + ab - ac;
    if (W % 2 == 0) {
        f4 = false;
        J = 0;
        if (g <= 0) {
            aa = 0;
            goto centre_rows;
        }
        f3 = V >= ac;
        goto top_and_bottom;
    }
    v = g;
}

centre_pixels: {
    pen.pixel(c, B);
    pen.pixel(c, T);
    w = 3 * w;
    i64 g = v;
    f4 = false;
    if (J + Q > 0) {
        g = v - 1;
        f4 = true;
        J += 2 * Q;
        Q += N;
    }
    if (g <= 0) {
        aa = f4 ? 1 : 0;
        goto centre_rows;
    }
    f3 = V >= ac;
}

top_and_bottom:
    aa = f4 ? 1 : 0;
    if (aa < h && wide && f3) {
        i64 g = V, l = R - V;
        w = 2 * w;
        for (;;) {
            pen.pixel(l, B - aa);
            pen.pixel(k, B - aa);
            pen.pixel(l, T + aa);
            pen.pixel(k, T + aa);
            J += w;
            const bool step = J + Q > 0;
            if (step) aa = std::min(h, aa + 1);
            V = g - 1;
            wide = g != 1 && V >= 0;
            if (aa >= ab + V - ac || !wide || V < ac) break;
            l += 1;
            if (step) J += 2 * Q;
            k -= 1;
            w += 4 * H2;
            if (step) Q += N;
            if (aa >= h) break;
            g = V;
        }
    }

centre_rows:
    if (aa < h || !wide) return;
    pen.span(r, L + 1, L + V);
    pen.span(r, R - V, R - 1);
    if (H % 2 == 0) {
        pen.span(s, L + 1, L + V);
        pen.span(s, R - V, R - 1);
    }
}

// The decision terms reach about W * H * max(W, H): 64 bits hold them for
// boxes up to 2^18 pixels a side, 128 bits for every box of 32-bit coordinates.
template <template <typename> class Core, typename Pen>
void oval_dispatch(const Pen& pen, const Box& box) {
    constexpr i64 kNarrowLimit = i64{1} << 18;
    if (box.R - box.L < kNarrowLimit && box.B - box.T < kNarrowLimit)
        Core<i64>::run(pen, box);
    else
        Core<i128>::run(pen, box);
}

template <typename Int>
struct OvalFill {
    static constexpr bool kFill = true;
    template <typename Pen>
    static void run(const Pen& pen, const Box& box) {
        ovalfill_core<Int>(pen, box);
    }
};
template <typename Int>
struct OvalOutline {
    static constexpr bool kFill = false;
    template <typename Pen>
    static void run(const Pen& pen, const Box& box) {
        oval_core<Int>(pen, box);
    }
};

// Boxes under 3 x 3 (in drawing coordinates) are filled rectangles.
template <template <typename> class Core>
void draw_oval_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t left = std::min(x0, x1), right = std::max(x0, x1);
    const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (i64{right} - left < 2 || i64{bottom} - top < 2) return draw_rectfill(left, top, right, bottom);
    const Box box{target_x(left), target_x(right), target_y(top), target_y(bottom)};
    const ClippedPen pen;
    if (pen.x1() < box.L || pen.y1() < box.T || box.R < pen.x0() || box.B < pen.y0()) return;
    if (pen.holds(box)) {
        if (pen.unclipped().solid()) return oval_dispatch<Core>(SolidPen(pen.unclipped()), box);
        return oval_dispatch<Core>(InsidePen(pen), box);
    }
    if (reached_without_walk(pen, box, Core<i64>::kFill)) return;
    if (std::max(box.R - box.L, box.B - box.T) >= kLargestWalkedSide)
        return draw_large_oval(pen, box, Core<i64>::kFill);
    oval_dispatch<Core>(pen, box);
}

// ---------------------------------------------------------------------------
// Triangles

struct Run {
    i64 lo, hi;
};

bool overlap(const Run& a, const Run& b) { return a.lo <= b.hi && b.lo <= a.hi; }

// An edge from (xa, ya) to (xb, yb), ya < yb, walked one row at a time: at the
// start of a row x steps toward xb while err >= 0 (stopping at xb), and at its
// end err grows by adx and x takes one more step if err >= 0. The row's run is
// the x it started at through the x it reached.
//
// err = err0 + r * adx - steps * dy after r row ends, so the steps taken once
// row r has started are T(r) = clamp(F(r), 0, adx) with
// F(r) = floor((err0 + r * adx) / dy) + 1, and the run of row r starts at
// T(r - 1) + (F(r) > T(r - 1)) steps: the row end's step. Rows are reached in
// constant time, so only the rows inside the clip are visited. The quotient
// of err0 + r * adx is kept incrementally, without a division per row.
class Edge {
public:
    Edge() = default;
    // first_row_started: false for an edge whose first row is never started
    // (the second short edge begins on the middle row, which it does not walk).
    Edge(i64 xa, i64 ya, i64 xb, i64 yb, bool first_row_started)
        : xa_(xa), ya_(ya), s_(sign(xb - xa)), adx_(xb >= xa ? xb - xa : xa - xb), dy_(yb - ya),
          started_(first_row_started) {
        if (adx_ < dy_)
            err0_ = -(dy_ >> 1) - (dy_ & 1);
        else
            err0_ = (adx_ >> 1) - dy_ - ((adx_ & 1) == 0 && s_ > 0 ? 1 : 0);
        per_row_ = adx_ / dy_;
        per_row_rem_ = adx_ % dy_;
    }

    // Moves to row y, ya <= y <= yb.
    void seek(i64 y) {
        r_ = y - ya_;
        floor_divmod(err0_ + i128{r_} * adx_, dy_, &q_, &rem_);
        if (r_ == 0 || (r_ == 1 && !started_)) {
            prev_ = 0;
        } else {
            // The quotient one row earlier: adx = per_row * dy + per_row_rem.
            const i64 before = q_ - per_row_ - (rem_ < per_row_rem_ ? 1 : 0);
            prev_ = clamp_steps(before + 1);
        }
    }

    void next() {
        prev_ = r_ == 0 && !started_ ? 0 : steps();
        ++r_;
        q_ += per_row_;
        rem_ += per_row_rem_;
        if (rem_ >= dy_) {
            rem_ -= dy_;
            ++q_;
        }
    }

    // The x where the current row's run starts.
    i64 x_start() const {
        const i64 start = r_ == 0 ? 0 : prev_ + (q_ + 1 > prev_ ? 1 : 0);
        return xa_ + s_ * start;
    }

    Run run() const {
        const i64 a = x_start(), b = xa_ + s_ * steps();
        return a <= b ? Run{a, b} : Run{b, a};
    }

private:
    i64 clamp_steps(i64 f) const { return std::clamp<i64>(f, 0, adx_); }
    i64 steps() const { return clamp_steps(q_ + 1); }

    i64 xa_ = 0, ya_ = 0, s_ = 1, adx_ = 0, dy_ = 1, err0_ = 0;
    i64 per_row_ = 0, per_row_rem_ = 0;
    bool started_ = true;
    i64 r_ = 0, q_ = 0, rem_ = 0, prev_ = 0;
};

// The same edge row after row from its first, for triangles inside the
// clip. Q(k) never falls and rises by at least one a row on an edge wider
// than tall (at most one otherwise), and xb stops the walk only on its last
// row, so row k runs from step min(T(k - 1) + 1, Q(k)) to step min(Q(k), adx):
// with x = xa + s * Q(k) kept by additions and prev the x the previous row
// ended at, from x_start() to the end (x, stopped at xb).
class StepEdge {
public:
    // Divisions cost tens of cycles, as much as a few rows: an edge taller
    // than wide needs none, a wider one only the one that gives its slope.
    [[gnu::always_inline]] StepEdge(i64 xa, i64 ya, i64 xb, i64 yb) : xb_(xb), s_(sign(xb - xa)), dy_(yb - ya) {
        const i64 adx = xb >= xa ? xb - xa : xa - xb;
        prev_ = xa - s_;
        if (adx < dy_) {
            // err0 = -ceil(dy / 2): Q(0) = 0 with the remainder floor(dy / 2).
            x_ = xa;
            rem_ = dy_ >> 1;
            step_ = 0;
            rem_step_ = adx;
            return;
        }
        // Edges inside the clip fit 32 bits, whose division is the quicker.
        const i64 per_row = adx <= UINT32_MAX ? static_cast<uint32_t>(adx) / static_cast<uint32_t>(dy_) : adx / dy_;
        step_ = s_ * per_row;
        rem_step_ = adx - per_row * dy_;
        // -dy <= err0 < adx / 2.
        const i64 err0 = (adx >> 1) - dy_ - ((adx & 1) == 0 && s_ > 0 ? 1 : 0);
        i64 q = -1;
        rem_ = err0 + dy_;
        if (rem_ >= dy_) {  // then 0 <= err0 < adx / 2 and dy_ <= adx / 2: both fit 32 bits with adx
            q = adx <= UINT32_MAX ? static_cast<uint32_t>(err0) / static_cast<uint32_t>(dy_) : err0 / dy_;
            rem_ = err0 - q * dy_;
        }
        x_ = xa + s_ * (q + 1);
    }

    // Ends the current row and moves to the next.
    void next() { advance(x_); }
    // The same for a first row that was never started (no step taken on it).
    void next_unstarted() { advance(prev_ + s_); }

    i64 x_start() const { return s_ > 0 ? std::min(prev_ + 1, x_) : std::max(prev_ - 1, x_); }
    bool rightward() const { return s_ > 0; }
    // The ends of the current row's run.
    i64 lo() const { return s_ > 0 ? std::min(prev_ + 1, x_) : std::max(x_, xb_); }
    i64 hi() const { return s_ > 0 ? std::min(x_, xb_) : std::max(prev_ - 1, x_); }
    Run run() const { return {lo(), hi()}; }

    template <bool kRightward>
    friend class BandEdge;

private:
    // Without a branch: whether a row carries follows the slope, which the
    // processor cannot foresee.
    void advance(i64 prev) {
        prev_ = prev;
        rem_ += rem_step_ - dy_;
        const i64 borrow = rem_ >> 63;  // -1 when there was no carry
        x_ += step_ + (s_ & ~borrow);
        rem_ += dy_ & borrow;
    }

    i64 xb_, s_, dy_;
    i64 x_, prev_, rem_, step_, rem_step_;
};

// A StepEdge whose direction is known when compiled, for the fill's inner
// loop: only the end of the run that bounds the fill is kept, in a few
// registers.
template <bool kRightward>
class BandEdge {
public:
    explicit BandEdge(const StepEdge& e)
        : x_(e.x_), prev_(e.prev_), rem_(e.rem_), xb_(e.xb_), dy_(e.dy_), rem_step_(e.rem_step_ - e.dy_),
          step_(e.step_ + (kRightward ? 1 : -1)) {}
    void store(StepEdge& e) const {
        e.x_ = x_;
        e.prev_ = prev_;
        e.rem_ = rem_;
    }

    // kLast: the edge may be on its last row, where xb stops it; before that
    // row x never passes xb.
    template <bool kLast>
    i64 lo() const {
        return kRightward ? std::min(prev_ + 1, x_) : kLast ? std::max(x_, xb_) : x_;
    }
    template <bool kLast>
    i64 hi() const {
        return kRightward ? (kLast ? std::min(x_, xb_) : x_) : std::max(prev_ - 1, x_);
    }
    void next() {
        prev_ = x_;
        rem_ += rem_step_;
        const i64 borrow = rem_ >> 63;  // -1 when there was no carry
        x_ += kRightward ? step_ + borrow : step_ - borrow;
        rem_ += dy_ & borrow;
    }

private:
    i64 x_, prev_, rem_, xb_, dy_, rem_step_, step_;  // step_: the step of a row that carries
};

struct Vertex {
    i64 x, y;
};

// Three vertices ordered by y with fixed ties; the walk of every row.
// Product holds the orientation's products: i128 for any vertices, i64 for
// vertices inside the clip, whose products stay below the target's size.
class Triangle {
public:
    template <typename Product = i128>
    [[gnu::always_inline]] Triangle(Vertex v1, Vertex v2, Vertex v3, Product = {}) {
        Vertex t = v2, m = v1;
        if (v2.y < v1.y) std::swap(t, m);
        if (v3.y >= m.y) {
            top_ = m;
            m = v3;
        } else {
            top_ = v3;
        }
        if (m.y >= t.y) std::swap(m, t);
        mid_ = m;
        bottom_ = t;
        const Product lhs = Product{bottom_.x - top_.x} * (mid_.y - top_.y);
        const Product rhs = Product{mid_.x - top_.x} * (bottom_.y - top_.y);
        mid_right_ = lhs < rhs;
        collinear_ = lhs == rhs;
    }

    const Vertex& top() const { return top_; }
    const Vertex& mid() const { return mid_; }
    const Vertex& bottom() const { return bottom_; }
    bool collinear() const { return collinear_; }
    bool mid_right() const { return mid_right_; }
    void set_xs(i64 xs) { xs_ = xs; }

    // row(y, long_run, short_run) for the rows y0 ... y1 (inside the triangle's)
    // above and below the middle row; middle(long_run) for the middle row.
    template <typename Row, typename Middle>
    void walk(i64 y0, i64 y1, Row row, Middle middle) {
        Edge along(top_.x, top_.y, bottom_.x, bottom_.y, true), first, second;
        if (mid_.y > top_.y) {
            first = Edge(top_.x, top_.y, mid_.x, mid_.y, true);
            first.seek(mid_.y);
            xs_ = first.x_start();
        } else {
            xs_ = mid_.x;
        }
        if (bottom_.y > mid_.y) second = Edge(mid_.x, mid_.y, bottom_.x, bottom_.y, false);
        walk_band(along, first, top_.y, mid_.y - 1, y0, y1, row);
        if (mid_.y >= y0 && mid_.y <= y1) {
            along.seek(mid_.y);
            middle(along.run());
        }
        walk_band(along, second, mid_.y + 1, bottom_.y, y0, y1, row);
    }

    // The same for every row, edge by edge from the top: for a triangle
    // whose box lies inside the clip.
    template <typename Row, typename Middle>
    void walk_inside(Row row, Middle middle) {
        StepEdge along(top_.x, top_.y, bottom_.x, bottom_.y);
        if (mid_.y > top_.y) {
            StepEdge first(top_.x, top_.y, mid_.x, mid_.y);
            for (i64 y = top_.y;; ++y) {
                row(y, along.run(), first.run());
                along.next();
                first.next();
                if (y + 1 == mid_.y) break;
            }
            xs_ = first.x_start();
        } else {
            xs_ = mid_.x;
        }
        middle(along.run());
        if (bottom_.y == mid_.y) return;
        along.next();
        // The second short edge begins on the middle row without walking it.
        StepEdge second(mid_.x, mid_.y, bottom_.x, bottom_.y);
        second.next_unstarted();
        for (i64 y = mid_.y + 1;; ++y) {
            row(y, along.run(), second.run());
            if (y == bottom_.y) break;
            along.next();
            second.next();
        }
    }

    // The fill's span on a row above or below the middle row.
    Run fill_span(const Run& long_run, const Run& short_run) const {
        return mid_right_ ? Run{long_run.lo, short_run.hi} : Run{short_run.lo, long_run.hi};
    }

    // The fill's span on the middle row.
    Run fill_middle(const Run& long_run) const {
        if (mid_right_) return {long_run.lo, bottom_.x >= mid_.x ? mid_.x : std::max(mid_.x, xs_)};
        return {mid_.x < bottom_.x ? std::min(xs_, mid_.x) : mid_.x, long_run.hi};
    }

    // Where the two short edges meet on the middle row.
    Run junction() const { return {std::min(xs_, mid_.x), std::max(xs_, mid_.x)}; }

private:
    template <typename Row>
    static void walk_band(Edge& along, Edge& edge, i64 from, i64 to, i64 y0, i64 y1, Row& row) {
        from = std::max(from, y0);
        to = std::min(to, y1);
        if (from > to) return;
        along.seek(from);
        edge.seek(from);
        for (i64 y = from;; ++y) {
            row(y, along.run(), edge.run());
            if (y == to) break;
            along.next();
            edge.next();
        }
    }

    Vertex top_{}, mid_{}, bottom_{};
    bool mid_right_ = false, collinear_ = false;
    i64 xs_ = 0;  // the first short edge's x after its last row
};

// Bytes of a triangle in one replacing colour whose box lies inside the clip;
// kOutline: most runs are short.
template <bool kOutline>
struct SolidRows {
    uint8_t* pixels;
    ptrdiff_t stride;
    uint8_t value;

    [[gnu::always_inline]] void span(uint8_t* row, i64 a, i64 b) const {
        if (a > b) return;
        uint8_t* const at[1] = {row + a};
        fill_bytes_each<1, kOutline>(at, value, static_cast<size_t>(b - a + 1));
    }
};

// Rows `first` ... `last` between the long edge and a short edge, their
// directions known when compiled: the fill's span from the left edge's run to
// the right edge's, or the outline's runs (one span where they overlap).
template <bool kOutline, bool kMidRight, bool kAlongRightward, bool kEdgeRightward>
[[gnu::always_inline]] inline void solid_band(StepEdge& along_edge, StepEdge& short_edge, const SolidRows<kOutline>& rows_in,
                                              i64 first, i64 last) {
    const SolidRows rows = rows_in;  // a copy: the byte stores may alias anything else
    BandEdge<kAlongRightward> along(along_edge);
    BandEdge<kEdgeRightward> edge(short_edge);
    uint8_t* row = rows.pixels + first * rows.stride;
    const auto draw_row = [&]<bool kLast>() __attribute__((always_inline)) {
        if (!kOutline) {
            rows.span(row, kMidRight ? along.template lo<kLast>() : edge.template lo<kLast>(),
                      kMidRight ? edge.template hi<kLast>() : along.template hi<kLast>());
        } else {
            const Run a{along.template lo<kLast>(), along.template hi<kLast>()};
            const Run b{edge.template lo<kLast>(), edge.template hi<kLast>()};
            if (overlap(a, b)) {
                rows.span(row, std::min(a.lo, b.lo), std::max(a.hi, b.hi));
            } else {
                rows.span(row, a.lo, a.hi);
                rows.span(row, b.lo, b.hi);
            }
        }
    };
    // The band's last row may be the last row of both edges.
    for (i64 left = last - first; left > 0; --left, row += rows.stride) {
        draw_row.template operator()<false>();
        along.next();
        edge.next();
    }
    draw_row.template operator()<true>();
    along.store(along_edge);
    edge.store(short_edge);
}

template <bool kOutline, bool kMidRight>
[[gnu::always_inline]] inline void solid_band(StepEdge& along, StepEdge& edge, const SolidRows<kOutline>& rows, i64 first,
                                              i64 last) {
    if (along.rightward())
        edge.rightward() ? solid_band<kOutline, kMidRight, true, true>(along, edge, rows, first, last)
                         : solid_band<kOutline, kMidRight, true, false>(along, edge, rows, first, last);
    else
        edge.rightward() ? solid_band<kOutline, kMidRight, false, true>(along, edge, rows, first, last)
                         : solid_band<kOutline, kMidRight, false, false>(along, edge, rows, first, last);
}

// Every row of a triangle in one replacing colour whose box lies inside the
// clip, as Triangle::walk_inside walks them: the bands above and below the
// middle row, and middle(rows, long run) for the middle row.
template <bool kOutline, bool kMidRight, typename Middle>
[[gnu::noinline]] void walk_solid(Triangle& tri, const PixelWriter& writer, Middle middle) {
    const Vertex top = tri.top(), mid = tri.mid(), bottom = tri.bottom();
    const SolidRows<kOutline> rows{writer.row(0), writer.stride(), writer.value()};
    StepEdge along(top.x, top.y, bottom.x, bottom.y);
    i64 xs = mid.x;
    if (mid.y > top.y) {
        StepEdge first(top.x, top.y, mid.x, mid.y);
        solid_band<kOutline, kMidRight>(along, first, rows, top.y, mid.y - 1);
        along.next();
        first.next();
        xs = first.x_start();
    }
    tri.set_xs(xs);
    middle(rows, along.run());
    if (bottom.y == mid.y) return;
    along.next();
    StepEdge second(mid.x, mid.y, bottom.x, bottom.y);
    second.next_unstarted();
    solid_band<kOutline, kMidRight>(along, second, rows, mid.y + 1, bottom.y);
}

// Target vertices and the clip test shared by both triangles; false when
// nothing is drawn or the three share a row (then drawn here as one span).
[[gnu::always_inline]] inline bool triangle_setup(const ClippedPen& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                    Vertex v[3], Box& box) {
    v[0] = {target_x(x1), target_y(y1)};
    v[1] = {target_x(x2), target_y(y2)};
    v[2] = {target_x(x3), target_y(y3)};
    const i64 min_x = std::min(v[0].x, std::min(v[1].x, v[2].x)), max_x = std::max(v[0].x, std::max(v[1].x, v[2].x));
    const i64 min_y = std::min(v[0].y, std::min(v[1].y, v[2].y)), max_y = std::max(v[0].y, std::max(v[1].y, v[2].y));
    if (min_x > pen.x1() || max_x < pen.x0() || min_y > pen.y1() || max_y < pen.y0()) return false;
    if (min_y == max_y) {
        pen.span(min_y, min_x, max_x);
        return false;
    }
    box = {min_x, max_x, min_y, max_y};
    return true;
}

// The inside walk, kept out of line so that its few variables stay in
// registers.
template <typename Pen, typename Row, typename Middle>
[[gnu::noinline]] void walk_inside(Triangle& tri, const Pen& pen, Row row, Middle middle) {
    tri.walk_inside([&](i64 y, const Run& a, const Run& b) { row(pen, y, a, b); },
                    [&](const Run& a) { middle(pen, a); });
}

// Walks a triangle's rows with the pen they need: row(pen, y, long run,
// short run) and middle(pen, long run); without clip tests when the
// triangle's box lies inside the clip, and straight into the bytes when it is
// drawn in one replacing colour.
template <typename Row, typename Middle>
void walk_triangle(Triangle& tri, const ClippedPen& pen, const Box& box, Row row, Middle middle) {
    if (pen.holds(box)) {
        if (pen.unclipped().solid()) return walk_inside(tri, SolidPen(pen.unclipped()), row, middle);
        return walk_inside(tri, InsidePen(pen), row, middle);
    }
    tri.walk(
        pen.y0(), pen.y1(), [&](i64 y, const Run& a, const Run& b) { row(pen, y, a, b); },
        [&](const Run& a) { middle(pen, a); });
}

}  // namespace

void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const i64 a = target_x(x0), b = target_y(y0), c = target_x(x1), d = target_y(y1);
    const ClippedPen pen;
    if (std::min(a, c) > pen.x1() || std::max(a, c) < pen.x0() || std::min(b, d) > pen.y1() ||
        std::max(b, d) < pen.y0())
        return;
    line_core(pen, a, b, c, d);
}

void draw_line_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    draw_set_color(colour);
    draw_line(x0, y0, x1, y1);
}

void draw_line_clipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { line_core(ClippedPen(), x0, y0, x1, y1); }

void draw_rectfill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const State& s = *g_state;
    i64 left = target_x(x0), right = target_x(x1), top = target_y(y0), bottom = target_y(y1);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max<i64>(left, s.clip_x0);
    right = std::min<i64>(right, s.clip_x1);
    top = std::max<i64>(top, s.clip_y0);
    bottom = std::min<i64>(bottom, s.clip_y1);
    if (left > right || top > bottom) return;
    PixelWriter(s).rect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                        static_cast<int32_t>(bottom));
}

void draw_rectfill_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    draw_set_color(colour);
    draw_rectfill(x0, y0, x1, y1);
}

void draw_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const State& s = *g_state;
    i64 left = target_x(x0), right = target_x(x1), top = target_y(y0), bottom = target_y(y1);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (s.clip_x1 < left || s.clip_y1 < top || s.clip_x0 > right || s.clip_y0 > bottom) return;
    // Every coordinate below lies inside the clip rectangle.
    const auto i32 = [](i64 v) { return static_cast<int32_t>(v); };
    const i64 xs = std::max<i64>(s.clip_x0, left), xe = std::min<i64>(s.clip_x1, right);
    const PixelWriter writer;
    if (s.clip_y0 <= top) writer.span(i32(top), i32(xs), i32(xe));
    if (bottom <= s.clip_y1) writer.span(i32(bottom), i32(xs), i32(xe));
    const i64 ys = std::max<i64>(top + 1, s.clip_y0), ye = std::min<i64>(bottom - 1, s.clip_y1);
    if (ys > ye) return;
    if (s.clip_x0 <= left) writer.column(i32(left), i32(ys), i32(ye));
    if (right <= s.clip_x1) writer.column(i32(right), i32(ys), i32(ye));
}

void draw_rect_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    draw_set_color(colour);
    draw_rect(x0, y0, x1, y1);
}

void draw_circfill(int32_t x, int32_t y, double r) { draw_circle<true>(x, y, r); }

void draw_circfill_color(int32_t x, int32_t y, double r, uint16_t colour) {
    draw_set_color(colour);
    draw_circfill(x, y, r);
}

void draw_circ(int32_t x, int32_t y, double r) { draw_circle<false>(x, y, r); }

void draw_circ_color(int32_t x, int32_t y, double r, uint16_t colour) {
    draw_set_color(colour);
    draw_circ(x, y, r);
}

void draw_ovalfill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { draw_oval_box<OvalFill>(x0, y0, x1, y1); }

void draw_ovalfill_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    draw_set_color(colour);
    draw_ovalfill(x0, y0, x1, y1);
}

void draw_oval(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { draw_oval_box<OvalOutline>(x0, y0, x1, y1); }

void draw_oval_color(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    draw_set_color(colour);
    draw_oval(x0, y0, x1, y1);
}

namespace {

// The triangles' bodies, written into both the plain and the with-colour
// entry points: a small triangle costs about as much to set up as to draw.
[[gnu::always_inline]] inline void trifill_body(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    const ClippedPen pen;
    Vertex v[3];
    Box box;
    if (!triangle_setup(pen, x1, y1, x2, y2, x3, y3, v, box)) return;
    if (pen.unclipped().solid() && pen.holds(box)) {
        Triangle tri(v[0], v[1], v[2], i64{});
        const auto middle = [&tri](const auto& rows, const Run& long_run) {
            const Run span = tri.fill_middle(long_run);
            rows.span(rows.pixels + tri.mid().y * rows.stride, span.lo, span.hi);
        };
        if (tri.mid_right()) return walk_solid<false, true>(tri, pen.unclipped(), middle);
        return walk_solid<false, false>(tri, pen.unclipped(), middle);
    }
    Triangle tri(v[0], v[1], v[2]);
    walk_triangle(
        tri, pen, box,
        [&](const auto& p, i64 y, const Run& long_run, const Run& short_run) {
            const Run span = tri.fill_span(long_run, short_run);
            p.span(y, span.lo, span.hi);
        },
        [&](const auto& p, const Run& long_run) {
            const Run span = tri.fill_middle(long_run);
            p.span(tri.mid().y, span.lo, span.hi);
        });
}

// The long edge's run and the short edge's run of each row, as one span where
// they overlap. A degenerate triangle draws the fill's span where the outline
// would miss pixels of its own: every row of collinear corners, and the middle
// row when it is the top or the bottom row (its flat edge).
[[gnu::always_inline]] inline void tri_body(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    const ClippedPen pen;
    Vertex v[3];
    Box box;
    if (!triangle_setup(pen, x1, y1, x2, y2, x3, y3, v, box)) return;
    const bool inside = pen.holds(box);
    Triangle tri = inside ? Triangle(v[0], v[1], v[2], i64{}) : Triangle(v[0], v[1], v[2]);
    const auto runs = [](const auto& p, i64 y, const Run& a, const Run& b) {
        if (overlap(a, b)) return p.span(y, std::min(a.lo, b.lo), std::max(a.hi, b.hi));
        p.span(y, a.lo, a.hi);
        p.span(y, b.lo, b.hi);
    };
    const bool collinear = tri.collinear();
    const bool flat_middle = tri.mid().y == tri.top().y || tri.mid().y == tri.bottom().y;
    if (!collinear && inside && pen.unclipped().solid())
        return walk_solid<true, false>(tri, pen.unclipped(), [&](const auto& rows, const Run& long_run) {
            uint8_t* row = rows.pixels + tri.mid().y * rows.stride;
            const Run junction = tri.junction(), fill = tri.fill_middle(long_run);
            if (flat_middle) {
                rows.span(row, fill.lo, fill.hi);
            } else if (overlap(long_run, junction)) {
                rows.span(row, std::min(long_run.lo, junction.lo), std::max(long_run.hi, junction.hi));
            } else {
                rows.span(row, long_run.lo, long_run.hi);
                rows.span(row, junction.lo, junction.hi);
            }
        });
    walk_triangle(
        tri, pen, box,
        [&](const auto& p, i64 y, const Run& long_run, const Run& short_run) {
            if (!collinear) return runs(p, y, long_run, short_run);
            const Run span = tri.fill_span(long_run, short_run);
            p.span(y, span.lo, span.hi);
        },
        [&](const auto& p, const Run& long_run) {
            if (!collinear && !flat_middle) return runs(p, tri.mid().y, long_run, tri.junction());
            const Run span = tri.fill_middle(long_run);
            p.span(tri.mid().y, span.lo, span.hi);
        });
}

}  // namespace

void draw_trifill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    trifill_body(x1, y1, x2, y2, x3, y3);
}

void draw_trifill_color(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint16_t colour) {
    draw_set_color(colour);
    trifill_body(x1, y1, x2, y2, x3, y3);
}

void draw_tri(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    tri_body(x1, y1, x2, y2, x3, y3);
}

void draw_tri_color(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint16_t colour) {
    draw_set_color(colour);
    tri_body(x1, y1, x2, y2, x3, y3);
}
