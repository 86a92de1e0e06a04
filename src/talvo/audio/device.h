#pragma once
// Inside the audio unit: the channels the mixer reads, the device lock and the
// device's parameters.
#include <cmath>
#include <cstdint>

#include "talvo/audio/mixer.h"
#include "talvo/core/convert.h"

// Holds SDL's device lock for one span of main-thread changes, unless the
// script already holds it (lockaudio), so that no operation locks twice.
class AudioLock {
public:
    AudioLock();
    ~AudioLock();
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

private:
    uint32_t locked_device_;
};

// The 16 channels; read and written on the main thread only under AudioLock.
Channel* aud_channels();

int32_t aud_device_rate();
uint16_t aud_device_format();
bool aud_has_device();
bool aud_script_lock_held();
// Empties both sound tables without releasing samples (start-up: they are empty).
void aud_forget_sounds();
// Drops every channel's reference to the sound, under the lock.
void aud_detach_sound(const Sound* sound);

// time_now() at the start of the latest mixer call (read under AudioLock).
double aud_last_mix_time();

// Levels from script numbers; NaN counts as 0.
inline uint8_t aud_volume_level(double v) {
    if (!(v > 0)) return 0;
    if (v > 1) return 128;
    return static_cast<uint8_t>(conv_sat_u32(std::floor(v * 128)));
}
inline int8_t aud_pan_level(double v) {
    if (v <= -1) return -127;
    if (v > 1) return 127;
    return static_cast<int8_t>(conv_trunc_i32_or0(v * 127));
}
inline uint32_t aud_speed_level(double v) {
    if (!(v > 0)) return 0;
    if (v > 65535) return 0xFFFF0000u;
    return conv_sat_u32(std::floor(v * 65536));
}
