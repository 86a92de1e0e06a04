// Starting and steering sound on the channels, from C++ and through the
// script functions.
#include <cmath>

#include "audio_support.h"
#include "talvo/core/script.h"

namespace {

// Channel positions are 32.32 fixed point: the frame index sits in the upper half and the fraction
// in the lower, so 0x80000000 is half a frame.
constexpr uint64_t frame(uint64_t index) { return index << 32; }

// The tests call the play functions, then read or overwrite the channel fields directly. They
// count on nothing mixing meanwhile: a position stays where the test puts it, and a fade stays
// open until the test closes it by hand.
class AudioPlayback : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        put_fixture("long.wav", "stereo16_44100.wav");   // 1000 frames at 44100 Hz
        put_fixture("short.wav", "stereo16_22050.wav");  // 500 frames at 22050 Hz
        aud_new_sfx("short.wav", "fx", 1.0);
        aud_new_music("long.wav", "m", 1.0);
        aud_new_music("short.wav", "s", 1.0);
    }
    static const Sound* fx() { return aud_find_sfx("fx"); }
    static const Sound* m() { return aud_find_music("m"); }
    static const Sound* s() { return aud_find_music("s"); }
};

// Idle channels are taken from 0 upward. With none left, the effect with the fewest frames to go
// is replaced: 10 on channels 5 and 9 against 400 elsewhere.
TEST_F(AudioPlayback, EffectsTakeIdleChannelsThenTheOneClosestToItsEnd) {
    for (int i = 0; i < kChannelCount; ++i) EXPECT_EQ(aud_play_sfx("fx", -1), i);
    for (int i = 0; i < kChannelCount; ++i) channel(i).pos = frame(100);
    channel(9).pos = frame(490);
    channel(5).pos = frame(490);
    EXPECT_EQ(aud_play_sfx("fx", -1), 5);  // 10 frames left on 5 and 9: the lower wins
    EXPECT_EQ(channel(5).pos, 0u);
}

TEST_F(AudioPlayback, MusicWithATrackIsNeverTaken) {
    for (int i = 0; i < kChannelCount; ++i) aud_play_music("m", static_cast<int8_t>(i), false, 0, -2, 0);
    // With music on every channel the two calls report the refusal differently: -1 for the effect,
    // 255 for the music.
    EXPECT_EQ(aud_play_sfx("fx", -1), -1);
    EXPECT_EQ(aud_play_music("m", -1, false, 0, -2, 0), 255);

    // Between tracks in a crossfade, a music channel can be taken.
    aud_play_sfx("fx", 12);
    // Channel 12 has one frame left and would be the natural choice among effects; channel 7 still
    // goes first, as it has no current track.
    channel(12).pos = frame(499);
    channel(7).sound = nullptr;
    channel(7).incoming = m();
    channel(7).fade_ms = 1000;
    EXPECT_EQ(aud_play_sfx("fx", -1), 7);
    EXPECT_EQ(channel(7).is_music, 0);
}

// Naming the channel overrides the protection of music. Volume 2.0 is capped at 128, pan 0.5 * 127
// = 63.5 is cut to 63, and speed 0.5 is half of 0x10000.
TEST_F(AudioPlayback, EffectOnAMusicChannelStopsTheMusic) {
    aud_play_music("m", 3, true, 0, -2, 0);
    EXPECT_EQ(aud_play_sfx_ex("fx", 3, 2.0, 0.5, 0.5), 3);
    EXPECT_EQ(channel(3).is_music, 0);
    EXPECT_EQ(channel(3).sound, fx());
    EXPECT_EQ(channel(3).volume, 128);
    EXPECT_EQ(channel(3).pan, 63);
    EXPECT_EQ(channel(3).speed, 0x8000u);
}

// A volume or speed of zero and a volume that is not a number are refused. The same mark is read
// twice, so the second list also shows that the earlier refusals logged nothing.
TEST_F(AudioPlayback, EffectsThatStartNothing) {
    const size_t mark = log_mark();
    EXPECT_EQ(aud_play_sfx("fx", 16), -1);
    EXPECT_EQ(aud_play_sfx_ex("nope", 1, 0, 0, 1), -1);  // refused before the lookup: no message
    EXPECT_EQ(aud_play_sfx_ex("fx", 1, 1, 0, 0), -1);
    EXPECT_EQ(aud_play_sfx_ex("fx", 1, NAN, 0, 1), -1);
    EXPECT_TRUE(log_since(mark).empty());
    EXPECT_EQ(aud_play_sfx("nope", 1), -1);
    EXPECT_EQ(log_since(mark), std::vector<std::string>{" !! Tried to play inexistant sfx 'nope'."});
    for (int i = 0; i < kChannelCount; ++i) EXPECT_EQ(channel(i).sound, nullptr);
}

TEST_F(AudioPlayback, MusicStartsFadesAndStops) {
    // A fade-in on an idle channel.
    EXPECT_EQ(aud_play_music("m", 2, true, 2.0, -2, 0), 2);
    const Channel& c = channel(2);
    EXPECT_EQ(c.is_music, 1);
    EXPECT_EQ(c.sound, nullptr);
    EXPECT_EQ(c.incoming, m());
    EXPECT_EQ(c.fade_ms, 2000u);
    EXPECT_EQ(c.loop, 1);
    EXPECT_EQ(c.volume, 128);

    // A crossfade keeps the current track and the channel's settings.
    channel(2).sound = m();
    // No mixer runs to finish the fade-in, so the test does it by hand. Volume 50 differs from the
    // 128 of a fresh start and shows whether the crossfade leaves it alone.
    channel(2).incoming = nullptr;
    channel(2).fade_ms = 0;
    channel(2).volume = 50;
    EXPECT_EQ(aud_play_music("s", 2, false, 1.5, -2, 0), 2);
    EXPECT_EQ(c.sound, m());
    EXPECT_EQ(c.incoming, s());
    EXPECT_EQ(c.fade_ms, 1500u);
    EXPECT_EQ(c.loop, 0);
    EXPECT_EQ(c.volume, 50);

    // An empty name fades out, or without a fade leaves the channel idle.
    EXPECT_EQ(aud_play_music("", 2, false, 1.0, -2, 0), 2);
    EXPECT_EQ(c.incoming, nullptr);
    EXPECT_EQ(c.sound, m());
    EXPECT_EQ(c.is_music, 1);
    EXPECT_EQ(aud_play_music("", 2, false, 0, -2, 0), 2);
    EXPECT_EQ(c.sound, nullptr);
    EXPECT_EQ(c.is_music, 0);
    EXPECT_EQ(aud_play_music("", -1, false, 0, -2, 0), 0);  // the lowest idle channel stays idle

    // Fades below half a millisecond, negative or not a number switch at once.
    for (const double fade : {0.0004, -1.0, double(NAN)}) {
        // 0.0004 s is 0.4 ms, which rounds to 0. Without a fade m becomes the current track
        // instead of the incoming one.
        aud_play_music("m", 4, false, fade, -2, 0);
        EXPECT_EQ(channel(4).fade_ms, 0u) << fade;
        EXPECT_EQ(channel(4).sound, m()) << fade;
    }
    aud_play_music("s", 4, false, 0.0625, -2, 0);
    EXPECT_EQ(channel(4).fade_ms, 63u);  // 62.5 ms, rounded half away from zero

    const size_t mark = log_mark();
    EXPECT_EQ(aud_play_music("nope", 1, false, 0, -2, 0), 255);
    EXPECT_EQ(aud_play_music("m", 16, false, 0, -2, 0), 255);
    // The unknown name is logged; the channel number out of range is refused without a message.
    EXPECT_EQ(log_since(mark), std::vector<std::string>{" !! Tried to play inexistant music 'nope'."});

    aud_play_sfx("fx", 9);
    aud_stop_music();
    for (int i = 0; i < kChannelCount; ++i) EXPECT_EQ(channel(i).is_music, 0) << i;
    EXPECT_EQ(channel(4).sound, nullptr);
    EXPECT_EQ(channel(9).sound, fx());
}

TEST_F(AudioPlayback, StartPositionFromSyncAndOffset) {
    aud_play_music("m", 2, true, 0, -2, 0);
    // This lies past the 1000 frames of m on purpose: a start from it has to wrap by the length of
    // the new track.
    channel(2).pos = frame(1234) + 0x80000000u;
    channel(6).pos = frame(777);  // idle, with the position it had
    channel(8).is_music = 1;      // crossfading: its incoming track counts
    channel(8).incoming = m();
    channel(8).in_pos = frame(42);
    channel(8).fade_ms = 500;
    struct Case {
        const char* track;
        int8_t sync;
        double offset;
        uint64_t pos;
    };
    // A channel number as sync copies that channel's position as a frame count, without converting
    // between sample rates; -1 keeps the channel's own position and -2 starts at zero. The offset
    // is in seconds at the new track's rate: 0.03125 * 44100 = 1378.125, and 1234.5 + 1378.125 =
    // 2612.625 wraps to 612.625, whose fraction is 0xA0000000.
    const Case cases[] = {
        {"s", 2, 0, frame(234) + 0x80000000u},                 // 1234.5 frames, wrapped into 500
        {"s", 8, 0, frame(42)},
        {"m", 2, 0.03125, frame(612) + 0xA0000000u},           // 1234.5 + 1378.125 frames, wrapped into 1000
        {"m", 11, 5.0, 0},                                     // nothing on 11: no offset either
        {"m", -1, 0, frame(777)},
        {"m", -2, 0.03125, frame(378) + 0x20000000u},          // 1378.125 frames
        {"m", -2, -3, 0},
        {"m", -2, INFINITY, 0},
        {"m", -2, NAN, 0},
        {"s", 100, 0, 0},
    };
    for (const Case& k : cases) {
        aud_play_music(k.track, 6, false, 0, k.sync, k.offset);
        EXPECT_EQ(channel(6).pos, k.pos) << k.track << " " << int(k.sync) << " " << k.offset;
        // Puts channel 6 back to a known position without music, so that the -1 case finds 777
        // whatever ran before it.
        channel(6).pos = frame(777);
        channel(6).is_music = 0;
    }
    // Any offset ends inside the track.
    aud_play_music("m", 6, false, 0, -2, 1e300);
    EXPECT_LT(channel(6).pos, frame(1000));
    // With a fade the new track's position is the incoming one's.
    aud_play_music("s", 6, false, 1.0, -2, 0.03125);
    EXPECT_EQ(channel(6).in_pos, frame(189) + 0x10000000u);  // 689.0625 frames at 22050 Hz, wrapped
}

TEST_F(AudioPlayback, QueuedMusic) {
    // No music playing: it starts now, without looping.
    EXPECT_EQ(aud_queue_music("m", -1, true), 0);
    EXPECT_EQ(channel(0).sound, m());
    EXPECT_EQ(channel(0).loop, 0);

    // It queues on the lowest music channel, not on an idle one.
    aud_stop_music();
    aud_play_music("m", 4, false, 0, -2, 0);
    EXPECT_EQ(aud_queue_music("s", -1, true), 4);
    EXPECT_EQ(channel(4).queued, s());
    // The loop flag belongs to the channel, not to the queued track, so it changes while m is
    // still the current one.
    EXPECT_EQ(channel(4).loop, 1);
    EXPECT_EQ(channel(4).sound, m());

    // On a channel that plays no music, it starts there.
    EXPECT_EQ(aud_queue_music("s", 3, false), 3);
    EXPECT_EQ(channel(3).sound, s());

    const size_t mark = log_mark();
    EXPECT_EQ(aud_queue_music("nope", 4, false), -1);
    EXPECT_EQ(aud_queue_music("m", 20, false), -1);
    EXPECT_EQ(aud_queue_music("m", 16, false), -1);
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{" !! Tried to play inexistant music 'nope'.",
                                                          " !! nxtmusic call failed: 20 is not a valid channel.",
                                                          " !! nxtmusic call failed: 16 is not a valid channel."}));
    // The failed calls leave the track queued earlier in place.
    EXPECT_EQ(channel(4).queued, s());
}

// Volume scales by 128, pan by 127 and speed by 0x10000, each clamped to its range; speed stops at
// 0xFFFF0000, which is 65535. Fractions are cut toward zero, so pan -0.5 gives -63, and NaN
// becomes 0 in all three.
TEST_F(AudioPlayback, ChannelSettersConvertAndSkipUnknownChannels) {
    struct Case {
        double value;
        uint8_t volume;
        int8_t pan;
        uint32_t speed;
    };
    const Case cases[] = {
        {0.5, 64, 63, 0x8000},    {1.0, 128, 127, 0x10000}, {-2, 0, -127, 0},   {2, 128, 127, 0x20000},
        {1e9, 128, 127, 0xFFFF0000u}, {NAN, 0, 0, 0},       {-0.5, 0, -63, 0},  {65535, 128, 127, 0xFFFF0000u},
    };
    for (const Case& k : cases) {
        const int32_t list[] = {0, 2, 99, -1};
        aud_set_channels_volume(list, k.value);
        aud_set_channels_pan(list, k.value);
        aud_set_channels_speed(list, k.value);
        aud_set_channel_volume(5, k.value);
        aud_set_channel_pan(5, k.value);
        aud_set_channel_speed(5, k.value);
        for (int i : {0, 2, 5}) {
            EXPECT_EQ(channel(i).volume, k.volume) << k.value;
            EXPECT_EQ(channel(i).pan, k.pan) << k.value;
            EXPECT_EQ(channel(i).speed, k.speed) << k.value;
        }
        // Channel 1 lies between two listed channels and has to keep its normal speed.
        EXPECT_EQ(channel(1).speed, 0x10000u);
    }
    aud_set_channel_volume(16, 0.5);
    // UINT32_MAX is what -1 becomes as an unsigned number; the range check has to catch it before
    // the channel table is indexed.
    aud_set_channel_volume(UINT32_MAX, 0.5);
}

// Progress is the position in seconds, frames divided by the sound's rate. It is not held to the
// length: frame 11025 is far past the 500 frames of fx and still gives 0.5.
TEST_F(AudioPlayback, ProgressWithoutADeviceIsThePosition) {
    aud_play_sfx("fx", 0);
    channel(0).pos = frame(11025);
    EXPECT_EQ(aud_channel_progress(0), 0.5);  // at 22050 Hz
    aud_play_music("m", 1, false, 1.0, -2, 0);
    channel(1).in_pos = frame(22050);
    EXPECT_EQ(aud_channel_progress(1), 0.5);  // the incoming track at 44100 Hz
    // The incoming track is still set, but without the music flag it does not count.
    channel(1).is_music = 0;
    EXPECT_EQ(aud_channel_progress(1), 0.0);
    EXPECT_EQ(aud_channel_progress(2), 0.0);
    EXPECT_EQ(aud_channel_progress(16), 0.0);
    EXPECT_EQ(aud_channel_progress(UINT32_MAX), 0.0);

    // A rate of 0 must not reach the division. The sound is local to this test, so the channel has
    // to let go of it before the test returns.
    TestSound no_rate(std::vector<int16_t>(4, 1), 128, 0x10000, 0);
    channel(3).sound = &no_rate.sound;
    EXPECT_EQ(aud_channel_progress(3), 0.0);
    channel(3).sound = nullptr;
}

// The script functions, in the engine's own script state.
class AudioScript : public AudioPlayback {
protected:
    // The script state opens after the audio set-up and closes before the audio is taken down.
    void SetUp() override {
        AudioPlayback::SetUp();
        scr_open();
    }
    void TearDown() override {
        scr_close();
        AudioPlayback::TearDown();
    }
    // The value of a script expression, as a number.
    double eval(const std::string& expression) {
        // The value travels through a global. If the expression raises an error, the assignment
        // does not happen and the previous value is read; nil reads as 0.
        scr_execute("__result = " + expression);
        lua_State* L = scr_state();
        lua_getglobal(L, "__result");
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    std::string eval_text(const std::string& expression) {
        scr_execute("__result = " + expression);
        lua_State* L = scr_state();
        lua_getglobal(L, "__result");
        // lua_isstring also accepts numbers, so a number comes back as its text. The copy is made
        // before the pop, after which Lua may free the string.
        const std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
        lua_pop(L, 1);
        return value;
    }
};

TEST_F(AudioScript, ChannelNumbersAndResults) {
    struct Case {
        const char* call;
        double result;
    };
    // A refused call reaches the script as 255. Channel numbers lose their fraction and are then
    // cut to signed 8 bits: 259 - 256 is 3, while 16 stays 16 and is refused.
    const Case cases[] = {
        {"sfx('fx')", 0},          {"sfx('fx', 5)", 5},          {"sfx('fx', nil)", 0},
        {"sfx('fx', 16)", 255},    {"sfx('fx', -0.5)", 0},       {"sfx('fx', 200)", 0},  // -56: any channel
        {"sfx('fx', 259)", 3},     {"sfx('fx', 0/0)", 0},        {"sfx('fx', 1, 0)", 255},
        {"sfx('fx', 1, 1, 0, 0)", 255}, {"sfx('fx', 1, 0/0)", 255}, {"sfx('fx', nil, 0.5)", 0},
        {"sfx('nope')", 255},      {"music('m')", 0},            {"music('m', 7, true, 1)", 7},
        {"music('nope')", 255},    {"music('m', 16)", 255},      {"music('m', 3, 1, 0, nil)", 3},
        {"#{music()}", 0}, {"nxtmusic('m')", 0},       {"nxtmusic('m', nil)", 0},
        {"nxtmusic('m', 20)", 255}, {"chnlprog(16)", 0},         {"chnlprog(-1)", 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(eval(k.call), k.result) << k.call;
        // Frees the channels for the next case; otherwise the second sfx('fx') would land on
        // channel 1 instead of 0.
        aud_stop_all();
    }
}

TEST_F(AudioScript, PlayArgumentsReachTheChannel) {
    eval("sfx('fx', 2, 0.5, -1, 2)");
    EXPECT_EQ(channel(2).volume, 64);
    EXPECT_EQ(channel(2).pan, -127);
    EXPECT_EQ(channel(2).speed, 0x20000u);

    eval("music('m', 4, true, 0.5, nil, 0.03125)");
    EXPECT_EQ(channel(4).incoming, m());
    EXPECT_EQ(channel(4).fade_ms, 500u);
    EXPECT_EQ(channel(4).loop, 1);
    EXPECT_EQ(channel(4).in_pos, frame(378) + 0x20000000u);
    // Queuing works during the fade-in, and the false given here replaces the loop flag that
    // music() set.
    EXPECT_EQ(eval("nxtmusic('s', 4, false)"), 4);
    EXPECT_EQ(channel(4).queued, s());
    EXPECT_EQ(channel(4).loop, 0);
}

TEST_F(AudioScript, ChnlfxSetsOneChannelOrAList) {
    eval("chnlfx({0, 1, 2}, 'speed', 0)");
    for (int i : {0, 1, 2}) EXPECT_EQ(channel(i).speed, 0u);
    EXPECT_EQ(channel(3).speed, 0x10000u);

    eval("chnlfx(3, 'pan', 0.5)");
    EXPECT_EQ(channel(3).pan, 63);
    eval("chnlfx(3.9, 'volume', 0.25)");
    EXPECT_EQ(channel(3).volume, 32);

    // Every entry of a long list is read.
    scr_execute("local t = {} for i = 1, 299 do t[i] = 99 end t[300] = 5 chnlfx(t, 'volume', 0.25)");
    // 99 is no channel, so the first 299 entries change nothing and the volume of 0.25 * 128 = 32
    // proves that entry 300 was reached.
    EXPECT_EQ(channel(5).volume, 32);

    const size_t mark = log_mark();
    // A wrong parameter name goes unreported when the list is empty, and a channel out of range is
    // skipped without a message. The same name with a real channel is an error.
    eval("chnlfx({}, 'bogus', 1)");
    eval("chnlfx(16, 'volume', 1)");
    EXPECT_TRUE(log_since(mark).empty());
    eval("chnlfx(1, 'bogus', 1)");
    const auto lines = log_since(mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ERR bogus is not a valid parameter for chnlfx.");
}

TEST_F(AudioScript, SoundTablesAndVolumes) {
    EXPECT_EQ(eval_text("newsfx('short.wav')"), "0");
    EXPECT_EQ(eval_text("newsfx('short.wav', 'x', 0.5)"), "x");
    EXPECT_EQ(aud_find_sfx("x")->volume, 64);
    EXPECT_EQ(eval_text("newmus('long.wav', 'y')"), "y");
    EXPECT_EQ(aud_find_music("y")->volume, 128);
    // A warning from the loader gives "", an error ends the script call.
    put_fixture("junk.wav", "junk.wav");
    EXPECT_EQ(eval_text("newsfx('junk.wav', 'j')"), "");
    const size_t mark = log_mark();
    // The error ends the chunk before the assignment, so __after stays nil and eval gives 0 for it
    // below.
    scr_execute("newsfx('none.wav', 'z') __after = 1");
    EXPECT_EQ(log_since(mark)[1], "ERR Could not find 'none.wav'.");
    EXPECT_EQ(aud_find_sfx("z"), nullptr);
    EXPECT_EQ(eval("__after"), 0);

    // Without a name these calls read or set the master volume; with one they set the volume of
    // that sound, so 0.25 becomes 32.
    EXPECT_EQ(eval("sfxvol()"), 1.0);
    eval("sfxvol(0.5)");
    EXPECT_EQ(eval("sfxvol()"), 0.5);
    eval("sfxvol(0.25, 'x')");
    EXPECT_EQ(aud_find_sfx("x")->volume, 32);
    eval("musvol(0.25)");
    EXPECT_EQ(eval("musvol()"), 0.25);
    eval("musvol(0, 'y')");
    EXPECT_EQ(aud_find_music("y")->volume, 0);

    EXPECT_EQ(eval("sfxlen('x')"), 500 / 22050.0);
    EXPECT_EQ(eval("muslen('y')"), 1000 / 44100.0);
    eval("delsfx('x')");
    eval("delmus('y')");
    EXPECT_EQ(aud_find_sfx("x"), nullptr);
    EXPECT_EQ(aud_find_music("y"), nullptr);
}

// The script lock does not count: one unlock ends two locks, and a further unlock changes nothing.
TEST_F(AudioScript, LockIsHeldOnceAndReleasedOnce) {
    eval("lockaudio()");
    eval("lockaudio()");
    EXPECT_TRUE(aud_script_lock_held());
    EXPECT_EQ(eval("sfx('fx', 1)"), 1);  // play calls work while it is held
    eval("unlockaudio()");
    EXPECT_FALSE(aud_script_lock_held());
    eval("unlockaudio()");
    EXPECT_FALSE(aud_script_lock_held());
}

}  // namespace
