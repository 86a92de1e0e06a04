#pragma once
// A sound decoded whole: interleaved stereo 16-bit frames and the step at which
// the mixer walks through them on this device. WAV goes through SDL, Ogg Vorbis
// through libvorbis on pages read here, MP3 through libmpg123.
#include <cstdint>
#include <string>
#include <string_view>

struct Sound {
    int16_t* samples = nullptr;  // left, right, left, right ...
    uint32_t frames = 0;
    uint8_t volume = 0;           // 0..128, 128 is unity
    uint32_t frame_step = 0x10000;  // 16.16 source frames per output frame at speed 1
    uint32_t rate = 0;              // frames per second of the stored frames
    uint8_t sdl_owned = 0;          // released with SDL_FreeWAV, else with free
};

// The step that plays a sound of that rate at its own pitch on the device.
uint32_t aud_frame_step(uint32_t rate, int32_t device_rate);

// Chooses the loader by the path's exact ending: ".ogg", ".mp3", else WAV.
// On failure `out` holds no samples.
bool aud_load_sound(Sound& out, const std::string& path);
bool aud_load_wav(const std::string& path, Sound& out);
bool aud_load_wav_file(const std::string& resolved_path, Sound& out);
bool aud_load_mp3(const std::string& path, Sound& out);
bool aud_load_mp3_file(const std::string& resolved_path, Sound& out);
bool aud_load_ogg(const std::string& path, Sound& out);

// The decoders behind the loaders, on bytes already read; `path` only names
// the sound in messages.
bool aud_decode_wav(std::string_view bytes, const std::string& path, Sound& out);
bool aud_decode_mp3(std::string_view bytes, Sound& out);
bool aud_decode_ogg(std::string_view bytes, const std::string& path, Sound& out);

void aud_free_sound(Sound& sound);
// Releases the MP3 decoder kept between loads.
void aud_release_decoders();
