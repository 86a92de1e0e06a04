#pragma once
// The audio unit: one SDL device fed by the mixer on SDL's audio thread, the
// named sound tables, and playback on 16 channels. Every function here runs on
// the main thread.
#include <cstdint>
#include <span>
#include <string>

struct Sound;

// Life cycle, driven by the core: start-up, every reset and script stop, exit.
void aud_init(double sfx_master, double music_master);
void aud_stop_all();
void aud_shutdown();
// The part of start-up that needs no device: empties the tables, resets the
// channels and sets the masters. aud_init calls it; tests run the unit on it alone.
void aud_init_state(double sfx_master, double music_master);

// Master volumes (0..1; 1 is unity).
void aud_set_sfx_master(double value);
void aud_set_music_master(double value);
double aud_get_sfx_master();
double aud_get_music_master();

// The script's hold on the device lock: mixing pauses while it is held.
void aud_lock();
void aud_unlock();

// Sound tables: effects and music, by name.
std::string aud_new_sfx(const std::string& path, const std::string& name, double volume);
std::string aud_new_music(const std::string& path, const std::string& name, double volume);
void aud_delete_sfx(const std::string& name);
void aud_delete_music(const std::string& name);
void aud_set_sfx_volume(double volume, const std::string& name);
void aud_set_music_volume(double volume, const std::string& name);
double aud_sfx_length(const std::string& name);
double aud_music_length(const std::string& name);
const Sound* aud_find_sfx(const std::string& name);
const Sound* aud_find_music(const std::string& name);
// Stops every channel, frees every sound and empties both tables.
void aud_free_all();

// Playback. Channels are 0..15; a negative channel asks for a free one.
// Effects return the channel or -1; music returns the channel or 255.
int aud_play_sfx(const std::string& name, int8_t channel);
int aud_play_sfx_ex(const std::string& name, int8_t channel, double volume, double pan, double speed);
int aud_play_music(const std::string& name, int8_t channel, bool loop, double fade, int8_t sync, double offset);
int aud_queue_music(const std::string& name, int8_t channel, bool loop);
void aud_stop_music();
void aud_set_channel_volume(uint32_t channel, double value);
void aud_set_channel_pan(uint32_t channel, double value);
void aud_set_channel_speed(uint32_t channel, double value);
void aud_set_channels_volume(std::span<const int32_t> channels, double value);
void aud_set_channels_pan(std::span<const int32_t> channels, double value);
void aud_set_channels_speed(std::span<const int32_t> channels, double value);
// Seconds played on the channel, 0 when it plays nothing.
double aud_channel_progress(uint32_t channel);
