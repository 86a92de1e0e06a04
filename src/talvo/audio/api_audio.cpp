// Script functions of audio: lockaudio, unlockaudio, newsfx, newmus, delsfx,
// delmus, sfxvol, musvol, sfxlen, muslen, sfx, music, nxtmusic, chnlfx, chnlprog.
#include <string>
#include <vector>

#include "talvo/audio/audio.h"
#include "talvo/core/log.h"
#include "talvo/core/script_api.h"

namespace {

// A channel of sfx, music and nxtmusic: truncated, then its low 8 bits read as
// a signed byte (200 is -56, 256 is 0); negative asks for any free channel.
int8_t arg_channel(lua_State* L, int index) {
    return static_cast<int8_t>(static_cast<uint8_t>(arg_u32_low(L, index)));
}

// An optional channel: absent or nil gives the fallback.
int8_t arg_channel_or(lua_State* L, int index, int8_t fallback) {
    // An absent argument is not nil to lua_isnil, so the count has to be tested as well. Without
    // it a missing channel would be read as a value instead of giving the fallback.
    return arg_count(L) >= index && !lua_isnil(L, index) ? arg_channel(L, index) : fallback;
}

// Channels go back to scripts as unsigned bytes: 255 when nothing started.
int push_channel(lua_State* L, int channel) {
    lua_pushinteger(L, static_cast<uint8_t>(channel));
    return 1;
}

// The lock outlives this call: it stays held until unlockaudio or aud_shutdown. It is not counted,
// so one unlockaudio undoes several lockaudio calls.
int api_lockaudio(lua_State*) {
    aud_lock();
    return 0;
}

int api_unlockaudio(lua_State*) {
    aud_unlock();
    return 0;
}

using NewSound = std::string (*)(const std::string&, const std::string&, double);

// Shared by newsfx and newmus, which differ only in the loader they pass. The script gets back the
// name the loader returns, which need not be the one it asked for. A missing third argument is
// passed on as 1.0.
int new_sound(lua_State* L, NewSound load) {
    const std::string path = scr_to_string(L, 1);
    const std::string name = arg_count(L) >= 2 ? scr_to_string(L, 2) : std::string();
    scr_push_text(L, load(path, name, arg_num_or(L, 3, 1.0)));
    return 1;
}

int api_newsfx(lua_State* L) { return new_sound(L, aud_new_sfx); }
int api_newmus(lua_State* L) { return new_sound(L, aud_new_music); }

int api_delsfx(lua_State* L) {
    aud_delete_sfx(scr_to_string(L, 1));
    return 0;
}

int api_delmus(lua_State* L) {
    aud_delete_music(scr_to_string(L, 1));
    return 0;
}

// sfxvol() and musvol(): read the master, set the master, or set one sound.
int volume(lua_State* L, double (*get_master)(), void (*set_master)(double), void (*set_sound)(double, const std::string&)) {
    const int n = arg_count(L);
    if (n == 0) {
        lua_pushnumber(L, get_master());
        return 1;
    }
    // With one argument the value goes to the master; with two or more the first is the volume and
    // the second the name of the sound. So sfxvol(0.5) sets the master and sfxvol(0.5, "hit") sets
    // only "hit".
    if (n == 1)
        set_master(arg_num(L, 1));
    else
        set_sound(arg_num(L, 1), scr_to_string(L, 2));
    return 0;
}

int api_sfxvol(lua_State* L) { return volume(L, aud_get_sfx_master, aud_set_sfx_master, aud_set_sfx_volume); }
int api_musvol(lua_State* L) { return volume(L, aud_get_music_master, aud_set_music_master, aud_set_music_volume); }

int api_sfxlen(lua_State* L) {
    lua_pushnumber(L, aud_sfx_length(scr_to_string(L, 1)));
    return 1;
}

int api_muslen(lua_State* L) {
    lua_pushnumber(L, aud_music_length(scr_to_string(L, 1)));
    return 1;
}

// Up to two arguments take the plain path; a third one switches to aud_play_sfx_ex, where a
// missing fourth counts as 0 and a missing fifth as 1.
int api_sfx(lua_State* L) {
    const int n = arg_count(L);
    const std::string name = scr_to_string(L, 1);
    const int8_t channel = arg_channel_or(L, 2, -1);
    if (n <= 2) return push_channel(L, aud_play_sfx(name, channel));
    return push_channel(L, aud_play_sfx_ex(name, channel, arg_num(L, 3), arg_num_or(L, 4, 0), arg_num_or(L, 5, 1)));
}

// Without arguments this stops the music and returns nothing to the script; otherwise it returns
// the channel.
int api_music(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0) {
        aud_stop_music();
        return 0;
    }
    const bool loop = n >= 3 && arg_bool(L, 3);
    // The two optional channels have different fallbacks: -1 for the one to play on, -2 for the
    // fifth argument, so leaving that one out differs from asking for any channel. A script that
    // passes 254 also gets -2, by the wrap in arg_channel.
    return push_channel(L, aud_play_music(scr_to_string(L, 1), arg_channel_or(L, 2, -1), loop, arg_num_or(L, 4, 0),
                                          arg_channel_or(L, 5, -2), arg_num_or(L, 6, 0)));
}

int api_nxtmusic(lua_State* L) {
    const int n = arg_count(L);
    const std::string name = scr_to_string(L, 1);
    if (n <= 1) return push_channel(L, aud_queue_music(name, -1, false));
    // Here a nil channel reads as 0, like any other non-number.
    return push_channel(L, aud_queue_music(name, arg_channel(L, 2), n >= 3 && arg_bool(L, 3)));
}

// Sets one parameter on a single channel or on a table of channels. The parameter name picks a
// pair of setters, and the type of the first argument decides which of the two is called.
int api_chnlfx(lua_State* L) {
    const bool many = lua_istable(L, 1);
    const size_t count = many ? lua_objlen(L, 1) : 1;
    // An empty table ends here, before the parameter name is looked at, so a wrong name is not
    // logged in that case.
    if (count == 0) return 0;
    const std::string parameter = scr_to_string(L, 2);
    void (*set_one)(uint32_t, double);
    void (*set_many)(std::span<const int32_t>, double);
    if (parameter == "volume") {
        set_one = aud_set_channel_volume;
        set_many = aud_set_channels_volume;
    } else if (parameter == "pan") {
        set_one = aud_set_channel_pan;
        set_many = aud_set_channels_pan;
    } else if (parameter == "speed") {
        set_one = aud_set_channel_speed;
        set_many = aud_set_channels_speed;
    } else {
        log_error(parameter + " is not a valid parameter for chnlfx.");
        return 0;
    }
    const double value = arg_num(L, 3);
    if (!many) {
        // Unlike arg_channel, this does not cut the number to 8 bits: -1 reaches the setter as
        // 4294967295.
        set_one(static_cast<uint32_t>(arg_trunc_i32(L, 1)), value);
        return 0;
    }
    // The whole list is gathered first and handed over in one call, so the Lua stack is no longer
    // needed when the setter runs.
    std::vector<int32_t> channels;
    channels.reserve(count);
    for (size_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, 1, static_cast<int>(i));
        // An entry that is neither a number nor a numeric string is read as 0. The pop below keeps
        // the stack level however long the table is.
        channels.push_back(conv_trunc_i32(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    set_many(channels, value);
    return 0;
}

int api_chnlprog(lua_State* L) {
    lua_pushnumber(L, aud_channel_progress(static_cast<uint32_t>(arg_trunc_i32(L, 1))));
    return 1;
}

// Pairs each script name with its function; a new function of this group needs an entry here to be
// handed out by api_functions_audio.
constexpr ApiFunction kFunctions[] = {
    {"newsfx", api_newsfx},       {"newmus", api_newmus},     {"delsfx", api_delsfx},
    {"delmus", api_delmus},       {"sfxvol", api_sfxvol},     {"musvol", api_musvol},
    {"sfxlen", api_sfxlen},       {"muslen", api_muslen},     {"sfx", api_sfx},
    {"music", api_music},         {"nxtmusic", api_nxtmusic}, {"lockaudio", api_lockaudio},
    {"unlockaudio", api_unlockaudio}, {"chnlfx", api_chnlfx}, {"chnlprog", api_chnlprog},
};

}  // namespace

ApiFunctions api_functions_audio() { return kFunctions; }
