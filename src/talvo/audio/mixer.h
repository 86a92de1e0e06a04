#pragma once
// The mixer: sums the 16 channels into signed 16-bit stereo frames. A pure
// function of the channel records, the master levels and a millisecond clock,
// so that it runs the same on SDL's audio thread and in tests.
#include <cstddef>
#include <cstdint>

#include "talvo/audio/sound.h"

constexpr int kChannelCount = 16;

struct Channel {
    const Sound* sound = nullptr;  // the effect, or the music channel's current track
    uint8_t is_music = 0;
    uint64_t pos = 0;      // 32.32: frame index, fraction
    uint32_t speed = 0;    // 16.16; 0 pauses the channel
    int8_t pan = 0;        // -127..127; negative attenuates the right side
    uint8_t volume = 0;    // 0..128
    uint8_t loop = 0;
    uint32_t fade_ms = 0;  // crossfade length; 0 for none
    uint32_t fade_start = 0;
    uint64_t in_pos = 0;   // 32.32 position in `incoming`
    const Sound* incoming = nullptr;  // the track being faded in
    const Sound* queued = nullptr;    // the track that follows when one ends
};

struct MixLevels {
    uint8_t sfx_master = 128;
    uint8_t music_master = 128;
    uint8_t silence = 0;
};

// Milliseconds of the wall clock that crossfades follow (SDL_GetTicks).
using MixClock = uint32_t (*)();

// Mixes `frames` stereo frames into `out` (2 samples each) and advances the
// channels; runs on the audio thread: no allocation, no lock, no log.
void aud_mix_frames(Channel* channels, const MixLevels& levels, int16_t* out, size_t frames, MixClock clock);

// The soft limiter applied to every summed sample: v within ±28672 unchanged,
// beyond it 32768 - ⌊2^24 / (|v| - 24576)⌋ with v's sign. Without branches, so
// that blocks of samples go through it together. The quotient in double
// precision never rounds up to the next integer (its distance to it, at least
// 1 / divisor, is far above the rounding error), so truncating it floors.
inline int16_t aud_limit(int32_t v) {
    const int32_t magnitude = v < 0 ? -v : v;
    const int32_t over = magnitude - 24576 > 4096 ? magnitude - 24576 : 4096;
    const int32_t bent = 32768 - static_cast<int32_t>(16777216.0 / over);  // a quotient in 0..4096
    return static_cast<int16_t>(magnitude <= 28672 ? v : v < 0 ? -bent : bent);
}
