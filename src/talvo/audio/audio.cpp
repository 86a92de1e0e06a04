/*
 * Opens the SDL output device, feeds it from a mixer callback on SDL's audio thread, and keeps the
 * device record and channel array that both sides share. aud_init opens the device paused, fills
 * that state and only then starts playback; aud_shutdown closes the device before it frees the
 * sounds. Code outside the mixer changes shared state under AudioLock, for one scope, or under
 * aud_lock, which stays held across calls. When no device opens, the id stays 0 and the rest
 * carries on without sound.
 */
#include "talvo/audio/audio.h"

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "talvo/audio/device.h"
#include "talvo/core/clock.h"
#include "talvo/core/log.h"

namespace {

// An id of 0 means there is no device. The opened flag is separate: it is also true after a start
// without a device, so that aud_shutdown still frees the sounds.
struct AudioDevice {
    SDL_AudioDeviceID id = 0;
    bool opened = false;
    int32_t rate = 44100;
    uint16_t format = AUDIO_S16LSB;
    uint8_t silence = 0;
    bool script_lock_held = false;
    double last_mix_time = 0;  // written by the mixer
    uint8_t sfx_master = 128;
    uint8_t music_master = 128;
} device;

// Read by the mixer while the device runs, so changes need the lock, except during aud_init, when
// the device is still paused.
Channel channels[kChannelCount];

// SDL's audio thread: never logs, never calls Lua, never allocates.
void aud_mix(void*, Uint8* stream, int length) {
    std::memset(stream, 0, static_cast<size_t>(length));
    device.last_mix_time = time_now();
    const MixLevels levels{device.sfx_master, device.music_master, device.silence};
    // A frame is two 16-bit samples, 4 bytes, so a buffer of 8192 bytes holds 2048 frames. This
    // relies on the opens allowing SDL to change only the frequency, never the format or the
    // channel count.
    aud_mix_frames(channels, levels, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4, SDL_GetTicks);
}

// SDL allocates the device name, so it has to go back through SDL_free and not delete.
struct SdlFree {
    void operator()(char* p) const { SDL_free(p); }
};

std::string sdl_error() { return SDL_GetError(); }

// Drivers that write to a file or nowhere: used only when the user names them.
bool is_stand_in_driver(std::string_view name) { return name == "disk" || name == "dummy"; }

SDL_AudioDeviceID open_device(const char* name, const SDL_AudioSpec& wanted, SDL_AudioSpec& obtained, int changes) {
    return SDL_OpenAudioDevice(name, 0, &wanted, &obtained, changes);
}

// The default device, then the default by name, then every other driver.
SDL_AudioDeviceID open_with_fallbacks(const SDL_AudioSpec& wanted, SDL_AudioSpec& obtained) {
    const int count = SDL_GetNumAudioDevices(0);
    char* found = nullptr;
    SDL_AudioSpec default_spec;
    if (SDL_GetDefaultAudioInfo(&found, &default_spec, 0) != 0) found = nullptr;
    const std::unique_ptr<char, SdlFree> name(found);
    if (name)
        log_info(std::string("Default audio device found to be: ") + name.get() + " out of " + std::to_string(count) +
                 " devices.");
    else
        log_info("Could not determine the default audio device. " + std::to_string(count) + " devices are available.");

    // The first try allows no changes, so SDL converts if the hardware runs at another rate. The
    // later tries accept another frequency, and obtained.freq may then be 48000, for example,
    // instead of 44100.
    SDL_AudioDeviceID id = open_device(nullptr, wanted, obtained, 0);
    if (id != 0) return id;
    log_warn("Could not open default device implicitly: " + sdl_error());
    id = open_device(name.get(), wanted, obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id != 0) return id;
    log_warn("Could not open default device explicitly either: " + sdl_error());

    if (SDL_GetCurrentAudioDriver()) log_warn("Failed to open device with default driver: " + sdl_error());
    const int drivers = SDL_GetNumAudioDrivers();
    for (int i = 1; i < drivers; ++i) {
        const char* driver = SDL_GetAudioDriver(i);
        if (!driver || is_stand_in_driver(driver)) continue;
        // The name is a copy owned here, so it outlives the driver being shut down. If the new
        // driver fails to start, both opens below fail too and the loop moves on.
        SDL_AudioQuit();
        SDL_AudioInit(driver);
        id = open_device(nullptr, wanted, obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id == 0) id = open_device(name.get(), wanted, obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id != 0) {
            log_info(std::string(driver) + " worked!");
            return id;
        }
        log_info(std::string(driver) + " does not work either: " + sdl_error());
    }
    log_error(
        "Could not open audio device with any driver. Will keep on running as if everything was ok but no sound "
        "will play.");
    return 0;
}

void report_device(const SDL_AudioSpec& obtained) {
    log_info("Successfully opened audio device");
    const char* driver = SDL_GetCurrentAudioDriver();
    log_info(driver ? std::string("Driver: ") + driver : std::string("Could not get driver name."));
    log_info("Frequency: " + std::to_string(obtained.freq));
    log_info("Format: " + log_format_hex(obtained.format, true, true));
    log_info("Channels: " + std::to_string(obtained.channels));
    log_info("Samples: " + std::to_string(obtained.samples));
}

}  // namespace

// Takes the device lock unless the script already holds it or there is no device. The id is
// remembered so that the destructor releases exactly what was taken here, and nothing if nothing
// was.
AudioLock::AudioLock() : locked_device_(0) {
    if (device.script_lock_held || device.id == 0) return;
    SDL_LockAudioDevice(device.id);
    locked_device_ = device.id;
}

AudioLock::~AudioLock() {
    if (locked_device_ != 0) SDL_UnlockAudioDevice(locked_device_);
}

Channel* aud_channels() { return channels; }
int32_t aud_device_rate() { return device.rate; }
uint16_t aud_device_format() { return device.format; }
bool aud_has_device() { return device.id != 0; }
bool aud_script_lock_held() { return device.script_lock_held; }
double aud_last_mix_time() { return device.last_mix_time; }

void aud_init(double sfx_master, double music_master) {
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 2048;
    wanted.callback = aud_mix;
    wanted.userdata = nullptr;
    SDL_AudioSpec obtained = wanted;
    device.id = open_with_fallbacks(wanted, obtained);
    // Without a device the wanted values stand in, so aud_device_rate and aud_device_format still
    // give 44100 and signed 16-bit.
    if (device.id == 0) obtained = wanted;
    device.rate = obtained.freq;
    device.format = obtained.format;
    device.silence = device.id != 0 ? obtained.silence : 0;
    device.last_mix_time = time_now();
    // Everything the mixer reads is set before the device starts.
    aud_init_state(sfx_master, music_master);
    if (device.id != 0) {
        // SDL opens devices paused; 0 lifts the pause, and from here on the mixer may run at any
        // time.
        SDL_PauseAudioDevice(device.id, 0);
        report_device(obtained);
    }
    log_info("Audio system initialized.");
}

// Takes no lock, so the mixer must not be running. It touches no SDL device, which lets the state
// be set up without one.
void aud_init_state(double sfx_master, double music_master) {
    aud_forget_sounds();
    for (Channel& c : channels) {
        c.sound = nullptr;
        c.is_music = 0;
        c.speed = 0x10000;
        c.fade_ms = 0;
        c.incoming = nullptr;
        c.queued = nullptr;
    }
    device.opened = true;
    device.sfx_master = aud_volume_level(sfx_master);
    device.music_master = aud_volume_level(music_master);
}

void aud_shutdown() {
    if (!device.opened) return;
    // Closing waits for the audio thread, which a held lock would keep waiting.
    aud_unlock();
    if (device.id != 0) SDL_CloseAudioDevice(device.id);
    device.id = 0;
    // Comes after the close because the mixer reaches sounds through the channels; freeing them
    // earlier could leave it reading freed memory.
    aud_free_all();
    aud_release_decoders();
    device.opened = false;
    log_info("Audio system shut down.");
}

// Only detaches the sounds from their channels under the lock; none is freed.
void aud_stop_all() {
    AudioLock lock;
    for (Channel& c : channels) {
        c.sound = nullptr;
        c.is_music = 0;
    }
}

void aud_set_sfx_master(double value) {
    AudioLock lock;
    device.sfx_master = aud_volume_level(value);
}

void aud_set_music_master(double value) {
    AudioLock lock;
    device.music_master = aud_volume_level(value);
}

// The level is kept as a whole number of 128ths, so a value read back may differ slightly from the
// one set: 64 gives 0.5 and 128 gives 1.0.
double aud_get_sfx_master() { return device.sfx_master / 128.0; }
double aud_get_music_master() { return device.music_master / 128.0; }

// Repeated calls do nothing, so the SDL lock is taken once and a single aud_unlock frees it. The
// flag is set even without a device, and while it is set AudioLock does not lock again.
void aud_lock() {
    if (device.script_lock_held) return;
    if (device.id != 0) SDL_LockAudioDevice(device.id);
    device.script_lock_held = true;
}

void aud_unlock() {
    if (!device.script_lock_held) return;
    if (device.id != 0) SDL_UnlockAudioDevice(device.id);
    device.script_lock_held = false;
}
