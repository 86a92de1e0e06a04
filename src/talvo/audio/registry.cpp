// The sound tables: effects and music loaded under names, reloaded only when
// their file changed, and detached from the channels before being released.
#include <string>

#include "talvo/audio/audio.h"
#include "talvo/audio/device.h"
#include "talvo/audio/sound.h"
#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/files/file.h"

namespace {

// The entry owns the sample memory. Copies of `sound` share its pointer, so the samples are
// released through the entry alone.
struct SoundEntry {
    std::string path;  // the file the sound came from
    Sound sound;
};

// Entries keep their address while others come and go (channels point at
// their sounds) and are walked in insertion order.
struct SoundTable {
    const char* kind;   // "sfx" or "music", as messages name it
    const char* title;  // "Sfx" or "Music"
    // Whether silent frames at the end are cut after decoding; a cut effect frees its channel
    // sooner and reports a shorter length.
    bool trim_silence;
    OrderedMap<SoundEntry> entries;

    SoundEntry* find(const std::string& name) { return entries.find(name); }
    // The first of "0", "1", "2" ... that names no entry.
    std::string free_name() const {
        // Gaps left by deleted sounds are filled first: with "0" and "2" taken, the result is "1".
        for (size_t n = 0;; ++n) {
            std::string name = std::to_string(n);
            if (!entries.contains(name)) return name;
        }
    }
};

SoundTable sfx_table{"sfx", "Sfx", true, {}};
SoundTable music_table{"music", "Music", false, {}};

// Lowers the frame count past trailing silent frames, keeping at least one.
void trim_trailing_silence(Sound& s) {
    while (s.frames > 1 && s.samples[2 * (s.frames - 1)] == 0 && s.samples[2 * (s.frames - 1) + 1] == 0) --s.frames;
}

// Loads or reuses a sound and returns the name it is stored under, or "" when decoding fails.
// `name` is taken by value because an empty one is replaced by a generated name.
std::string new_sound(SoundTable& table, const std::string& path, std::string name, double volume) {
    Sound fresh;
    bool decode = true;
    if (name.empty()) {
        name = table.free_name();
    } else {
        // Asked on every call so that the remembered time stays current.
        const bool changed = file_changed(path, name);
        if (SoundEntry* entry = table.find(name)) {
            if (!changed && entry->path == path) {
                log_info("Using previously loaded '" + name + "' " + table.kind + ", no change detected on '" + path +
                         "' file.");
                // The copy keeps the sample pointer, so channels playing this sound carry on and
                // only its volume changes below. An entry without samples has nothing to reuse and
                // is decoded again.
                fresh = entry->sound;
                decode = fresh.samples == nullptr;
            } else {
                // Detaching comes first: the audio thread reads samples through the channels'
                // pointers, and after this call none of them leads to the memory being released.
                aud_detach_sound(&entry->sound);
                aud_free_sound(entry->sound);
                log_info("Replacing previous '" + name + "' " + table.kind + ".");
            }
        }
    }
    if (decode) {
        if (!aud_load_sound(fresh, path)) return "";
        if (table.trim_silence) trim_trailing_silence(fresh);
    }
    // A volume of 0.5 becomes 64; anything above 1 becomes 128, and negative or NaN becomes 0.
    fresh.volume = aud_volume_level(volume);
    if (SoundEntry* entry = table.find(name)) {
        // Overwritten in place, so pointers to the sound stay valid. A reused sound may be
        // playing, hence the lock; a new entry below needs none, as no channel can point at it
        // yet.
        AudioLock lock;
        entry->sound = fresh;
        entry->path = path;
    } else {
        table.entries.set(name, SoundEntry{path, fresh});
    }
    log_info(std::string("Loaded ") + table.kind + " '" + name + "' from file '" + path + "'");
    return name;
}

void delete_sound(SoundTable& table, const std::string& name) {
    SoundEntry* entry = table.find(name);
    if (!entry) {
        log_warn(std::string("Tried to unload inexistant ") + table.kind + " '" + name + "'.");
        return;
    }
    // Detach, release, erase, in this order: erasing destroys the Sound that channels would
    // otherwise still point at.
    aud_detach_sound(&entry->sound);
    aud_free_sound(entry->sound);
    table.entries.erase(name);
}

// An unknown name is ignored without a message. The mixer reads the volume through the channel's
// pointer, so sounds already playing change too.
void set_sound_volume(SoundTable& table, double volume, const std::string& name) {
    SoundEntry* entry = table.find(name);
    if (!entry) return;
    const uint8_t level = aud_volume_level(volume);
    AudioLock lock;
    entry->sound.volume = level;
}

// Length in seconds at normal speed, whatever speed a channel plays it at: 66150 frames at a rate
// of 44100 give 1.5. Unknown names log a warning and give 0, as do sounds without frames or rate.
double sound_length(SoundTable& table, const std::string& name) {
    const SoundEntry* entry = table.find(name);
    if (!entry) {
        log_warn(std::string(table.title) + " '" + name + "' doesn't exist.");
        return 0;
    }
    const Sound& s = entry->sound;
    if (s.frames == 0 || s.rate == 0) return 0;
    return static_cast<double>(s.frames) / s.rate;
}

// Null for an unknown name, without a message, so callers do their own warning. The pointer holds
// until the entry is erased.
const Sound* find_sound(SoundTable& table, const std::string& name) {
    const SoundEntry* entry = table.find(name);
    return entry ? &entry->sound : nullptr;
}

}  // namespace

void aud_detach_sound(const Sound* sound) {
    AudioLock lock;
    Channel* channels = aud_channels();
    for (int i = 0; i < kChannelCount; ++i) {
        Channel& c = channels[i];
        if (c.sound == sound) c.sound = nullptr;
        if (c.incoming == sound) c.incoming = nullptr;
        if (c.queued == sound) c.queued = nullptr;
        // A crossfade that loses one side goes on with the other, fading from or to silence. With
        // both gone, the channel is made idle so that pick_channel can hand it out again.
        if (!c.sound && !c.incoming) {
            c.is_music = 0;
            c.fade_ms = 0;
        }
    }
}

void aud_forget_sounds() {
    sfx_table.entries.clear();
    music_table.entries.clear();
}

std::string aud_new_sfx(const std::string& path, const std::string& name, double volume) {
    return new_sound(sfx_table, path, name, volume);
}
std::string aud_new_music(const std::string& path, const std::string& name, double volume) {
    return new_sound(music_table, path, name, volume);
}
void aud_delete_sfx(const std::string& name) { delete_sound(sfx_table, name); }
void aud_delete_music(const std::string& name) { delete_sound(music_table, name); }
void aud_set_sfx_volume(double volume, const std::string& name) { set_sound_volume(sfx_table, volume, name); }
void aud_set_music_volume(double volume, const std::string& name) { set_sound_volume(music_table, volume, name); }
double aud_sfx_length(const std::string& name) { return sound_length(sfx_table, name); }
double aud_music_length(const std::string& name) { return sound_length(music_table, name); }
const Sound* aud_find_sfx(const std::string& name) { return find_sound(sfx_table, name); }
const Sound* aud_find_music(const std::string& name) { return find_sound(music_table, name); }

void aud_free_all() {
    {
        // Every channel lets go of every sound before any is released.
        AudioLock lock;
        Channel* channels = aud_channels();
        for (int i = 0; i < kChannelCount; ++i) {
            Channel& c = channels[i];
            c.sound = c.incoming = c.queued = nullptr;
            c.is_music = 0;
        }
    }
    // No lock is needed here, since no channel refers to a sound any more. Samples go before the
    // entries, because clearing a table would lose the pointers to them.
    for (SoundTable* table : {&sfx_table, &music_table}) {
        for (auto& [name, entry] : table->entries) aud_free_sound(entry.sound);
        table->entries.clear();
    }
}
