/*
 * Scales runs of 16-bit stereo samples into 32-bit sums and, once a block is summed, bends the
 * sums back into 16-bit output. The mixer calls aud_scale_add for each run of a track and
 * aud_limit_block once per block. Both work through whole vectors first and leave the remainder to
 * a scalar loop, so vector and scalar steps have to round alike. The form of the scaling is picked
 * during static initialisation.
 */
#include "talvo/audio/mix_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "talvo/audio/mixer.h"

namespace {

using I16x8 = int16_t __attribute__((vector_size(16)));
using I32x8 = int32_t __attribute__((vector_size(32)));
using F64x8 = double __attribute__((vector_size(64)));

// Finishes what a vector loop left over, or a whole run shorter than one vector. `from` has to be
// even, as even samples take the left pan; the loops step by 8 or 16. Each shift floors before the
// next factor applies, so the factors can't be merged: 3 × 64 >> 7 is 1, not 1.5.
void scale_add_tail(const int16_t* frames, int32_t* sum, size_t from, size_t samples, const MixGain& g) {
    for (size_t i = from; i < samples; i += 2) {
        sum[i] += ((frames[i] * g.own >> 7) * g.level >> 14) * g.left >> 7;
        sum[i + 1] += ((frames[i + 1] * g.own >> 7) * g.level >> 14) * g.right >> 7;
    }
}

// (x × m) >> shift on 16-bit lanes whose result fits 16 bits, from the low and
// high halves of the 32-bit products: (high << (16 - shift)) | (low >>> shift).
template <int Shift>
__attribute__((target("avx2"))) inline __m256i product_shifted(__m256i x, __m256i m) {
    // With x = 1000, m = 128 and Shift 7, the product 128000 splits into high 1 and low 62464,
    // giving 512 | 488 = 1000.
    const __m256i low = _mm256_mullo_epi16(x, m);
    const __m256i high = _mm256_mulhi_epi16(x, m);
    return _mm256_or_si256(_mm256_slli_epi16(high, 16 - Shift), _mm256_srli_epi16(low, Shift));
}

}  // namespace

void aud_scale_add_portable(const int16_t* frames, int32_t* sum, size_t samples, const MixGain& g) {
    const I32x8 pan = {g.left, g.right, g.left, g.right, g.left, g.right, g.left, g.right};
    size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        I16x8 narrow;
        std::memcpy(&narrow, frames + i, sizeof narrow);
        I32x8 x = __builtin_convertvector(narrow, I32x8);
        x = (x * g.own) >> 7;
        x = (x * g.level) >> 14;
        x = (x * pan) >> 7;
        I32x8 total;
        std::memcpy(&total, sum + i, sizeof total);
        total += x;
        std::memcpy(sum + i, &total, sizeof total);
    }
    scale_add_tail(frames, sum, i, samples, g);
}

// Every intermediate value fits 16 bits (own and pan are at most 128, level at
// most 2^14, and each shifted product at most 2^15 in magnitude), so sixteen
// samples go through each step together.
__attribute__((target("avx2"))) void aud_scale_add_avx2(const int16_t* frames, int32_t* sum, size_t samples,
                                                        const MixGain& g) {
    const __m256i own = _mm256_set1_epi16(static_cast<int16_t>(g.own));
    const __m256i level = _mm256_set1_epi16(static_cast<int16_t>(g.level));
    // Left sits in the low half of each 32-bit lane and right in the high half, matching even and
    // odd samples.
    const __m256i pan = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(g.right) << 16) |
                                                               static_cast<uint16_t>(g.left)));
    size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + i));
        x = product_shifted<7>(x, own);
        x = product_shifted<14>(x, level);
        x = product_shifted<7>(x, pan);
        __m256i* to = reinterpret_cast<__m256i*>(sum + i);
        const __m256i low = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(x));
        const __m256i high = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(x, 1));
        _mm256_storeu_si256(to, _mm256_add_epi32(_mm256_loadu_si256(to), low));
        _mm256_storeu_si256(to + 1, _mm256_add_epi32(_mm256_loadu_si256(to + 1), high));
    }
    scale_add_tail(frames, sum, i, samples, g);
}

bool aud_have_avx2() {
    __builtin_cpu_init();  // may run before the compiler's own start-up detection
    return __builtin_cpu_supports("avx2");
}

// Set by a run-time call, so other static initialisers can't count on it being filled in yet.
const MixScaleAdd aud_scale_add = aud_have_avx2() ? aud_scale_add_avx2 : aud_scale_add_portable;

// aud_limit's arithmetic on vectors, with its division only for groups that
// reach beyond ±28672.
__attribute__((target_clones("avx2", "default"))) void aud_limit_block(const int32_t* sum, int16_t* out,
                                                                       size_t samples) {
    size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        I32x8 v;
        std::memcpy(&v, sum + i, sizeof v);
        const I32x8 magnitude = v < 0 ? -v : v;
        const I32x8 inside = magnitude <= 28672;
        uint64_t lanes[4];
        std::memcpy(lanes, &inside, sizeof lanes);
        if ((lanes[0] & lanes[1] & lanes[2] & lanes[3]) != ~uint64_t{0}) {
            // The floor of 4096 keeps lanes inside the range from dividing by zero (magnitude
            // 24576) when a neighbour forces the division.
            const I32x8 over = magnitude - 24576 > 4096 ? magnitude - 24576 : 4096;
            const F64x8 quotient = 16777216.0 / __builtin_convertvector(over, F64x8);
            // A sum of 40960 gives over 16384, quotient 1024 and bent 31744; at 28672 the curve
            // yields 28672, so it joins the unchanged range without a step.
            const I32x8 bent = 32768 - __builtin_convertvector(quotient, I32x8);
            v = inside ? v : v < 0 ? -bent : bent;
        }
        const I16x8 narrow = __builtin_convertvector(v, I16x8);
        std::memcpy(out + i, &narrow, sizeof narrow);
    }
    for (; i < samples; ++i) out[i] = aud_limit(sum[i]);
}
