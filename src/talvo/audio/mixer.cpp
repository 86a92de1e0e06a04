#include "talvo/audio/mixer.h"

#include <algorithm>
#include <cstring>

#include "talvo/audio/mix_kernels.h"

namespace {

// Channels are mixed one at a time into a block of 32-bit sums; a channel's
// output never depends on another's, so this equals mixing frame by frame.
constexpr size_t kBlock = 256;

// Channel volume with its master, then pan, as factors of exact integer steps:
// x × m >> 7 is x × m × 128 >> 14 and x × 128 >> 7 is x, so every channel goes
// through the same three multiplications with constant shifts. The sound's own
// volume is set where a track is mixed.
MixGain gain_of(const Channel& c, uint8_t master) {
    MixGain g;
    g.own = 128;
    g.level = (c.volume >= 128 ? 128 : int32_t{c.volume}) * master;
    g.left = c.pan > 0 ? 127 - c.pan : 128;
    g.right = c.pan < 0 ? c.pan + 127 : 128;
    return g;
}

inline void add_frame(const MixGain& g, int32_t l, int32_t r, int32_t* sum) {
    sum[0] += (l * g.level >> 14) * g.left >> 7;
    sum[1] += (r * g.level >> 14) * g.right >> 7;
}

uint64_t step_of(const Sound& s, uint32_t speed) { return uint64_t{s.frame_step} * speed; }
uint64_t end_of(const Sound& s) { return uint64_t{s.frames} << 32; }

// Reads the frame at `pos` scaled by the sound's own volume (silence at or past
// the end), advances `pos`, and tells whether the track has ended.
inline bool read_and_advance(const Sound& s, uint64_t& pos, uint32_t speed, int32_t& l, int32_t& r) {
    if (pos < end_of(s)) {
        const size_t i = static_cast<size_t>(pos >> 32) * 2;
        l = s.samples[i] * int32_t{s.volume} >> 7;
        r = s.samples[i + 1] * int32_t{s.volume} >> 7;
    } else {
        l = r = 0;
    }
    pos += step_of(s, speed);
    return pos >= end_of(s);
}

// Copies the source frames a run of output frames reads, without scaling.
void gather(const Sound& s, uint64_t pos, uint64_t step, int16_t* frames, size_t run) {
    const int16_t* samples = s.samples;
    if (step == uint64_t{1} << 32) {
        std::memcpy(frames, samples + 2 * (pos >> 32), run * 4);
        return;
    }
    for (size_t i = 0; i < run; ++i) {
        std::memcpy(frames + 2 * i, samples + 2 * (pos >> 32), 4);
        pos += step;
    }
}

// Mixes the frames of a track from `pos` on, up to n output frames or the
// frame whose advance reaches the end, whichever comes first; returns how many.
size_t mix_run(const Sound& s, uint64_t& pos, uint32_t speed, MixGain g, int32_t* sum, size_t n) {
    const uint64_t end = end_of(s);
    const uint64_t step = step_of(s, speed);
    const uint64_t left = step == 0 ? n : (end - pos - 1) / step + 1;
    const size_t run = left < n ? static_cast<size_t>(left) : n;
    int16_t frames[2 * kBlock];
    gather(s, pos, step, frames, run);
    g.own = s.volume;
    aud_scale_add(frames, sum, 2 * run, g);
    pos += step * run;
    return run;
}

void mix_sfx(Channel& c, uint8_t master, int32_t* sum, size_t n) {
    const Sound& s = *c.sound;
    if (c.pos >= end_of(s)) {
        // Only a sound without frames starts here: silence, and it has ended.
        int32_t l, r;
        read_and_advance(s, c.pos, c.speed, l, r);
        c.sound = nullptr;
        return;
    }
    mix_run(s, c.pos, c.speed, gain_of(c, master), sum, n);
    if (c.pos >= end_of(s)) c.sound = nullptr;
}

// The current track's end without a crossfade: the queued track, a loop or idle.
void end_track(Channel& c) {
    if (c.queued) {
        c.sound = c.queued;
        c.queued = nullptr;
        c.pos = 0;
    } else if (c.loop) {
        c.pos = 0;
    } else {
        c.sound = nullptr;
        c.is_music = 0;
    }
}

// One output frame of a music channel: end of track, queue, loop and crossfade.
void mix_music_frame(Channel& c, const MixGain& g, MixClock clock, int32_t* sum) {
    const uint32_t f = c.fade_ms;
    int32_t ol = 0, orr = 0;
    if (c.sound && read_and_advance(*c.sound, c.pos, c.speed, ol, orr)) {
        if (f == 0)
            end_track(c);
        else if (c.loop)
            c.pos = 0;
        else
            c.sound = nullptr;  // a queued track waits for the incoming one
    }
    if (f != 0) {
        int32_t nl = 0, nr = 0;
        if (c.incoming && read_and_advance(*c.incoming, c.in_pos, c.speed, nl, nr)) {
            if (c.queued) {
                c.incoming = c.queued;
                c.in_pos = 0;
                c.queued = nullptr;
            } else if (c.loop) {
                c.in_pos = 0;
            } else {
                c.incoming = nullptr;
                if (!c.sound) c.is_music = 0;
            }
        }
        const uint32_t elapsed = clock() - c.fade_start;
        if (elapsed < f) {
            ol += static_cast<int32_t>(int64_t{nl - ol} * elapsed / f);
            orr += static_cast<int32_t>(int64_t{nr - orr} * elapsed / f);
        } else {
            c.sound = c.incoming;
            c.pos = c.in_pos;
            c.incoming = nullptr;
            c.fade_ms = 0;
            if (!c.sound) c.is_music = 0;
            ol = nl;
            orr = nr;
        }
    }
    add_frame(g, ol, orr, sum);
}

void mix_music(Channel& c, uint8_t master, MixClock clock, int32_t* sum, size_t n) {
    const MixGain g = gain_of(c, master);
    size_t i = 0;
    while (i < n && c.is_music) {
        if (c.fade_ms != 0 || !c.sound || c.pos >= end_of(*c.sound)) {
            mix_music_frame(c, g, clock, sum + 2 * i);
            ++i;
            continue;
        }
        // No crossfade: whole runs of the current track, up to its end.
        i += mix_run(*c.sound, c.pos, c.speed, g, sum + 2 * i, n - i);
        if (c.pos >= end_of(*c.sound)) end_track(c);
    }
}

}  // namespace

void aud_mix_frames(Channel* channels, const MixLevels& levels, int16_t* out, size_t frames, MixClock clock) {
    int32_t sum[2 * kBlock];
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kBlock, frames - done);
        std::fill_n(sum, 2 * n, int32_t{levels.silence});
        for (int k = 0; k < kChannelCount; ++k) {
            Channel& c = channels[k];
            if (c.speed == 0) continue;
            if (c.is_music)
                mix_music(c, levels.music_master, clock, sum, n);
            else if (c.sound)
                mix_sfx(c, levels.sfx_master, sum, n);
        }
        aud_limit_block(sum, out + 2 * done, 2 * n);
        done += n;
    }
}
