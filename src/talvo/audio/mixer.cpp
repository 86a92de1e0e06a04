#include "talvo/audio/mixer.h"

#include <algorithm>

namespace {

// Channels are mixed one at a time into a block of 32-bit sums; a channel's
// output never depends on another's, so this equals mixing frame by frame.
constexpr size_t kBlock = 256;

// Channel volume with its master, then pan, as factors of exact integer steps:
// x × 128 >> 7 is x, so an unpanned side goes through the same arithmetic.
struct Gain {
    int32_t level;
    int shift;
    int32_t left;
    int32_t right;
};

Gain gain_of(const Channel& c, uint8_t master) {
    Gain g;
    if (c.volume >= 128) {
        g.level = master;
        g.shift = 7;
    } else {
        g.level = int32_t{c.volume} * master;
        g.shift = 14;
    }
    g.left = c.pan > 0 ? 127 - c.pan : 128;
    g.right = c.pan < 0 ? c.pan + 127 : 128;
    return g;
}

inline void add_frame(const Gain& g, int32_t l, int32_t r, int32_t* sum) {
    l = (l * g.level >> g.shift) * g.left >> 7;
    r = (r * g.level >> g.shift) * g.right >> 7;
    sum[0] += l;
    sum[1] += r;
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

void mix_sfx(Channel& c, uint8_t master, int32_t* sum, size_t n) {
    const Sound& s = *c.sound;
    const Gain g = gain_of(c, master);
    const uint64_t end = end_of(s);
    const uint64_t step = step_of(s, c.speed);
    const int32_t own = s.volume;
    uint64_t pos = c.pos;
    if (pos >= end) {
        int32_t l, r;
        read_and_advance(s, pos, c.speed, l, r);
        c.pos = pos;
        c.sound = nullptr;
        return;
    }
    // The hot loop: inside the track every frame exists.
    for (size_t i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(pos >> 32) * 2;
        pos += step;
        add_frame(g, s.samples[at] * own >> 7, s.samples[at + 1] * own >> 7, sum + 2 * i);
        if (pos >= end) {
            c.sound = nullptr;
            break;
        }
    }
    c.pos = pos;
}

// One output frame of a music channel: end of track, queue, loop and crossfade.
void mix_music_frame(Channel& c, const Gain& g, MixClock clock, int32_t* sum) {
    const uint32_t f = c.fade_ms;
    int32_t ol = 0, orr = 0;
    if (c.sound && read_and_advance(*c.sound, c.pos, c.speed, ol, orr)) {
        if (c.queued && f == 0) {
            c.sound = c.queued;
            c.queued = nullptr;
            c.pos = 0;
        } else if (c.queued) {
            // The queued track waits for the incoming one.
            if (c.loop)
                c.pos = 0;
            else
                c.sound = nullptr;
        } else if (c.loop) {
            c.pos = 0;
        } else {
            c.sound = nullptr;
            if (f == 0) c.is_music = 0;
        }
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
    const Gain g = gain_of(c, master);
    for (size_t i = 0; i < n && c.is_music; ++i) mix_music_frame(c, g, clock, sum + 2 * i);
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
        int16_t* o = out + 2 * done;
        for (size_t i = 0; i < 2 * n; ++i) o[i] = aud_limit(sum[i]);
        done += n;
    }
}
