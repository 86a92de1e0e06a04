#pragma once
// The mixer's per-sample arithmetic over runs of samples, in forms that work
// on many samples at once. Each gives exactly the result of the scalar steps
// written beside it.
#include <cstddef>
#include <cstdint>

// A channel's factors: the sound's own volume (over 2^7), the channel volume
// times its master (over 2^14) and the pan of each side (over 2^7).
struct MixGain {
    int32_t own;
    int32_t level;
    int32_t left;
    int32_t right;
};

// sum[i] += ((frames[i] × own >> 7) × level >> 14) × pan >> 7, with the left
// pan on even and the right pan on odd samples; `samples` is even.
using MixScaleAdd = void (*)(const int16_t* frames, int32_t* sum, size_t samples, const MixGain& gain);
void aud_scale_add_portable(const int16_t* frames, int32_t* sum, size_t samples, const MixGain& gain);
// Only on machines with AVX2.
void aud_scale_add_avx2(const int16_t* frames, int32_t* sum, size_t samples, const MixGain& gain);
bool aud_have_avx2();
// The form for this machine.
extern const MixScaleAdd aud_scale_add;

// out[i] = aud_limit(sum[i]).
void aud_limit_block(const int32_t* sum, int16_t* out, size_t samples);
