// The sound tables: names, reloading, replacing, deleting, volumes, lengths.
#include "audio_support.h"

namespace {

using AudioRegistry = AudioTest;

// With both "0" and "1" taken, deleting "0" makes that number available again. The next unnamed
// effect gets "0", so the number is neither a running count nor the size of the table.
TEST_F(AudioRegistry, SoundsWithoutNameAreNumberedPerTable) {
    put_fixture("a.wav", "stereo16_22050.wav");
    EXPECT_EQ(aud_new_sfx("a.wav", "", 1.0), "0");
    EXPECT_EQ(aud_new_sfx("a.wav", "", 1.0), "1");
    // Music counts in its own table, so its first unnamed track is "0" even though effects already
    // use that name.
    EXPECT_EQ(aud_new_music("a.wav", "", 1.0), "0");
    EXPECT_NE(aud_find_sfx("0")->samples, aud_find_sfx("1")->samples);  // each decoded anew
    aud_delete_sfx("0");
    EXPECT_EQ(aud_new_sfx("a.wav", "", 1.0), "0");
}

TEST_F(AudioRegistry, UnchangedFileIsReusedWithTheNewVolume) {
    put_fixture("sfx/boom.wav", "stereo16_22050.wav");
    // Taking the mark first leaves out what was logged earlier, so the list below must match the
    // lines of this one call exactly.
    size_t mark = log_mark();
    EXPECT_EQ(aud_new_sfx("sfx/boom.wav", "boom", 1.0), "boom");
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{"  . Loading sfx/boom.wav",
                                                          "  . Loaded sfx 'boom' from file 'sfx/boom.wav'"}));
    // The address is kept to show later that the second load decoded nothing: a fresh decode would
    // have to put its samples in a new buffer while this one is still held.
    const int16_t* samples = aud_find_sfx("boom")->samples;
    EXPECT_EQ(aud_find_sfx("boom")->volume, 128);

    mark = log_mark();
    EXPECT_EQ(aud_new_sfx("sfx/boom.wav", "boom", 0.5), "boom");
    EXPECT_EQ(log_since(mark),
              (std::vector<std::string>{
                  "  . Using previously loaded 'boom' sfx, no change detected on 'sfx/boom.wav' file.",
                  "  . Loaded sfx 'boom' from file 'sfx/boom.wav'"}));
    EXPECT_EQ(aud_find_sfx("boom")->samples, samples);
    // Reuse skips the decoding but still applies the volume: 0.5 of the full level 128 is 64.
    EXPECT_EQ(aud_find_sfx("boom")->volume, 64);

    mark = log_mark();
    aud_new_music("sfx/boom.wav", "boom", 1.0);
    aud_new_music("sfx/boom.wav", "boom", 1.0);
    // The first music load logs two lines, loading and loaded, so index 2 is the first line of the
    // second load. The effect of the same name and file plays no part in it.
    EXPECT_EQ(log_since(mark)[2],
              "  . Using previously loaded 'boom' music, no change detected on 'sfx/boom.wav' file.");
}

TEST_F(AudioRegistry, ChangedFileReplacesTheSoundAndStopsItsChannel) {
    put_fixture("sfx/boom.wav", "stereo16_22050.wav");
    aud_new_sfx("sfx/boom.wav", "boom", 1.0);
    const Sound* entry = aud_find_sfx("boom");
    ASSERT_EQ(aud_play_sfx("boom", 4), 4);
    put_fixture("sfx/boom.wav", "stereo16_48000.wav");
    // Two writes in quick succession could carry the same modification time, so the time is set
    // explicitly to make the change visible.
    set_time("sfx/boom.wav", 100);

    const size_t mark = log_mark();
    EXPECT_EQ(aud_new_sfx("sfx/boom.wav", "boom", 1.0), "boom");
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{"  . Replacing previous 'boom' sfx.", "  . Loading sfx/boom.wav",
                                                          "  . Loaded sfx 'boom' from file 'sfx/boom.wav'"}));
    // The channel was playing samples that the reload replaces, so it must have let go of the
    // sound by the time the call returns.
    EXPECT_EQ(channel(4).sound, nullptr);
    EXPECT_EQ(aud_find_sfx("boom"), entry);  // the entry stays where it was
    // The pointer was taken before the reload and reads the new rate, which shows that the entry
    // was refilled in place.
    EXPECT_EQ(entry->rate, 48000u);
}

TEST_F(AudioRegistry, NameReloadedFromAnotherFileNeverKeepsTheOldSound) {
    put_fixture("a.wav", "stereo16_22050.wav");
    put_fixture("b.wav", "stereo16_48000.wav");
    aud_new_music("a.wav", "theme", 1.0);
    size_t mark = log_mark();
    aud_new_music("b.wav", "theme", 1.0);
    EXPECT_EQ(log_since(mark)[0], "  . Replacing previous 'theme' music.");
    EXPECT_EQ(aud_find_music("theme")->rate, 48000u);

    // a.wav itself did not change since it was first loaded under this name.
    mark = log_mark();
    // Comparing only the time of a.wav would call it unchanged and keep the sound of b.wav. The
    // rate tells the two apart: 22050 for a.wav, 48000 for b.wav.
    aud_new_music("a.wav", "theme", 1.0);
    EXPECT_EQ(log_since(mark)[0], "  . Replacing previous 'theme' music.");
    EXPECT_EQ(aud_find_music("theme")->rate, 22050u);
}

TEST_F(AudioRegistry, FailedReloadLeavesAnEmptyEntryUntilALoadSucceeds) {
    put_fixture("sfx/boom.wav", "stereo16_22050.wav");
    aud_new_sfx("sfx/boom.wav", "boom", 1.0);
    put_fixture("sfx/boom.wav", "junk.wav");
    set_time("sfx/boom.wav", 100);
    // The failed load returns an empty name, but the entry that existed before stays in the table
    // without its old samples.
    EXPECT_EQ(aud_new_sfx("sfx/boom.wav", "boom", 1.0), "");
    const Sound* entry = aud_find_sfx("boom");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->frames, 0u);
    EXPECT_EQ(entry->samples, nullptr);
    EXPECT_EQ(aud_sfx_length("boom"), 0.0);
    EXPECT_EQ(aud_play_sfx("boom", -1), 0);  // found, and plays nothing audible

    // Unchanged since, as far as its time tells, but the entry has no samples: it decodes.
    put_fixture("sfx/boom.wav", "stereo16_22050.wav");
    // The time equals the one the failed load saw, so only the missing samples can make this call
    // decode again.
    set_time("sfx/boom.wav", 100);
    const size_t mark = log_mark();
    aud_new_sfx("sfx/boom.wav", "boom", 1.0);
    EXPECT_EQ(log_since(mark)[0],
              "  . Using previously loaded 'boom' sfx, no change detected on 'sfx/boom.wav' file.");
    // The log speaks of a previously loaded sound, yet the 500 frames show that the file was
    // decoded this time.
    EXPECT_EQ(aud_find_sfx("boom")->frames, 500u);

    // A new name whose load fails is not added.
    EXPECT_EQ(aud_new_sfx("missing.wav", "gone", 1.0), "");
    EXPECT_EQ(aud_find_sfx("gone"), nullptr);
}

TEST_F(AudioRegistry, EffectsLoseTrailingSilenceAndMusicKeepsIt) {
    put_fixture("a.wav", "stereo16_44100.wav");  // 1000 frames, the last 300 silent
    aud_new_sfx("a.wav", "a", 1.0);
    aud_new_music("a.wav", "a", 1.0);
    // 1000 frames less the 300 silent ones at the end leave 700 for the effect, and the lengths
    // below follow from the frames kept.
    EXPECT_EQ(aud_find_sfx("a")->frames, 700u);
    EXPECT_EQ(aud_find_music("a")->frames, 1000u);
    EXPECT_EQ(aud_sfx_length("a"), 700 / 44100.0);
    EXPECT_EQ(aud_music_length("a"), 1000 / 44100.0);

    // A sound of silence keeps one frame; one without frames keeps none.
    put_fixture("silence.wav", "silence.wav");
    aud_new_sfx("silence.wav", "s", 1.0);
    EXPECT_EQ(aud_find_sfx("s")->frames, 1u);
    put_fixture("empty.mp3", "junk.mp3");
    aud_new_sfx("empty.mp3", "e", 1.0);
    // Unlike the junk WAV of the test above, this file counts as loaded: the entry exists and
    // simply has no frames.
    EXPECT_EQ(aud_find_sfx("e")->frames, 0u);
    EXPECT_EQ(aud_sfx_length("e"), 0.0);  // not 0 / 0
}

TEST_F(AudioRegistry, DeletingDetachesEveryChannel) {
    put_fixture("a.wav", "stereo16_22050.wav");
    aud_new_sfx("a.wav", "fx", 1.0);
    aud_new_music("a.wav", "one", 1.0);
    aud_new_music("a.wav", "two", 1.0);
    // Three situations are set up before anything is deleted: channel 0 plays an effect, channel 1
    // plays "one" with "two" queued, and channel 2 crossfades from "two" into "one".
    aud_play_sfx("fx", 0);
    aud_play_music("one", 1, false, 0, -2, 0);
    aud_queue_music("two", 1, false);
    aud_play_music("two", 2, false, 0, -2, 0);
    aud_play_music("one", 2, false, 5.0, -2, 0);  // "two" fading into "one"

    aud_delete_sfx("fx");
    EXPECT_EQ(aud_find_sfx("fx"), nullptr);
    EXPECT_EQ(channel(0).sound, nullptr);

    // "two" is the queued track of channel 1 and the outgoing one of channel 2. Only those
    // references go, so neither channel stops being a music channel.
    aud_delete_music("two");
    EXPECT_EQ(channel(1).queued, nullptr);
    EXPECT_EQ(channel(1).is_music, 1);  // its own track plays on
    EXPECT_EQ(channel(2).sound, nullptr);
    EXPECT_EQ(channel(2).is_music, 1);  // still fading "one" in

    // "one" was the last track either channel held, so both return to the idle state, with the
    // fade time cleared too.
    aud_delete_music("one");
    for (int i : {1, 2}) {
        EXPECT_EQ(channel(i).sound, nullptr);
        EXPECT_EQ(channel(i).incoming, nullptr);
        EXPECT_EQ(channel(i).is_music, 0);
        EXPECT_EQ(channel(i).fade_ms, 0u);
    }

    const size_t mark = log_mark();
    aud_delete_sfx("fx");
    aud_delete_music("nope");
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{" !! Tried to unload inexistant sfx 'fx'.",
                                                          " !! Tried to unload inexistant music 'nope'."}));
}

TEST_F(AudioRegistry, VolumesAndLengthsOfNamesNotLoaded) {
    put_fixture("a.wav", "stereo16_22050.wav");
    aud_new_sfx("a.wav", "a", 1.0);
    size_t mark = log_mark();
    aud_set_sfx_volume(0.5, "nope");
    // "a" exists only as an effect, so the music table does not know it. Volume calls ignore
    // unknown names without logging, whereas the length calls below report them.
    aud_set_music_volume(0.5, "a");
    EXPECT_TRUE(log_since(mark).empty());
    struct Case {
        double volume;
        uint8_t level;
    };
    // Volumes are clamped to 0..1, scaled by 128 and cut down: 0.999 gives 127.872 and so 127. NaN
    // counts as 0.
    for (const Case& k : {Case{0.5, 64}, Case{2, 128}, Case{-1, 0}, Case{0.999, 127}, Case{NAN, 0}}) {
        aud_set_sfx_volume(k.volume, "a");
        EXPECT_EQ(aud_find_sfx("a")->volume, k.level) << k.volume;
    }
    mark = log_mark();
    EXPECT_EQ(aud_sfx_length("nope"), 0.0);
    EXPECT_EQ(aud_music_length("a"), 0.0);
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{" !! Sfx 'nope' doesn't exist.", " !! Music 'a' doesn't exist."}));
}

TEST_F(AudioRegistry, MastersClampAndReadBack) {
    struct Case {
        double value, read;
    };
    // Masters read back in steps of 1/128, so 0.999 returns as 127/128 = 0.9921875, while 0.5 is
    // exactly 64 steps and returns unchanged.
    for (const Case& k : {Case{0.5, 0.5}, Case{1.5, 1.0}, Case{-3, 0.0}, Case{0.999, 127 / 128.0}, Case{NAN, 0.0},
                          Case{INFINITY, 1.0}}) {
        aud_set_sfx_master(k.value);
        aud_set_music_master(k.value);
        EXPECT_EQ(aud_get_sfx_master(), k.read) << k.value;
        EXPECT_EQ(aud_get_music_master(), k.read) << k.value;
    }
}

TEST_F(AudioRegistry, StopAllKeepsSoundsAndChannelSettings) {
    put_fixture("a.wav", "stereo16_22050.wav");
    aud_new_sfx("a.wav", "a", 1.0);
    aud_new_music("a.wav", "m", 1.0);
    // The arguments become volume 64, pan -127 at the far end, and speed 0x20000, which is 2.0
    // with 16 fraction bits.
    aud_play_sfx_ex("a", 0, 0.5, -1, 2);
    aud_play_music("m", 1, true, 0, -2, 0);
    aud_stop_all();
    EXPECT_EQ(channel(0).sound, nullptr);
    EXPECT_EQ(channel(1).sound, nullptr);
    EXPECT_EQ(channel(1).is_music, 0);
    // Stopping clears what plays but leaves volume, pan and speed as the last effect set them.
    EXPECT_EQ(channel(0).volume, 64);
    EXPECT_EQ(channel(0).pan, -127);
    EXPECT_EQ(channel(0).speed, 0x20000u);
    EXPECT_NE(aud_find_sfx("a"), nullptr);

    // The next effect there starts with its own settings.
    aud_play_sfx("a", 0);
    EXPECT_EQ(channel(0).volume, 128);
    EXPECT_EQ(channel(0).pan, 0);
    EXPECT_EQ(channel(0).speed, 0x10000u);
}

TEST_F(AudioRegistry, ShutDownFreesEverythingEvenWhileTheScriptHoldsTheLock) {
    put_fixture("a.wav", "stereo16_22050.wav");
    aud_new_sfx("a.wav", "a", 1.0);
    aud_play_sfx("a", 3);
    // The lock is taken twice, so shutting down has to undo every level of it and not just one.
    aud_lock();
    aud_lock();
    const size_t mark = log_mark();
    aud_shutdown();
    EXPECT_EQ(log_since(mark), std::vector<std::string>{"  . Audio system shut down."});
    EXPECT_FALSE(aud_script_lock_held());
    EXPECT_EQ(aud_find_sfx("a"), nullptr);
    EXPECT_EQ(channel(3).sound, nullptr);
    aud_shutdown();  // a second time: nothing
    // The mark is still the one from before the first shut-down, so a count of one means the
    // second call logged nothing.
    EXPECT_EQ(log_since(mark).size(), 1u);
}

}  // namespace
