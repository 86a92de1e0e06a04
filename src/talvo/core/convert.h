#pragma once
// Number conversions for every script argument and engine computation.
// A double outside the target range (or NaN) never reaches a plain cast, which
// would be undefined behaviour: it gives the most negative value of the type,
// the result x86 gives for such conversions, or 0 where a caller asks for it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Truncates toward zero; NaN and out-of-range values give INT32_MIN.
inline int32_t conv_trunc_i32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Truncates toward zero; NaN and out-of-range values give INT64_MIN.
inline int64_t conv_trunc_i64(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// Truncates toward zero; NaN and out-of-range values give 0.
inline int32_t conv_trunc_i32_or0(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
    return static_cast<int32_t>(x);
}

// The number truncated to 64 bits, of which the low 32 bits are kept:
// addresses, lengths and sizes, so that -1 lies beyond every chunk.
inline uint32_t conv_trunc_u32_low(double x) { return static_cast<uint32_t>(static_cast<uint64_t>(conv_trunc_i64(x))); }

// A byte: truncated to a signed 16-bit integer, of which the low 8 bits are
// kept; NaN and numbers outside the 16-bit range give 0 (300 gives 44, -1 255).
inline uint8_t conv_trunc_byte(double x) {
    if (!(x > -32769.0 && x < 32768.0)) return 0;
    return static_cast<uint8_t>(static_cast<int16_t>(x));
}

// A 16-bit value: truncated to a signed 32-bit integer, of which the low 16
// bits are kept; NaN and numbers outside the 32-bit range give 0.
inline uint16_t conv_trunc_u16_low(double x) { return static_cast<uint16_t>(conv_trunc_i32_or0(x)); }

// Floors, then converts; NaN and out-of-range values give INT32_MIN. (The
// same as conv_trunc_i32(std::floor(x)): the truncated value less one where
// truncation went up, out of range when it leaves 32 bits.) Every pixel
// argument of every script call passes here.
inline int32_t conv_floor_i32(double x) {
#if defined(__SSE2__) && defined(__x86_64__)
    // The processor's conversion gives INT64_MIN for NaN and for |x| >= 2^63;
    // the arithmetic is unsigned, so that one less than that wraps.
    const int64_t t = _mm_cvttsd_si64(_mm_set_sd(x));
    const uint64_t f = static_cast<uint64_t>(t) - (static_cast<double>(t) > x ? 1 : 0);
    const bool fits = f + 2147483648u < 4294967296u;
    return fits ? static_cast<int32_t>(static_cast<uint32_t>(f)) : std::numeric_limits<int32_t>::min();
#else
    if (!(x >= -2147483648.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    const auto t = static_cast<int32_t>(x);
    return t - (static_cast<double>(t) > x ? 1 : 0);
#endif
}
// conv_floor_i32 of x[0] ... x[N - 1] into out, two at a time where the
// processor converts pairs. True when no result is INT32_MIN, which is what
// NaN and every value out of range give (and the one value that floors to it).
template <int N>
inline bool conv_floor_i32_n(const double* x, int32_t* out) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i lowest = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    bool fits = true;
    for (int i = 0; i < N; i += 4) {
        // Up to four values: truncated (INT32_MIN for NaN and |x| >= 2^31),
        // and a mask of those whose truncation went up.
        __m128i t[2];
        __m128d up[2];
        for (int k = 0; k < 2; ++k) {
            const int at = i + 2 * k;
            __m128d v = _mm_setzero_pd();
            if (at + 1 < N) {
                v = _mm_loadu_pd(x + at);
            } else if (at < N) {
                double one;
                std::memcpy(&one, x + at, sizeof one);
                v = _mm_set_sd(one);
            }
            t[k] = _mm_cvttpd_epi32(v);
            up[k] = _mm_cmpgt_pd(_mm_cvtepi32_pd(t[k]), v);
        }
        const __m128i trunc = _mm_unpacklo_epi64(t[0], t[1]);
        const __m128i down = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castpd_ps(up[0]), _mm_castpd_ps(up[1]), _MM_SHUFFLE(2, 0, 2, 0)));
        // INT32_MIN stays: it is either exact or out of range already.
        const __m128i at_lowest = _mm_cmpeq_epi32(trunc, lowest);
        const __m128i floors = _mm_add_epi32(trunc, _mm_andnot_si128(at_lowest, down));
        fits = fits && _mm_movemask_epi8(_mm_cmpeq_epi32(floors, lowest)) == 0;
        if (i + 4 <= N) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), floors);
        } else {
            alignas(16) int32_t rest[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(rest), floors);
            std::memcpy(out + i, rest, sizeof(int32_t) * static_cast<size_t>(N - i));
        }
    }
    return fits;
#else
    bool fits = true;
    for (int i = 0; i < N; ++i) {
        out[i] = conv_floor_i32(x[i]);
        fits = fits && out[i] != std::numeric_limits<int32_t>::min();
    }
    return fits;
#endif
}

// Floors, then converts; NaN and out-of-range values give INT64_MIN (the same
// as conv_trunc_i64(std::floor(x))). Cell numbers and sheet pixels pass here.
inline int64_t conv_floor_i64(double x) {
#if defined(__SSE2__) && defined(__x86_64__)
    // INT64_MIN from the processor is either exact (x is -2^63) or the answer
    // for NaN and |x| >= 2^63: never step below it.
    const int64_t t = _mm_cvttsd_si64(_mm_set_sd(x));
    const bool down = (static_cast<double>(t) > x) & (t != std::numeric_limits<int64_t>::min());
    return static_cast<int64_t>(static_cast<uint64_t>(t) - (down ? 1 : 0));
#else
    return conv_trunc_i64(std::floor(x));
#endif
}

// Saturating conversions for values that must stay in a range (counts, durations).
inline int32_t conv_sat_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
}
inline uint32_t conv_sat_u32(double x) {
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(x);
}

// Integer arithmetic that wraps like the machine does, without signed overflow.
inline int32_t wrap_add_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wrap_sub_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wrap_mul_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t wrap_neg_i32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// A 32-bit float: values beyond its range become infinities, NaN stays NaN.
inline float conv_to_f32(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (x > kMax) return std::numeric_limits<float>::infinity();
    if (x < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

// Decimal text of a 64-bit number as ids cross the script boundary: leading
// blanks skipped, an optional sign where signed, then the digits up to the
// first other character. False when there is no digit or the number does not
// fit.
namespace conv_detail {
inline std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    return text;
}
inline bool read_digits(std::string_view text, uint64_t* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc();
}
}  // namespace conv_detail

inline bool conv_text_u64(std::string_view text, uint64_t* value) {
    return conv_detail::read_digits(conv_detail::skip_blanks(text), value);
}

inline bool conv_text_i64(std::string_view text, int64_t* value) {
    text = conv_detail::skip_blanks(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    uint64_t magnitude = 0;
    if (!conv_detail::read_digits(text, &magnitude)) return false;
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (magnitude > kLimit + (negative ? 1 : 0)) return false;
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}
