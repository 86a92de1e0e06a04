#pragma once
// What the rest of the engine uses of audio: the device's start and stop, and
// stopping every channel.

void aud_init(double sfx_volume, double music_volume);
void aud_stop_all();
void aud_shutdown();
