// Starting and steering sound on the channels. Every change is one span under
// the device lock, the choice of channel included; lookups and messages stay
// outside it.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "talvo/audio/audio.h"
#include "talvo/audio/device.h"
#include "talvo/core/clock.h"
#include "talvo/core/log.h"
#include "talvo/core/maths.h"

namespace {

constexpr int kNothingStarted = 255;

bool is_idle(const Channel& c) { return !c.sound && !c.is_music; }

// Under the lock: the channel asked for, else the lowest idle one, else a
// music channel between tracks, else the effect closest to its end.
// An automatic choice that finds nothing sets `channel` to 16.
Channel* pick_channel(int8_t& channel) {
    Channel* channels = aud_channels();
    if (channel >= 0) return channel < kChannelCount ? &channels[channel] : nullptr;
    for (int i = 0; i < kChannelCount; ++i) {
        if (is_idle(channels[i])) {
            channel = static_cast<int8_t>(i);
            return &channels[i];
        }
    }
    int best = -1;
    uint32_t best_left = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        const Channel& c = channels[i];
        if (!c.sound) {
            best = i;
            break;
        }
        if (c.is_music) continue;
        const uint32_t left = c.sound->frames - static_cast<uint32_t>(c.pos >> 32);
        if (best < 0 || left < best_left) {
            best = i;
            best_left = left;
        }
    }
    if (best < 0) {
        channel = kChannelCount;
        return nullptr;
    }
    channel = static_cast<int8_t>(best);
    return &channels[best];
}

void start_sfx(Channel& c, const Sound* sound, uint8_t volume, int8_t pan, uint32_t speed) {
    c.is_music = 0;
    c.pos = 0;
    c.sound = sound;
    c.speed = speed;
    c.pan = pan;
    c.volume = volume;
}

const Sound* find_sfx_or_warn(const std::string& name) {
    const Sound* sound = aud_find_sfx(name);
    if (!sound) log_warn("Tried to play inexistant sfx '" + name + "'.");
    return sound;
}

const Sound* find_music_or_warn(const std::string& name) {
    const Sound* sound = aud_find_music(name);
    if (!sound) log_warn("Tried to play inexistant music '" + name + "'.");
    return sound;
}

int play_sfx(const std::string& name, int8_t channel, uint8_t volume, int8_t pan, uint32_t speed) {
    const Sound* sound = find_sfx_or_warn(name);
    if (!sound) return -1;
    AudioLock lock;
    Channel* c = pick_channel(channel);
    if (!c) return -1;
    start_sfx(*c, sound, volume, pan, speed);
    return channel;
}

// Where a new track starts: the offset in seconds, plus the position of the
// synchronised channel when asked, wrapped into the track.
uint64_t start_position(const Sound& track, const Channel& own, int8_t sync, double offset) {
    const uint64_t length = uint64_t{track.frames} << 32;
    uint64_t base = 0;
    if (sync == -1) {
        base = own.pos;
    } else if (sync >= 0 && sync < kChannelCount) {
        const Channel& other = aud_channels()[sync];
        if (other.fade_ms != 0 && other.incoming)
            base = other.in_pos;
        else if (other.sound)
            base = other.pos;
        else
            return 0;
    }
    uint64_t off = 0;
    double frames = offset * track.rate;
    if (offset > 0 && std::isfinite(frames)) {
        // Whole lengths of the track are dropped first, so that no offset
        // overflows the position; both steps are exact.
        if (frames >= track.frames) frames = std::fmod(frames, static_cast<double>(track.frames));
        const double whole = std::floor(frames);
        off = (uint64_t{conv_sat_u32(whole)} << 32) + conv_sat_u32((frames - whole) * 4294967296.0);
    }
    return static_cast<uint64_t>((static_cast<unsigned __int128>(off) + base) % length);
}

template <typename Value, Value Channel::*Field>
void set_channels(std::span<const int32_t> list, Value value) {
    AudioLock lock;
    Channel* channels = aud_channels();
    for (const int32_t c : list)
        if (c >= 0 && c < kChannelCount) channels[c].*Field = value;
}

template <typename Value, Value Channel::*Field>
void set_channel(uint32_t channel, Value value) {
    if (channel >= kChannelCount) return;
    const int32_t one = static_cast<int32_t>(channel);
    set_channels<Value, Field>({&one, 1}, value);
}

}  // namespace

int aud_play_sfx(const std::string& name, int8_t channel) { return play_sfx(name, channel, 128, 0, 0x10000); }

int aud_play_sfx_ex(const std::string& name, int8_t channel, double volume, double pan, double speed) {
    if (!(volume > 0) || !(speed > 0)) return -1;
    return play_sfx(name, channel, aud_volume_level(volume), aud_pan_level(pan), aud_speed_level(speed));
}

int aud_play_music(const std::string& name, int8_t channel, bool loop, double fade, int8_t sync, double offset) {
    const Sound* track = nullptr;
    if (!name.empty()) {
        track = find_music_or_warn(name);
        if (!track) return kNothingStarted;
    }
    const double fade_ms = math_round(fade * 1000);
    const uint32_t fade_length = fade_ms > 0 ? conv_sat_u32(fade_ms) : 0;

    AudioLock lock;
    Channel* picked = pick_channel(channel);
    if (!picked) return kNothingStarted;
    Channel& c = *picked;
    if (!c.is_music) {
        c.sound = nullptr;
        c.speed = 0x10000;
        c.pan = 0;
        c.volume = 128;
    }
    c.loop = loop;
    c.is_music = 1;
    c.queued = nullptr;
    c.fade_ms = fade_length;
    const uint64_t start = track && track->frames > 0 ? start_position(*track, c, sync, offset) : 0;
    if (c.fade_ms == 0) {
        c.sound = track;
        c.incoming = nullptr;
        c.pos = start;
        // Stopping without a fade leaves the channel free.
        if (!track) c.is_music = 0;
    } else {
        c.incoming = track;
        c.fade_start = SDL_GetTicks();
        c.in_pos = start;
    }
    return channel;
}

int aud_queue_music(const std::string& name, int8_t channel, bool loop) {
    if (channel >= kChannelCount) {
        log_warn("nxtmusic call failed: " + std::to_string(channel) + " is not a valid channel.");
        return -1;
    }
    const Sound* track = aud_find_music(name);
    bool queued = false;
    bool play_now = false;
    {
        // The channel is chosen and the track queued in one span: a music
        // channel found here cannot turn idle before the track is queued.
        AudioLock lock;
        Channel* channels = aud_channels();
        Channel* target = nullptr;
        if (channel < 0) {
            for (int i = 0; i < kChannelCount && !target; ++i)
                if (channels[i].is_music) {
                    target = &channels[i];
                    channel = static_cast<int8_t>(i);
                }
        } else if (channels[channel].is_music) {
            target = &channels[channel];
        }
        if (!target) {
            play_now = true;
        } else if (track) {
            target->queued = track;
            target->loop = loop;
            queued = true;
        }
    }
    if (play_now) return aud_play_music(name, channel < 0 ? -1 : channel, false, 0, -2, 0);
    if (!queued) {
        log_warn("Tried to play inexistant music '" + name + "'.");
        return -1;
    }
    return channel;
}

void aud_stop_music() {
    Channel* channels = aud_channels();
    for (int i = 0; i < kChannelCount; ++i) {
        AudioLock lock;
        Channel& c = channels[i];
        if (!c.is_music) continue;
        c.is_music = 0;
        c.sound = c.incoming = c.queued = nullptr;
    }
}

void aud_set_channel_volume(uint32_t channel, double value) {
    set_channel<uint8_t, &Channel::volume>(channel, aud_volume_level(value));
}
void aud_set_channel_pan(uint32_t channel, double value) {
    set_channel<int8_t, &Channel::pan>(channel, aud_pan_level(value));
}
void aud_set_channel_speed(uint32_t channel, double value) {
    set_channel<uint32_t, &Channel::speed>(channel, aud_speed_level(value));
}
void aud_set_channels_volume(std::span<const int32_t> channels, double value) {
    set_channels<uint8_t, &Channel::volume>(channels, aud_volume_level(value));
}
void aud_set_channels_pan(std::span<const int32_t> channels, double value) {
    set_channels<int8_t, &Channel::pan>(channels, aud_pan_level(value));
}
void aud_set_channels_speed(std::span<const int32_t> channels, double value) {
    set_channels<uint32_t, &Channel::speed>(channels, aud_speed_level(value));
}

double aud_channel_progress(uint32_t channel) {
    if (channel >= kChannelCount) return 0;
    AudioLock lock;
    const Channel& c = aud_channels()[channel];
    const Sound* s = nullptr;
    uint64_t pos = 0;
    if (c.sound) {
        s = c.sound;
        pos = c.pos;
    } else if (c.is_music && c.incoming) {
        s = c.incoming;
        pos = c.in_pos;
    }
    if (!s || s->rate == 0) return 0;
    // Between mixer calls the position moves on with the wall clock, but not
    // while nothing mixes (no device, or the script holds the lock), and never
    // backwards (the clock restarts at a reset).
    double since_mix = 0;
    if (aud_has_device() && !aud_script_lock_held()) since_mix = std::max(0.0, time_now() - aud_last_mix_time());
    return static_cast<double>(pos) / (s->rate * 4294967296.0) + since_mix * c.speed / 65536.0;
}
