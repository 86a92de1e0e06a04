/*
 * Computes the engine's scalar maths without keeping any state. Cosine is the base of the
 * trigonometry: sine shifts its argument by a quarter turn and reuses it. The triangle wave and
 * the wrapped difference rest on math_mod, and integer products go through wrap_mul_i32.
 */
#include "talvo/core/maths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "talvo/core/convert.h"

double math_cos_core(double x) {
    const float xf = static_cast<float>(x);
    const float a = std::fabs(xf);
    if (!std::isfinite(a)) return std::numeric_limits<double>::quiet_NaN();
    double q = -2.0;
    // From 2^24 up a float has no fraction bits, so q keeps -2, the value of a whole turn.
    if (a < 16777216.0f) {
        const float f = a - std::trunc(a);
        q = static_cast<float>(4.0f * f - 2.0f);
    }
    // An x of 0.25 gives f 0.25, q -1 and p 0; a whole turn gives p 1, a half turn -1. Taking |q|
    // folds both halves of the turn onto one odd polynomial.
    const double p = std::fabs(q) - 1.0;
    const double p2 = p * p;
    constexpr double c1 = 1.5707963267948966, c3 = 0.6458141179187321, c5 = 0.07923925545277477,
                     c7 = 0.004221464328939106;
    return c1 * p - c3 * p2 * p + c5 * p2 * p2 * p - c7 * p2 * p2 * p2 * p;
}

double math_cos(double x) {
    const double c = math_cos_core(x);
    // Infinities, NaN and doubles beyond float range end up here as cosine 1.
    if (std::isnan(c)) return 1.0;
    return std::clamp(c, -1.0, 1.0);
}

double math_sin(double x) { return math_cos(x - 0.25); }

double math_atan2(double dx, double dy) { return std::atan2(dy, dx) / 6.28318530718; }

double math_triangle(double x) { return 4.0 * std::fabs(math_mod(x, 1.0) - 0.5) - 1.0; }

// The signed shortest step from a to b on a circle of length n: 0.9 to 0.1 with n 1 gives 0.2, not
// -0.8. Exactly half way gives -n/2.
double math_warp(double a, double b, double n) { return math_mod(b - a + n / 2.0, n) - n / 2.0; }

double math_dist(double x1, double y1, double x2, double y2) { return std::sqrt(math_dist_sq(x1, y1, x2, y2)); }
double math_length(double x, double y) { return std::sqrt(x * x + y * y); }
double math_dist_sq(double x1, double y1, double x2, double y2) {
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}
double math_length_sq(double x, double y) { return x * x + y * y; }
double math_lerp(double a, double b, double t) { return (1.0 - t) * a + t * b; }
double math_square(double x) { return x * x; }
int32_t math_square_int(int32_t n) { return wrap_mul_i32(n, n); }
double math_cube(double x) { return x * x * x; }
int32_t math_cube_int(int32_t n) { return wrap_mul_i32(wrap_mul_i32(n, n), n); }
double math_pow(double x, double y) { return std::pow(x, y); }
double math_sqrt(double x) { return std::sqrt(x); }
long double math_floor(double x) { return std::floor(static_cast<long double>(x)); }
long double math_ceil(double x) { return std::ceil(static_cast<long double>(x)); }
double math_round(double x) { return std::round(x); }
double math_abs(double x) { return std::fabs(x); }
int32_t math_abs_int(int32_t n) { return n < 0 ? wrap_neg_i32(n) : n; }
// Zero counts as positive.
double math_sign(double x) { return x < 0 ? -1.0 : 1.0; }
int32_t math_sign_int(int32_t n) { return n < 0 ? -1 : 1; }

double math_mod(double a, double b) {
    const double r = std::fmod(a, b);
    return r < 0 ? r + std::fabs(b) : r;
}

int32_t math_mod_int(int32_t a, int32_t n) {
    if (n == 0) return 0;  // no trap on a zero divisor
    // In 64 bits INT32_MIN % -1 cannot overflow.
    const int64_t r = static_cast<int64_t>(a) % static_cast<int64_t>(n);
    return static_cast<int32_t>(r < 0 ? r + std::llabs(static_cast<int64_t>(n)) : r);
}
