// Opening the device: a driver the user names through SDL's own setting is
// used; the fallbacks never pick the stand-in drivers by themselves.
#include <SDL.h>

#include <algorithm>

#include "audio_support.h"
#include "talvo/core/clock.h"

namespace {

class AudioDevice : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        aud_shutdown();  // started again below, with SDL's audio
        put_fixture("short.wav", "stereo16_22050.wav");
    }
    void TearDown() override {
        AudioTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_setenv("SDL_AUDIODRIVER", "", 1);
    }
    static void start_sdl_audio(const char* driver) {
        SDL_setenv("SDL_AUDIODRIVER", driver, 1);
        SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    static bool channel_idle(int i) {
        AudioLock lock;
        return channel(i).sound == nullptr;
    }
};

TEST_F(AudioDevice, NamedDriverOpensAndMixes) {
    start_sdl_audio("dummy");
    const size_t mark = log_mark();
    aud_init(1.0, 1.0);
    const auto lines = log_since(mark);
    const auto opened = std::find(lines.begin(), lines.end(), "  . Successfully opened audio device");
    ASSERT_NE(opened, lines.end());
    EXPECT_EQ(std::vector<std::string>(opened, lines.end()),
              (std::vector<std::string>{"  . Successfully opened audio device", "  . Driver: dummy",
                                        "  . Frequency: 44100", "  . Format: 0x8010", "  . Channels: 2",
                                        "  . Samples: 2048", "  . Audio system initialized."}));
    ASSERT_TRUE(aud_has_device());

    // While the script holds the lock nothing mixes, and progress stands still.
    aud_new_sfx("short.wav", "fx", 1.0);
    aud_lock();
    ASSERT_EQ(aud_play_sfx("fx", 0), 0);
    channel(0).pos = uint64_t{11025} << 32;
    const double before = aud_channel_progress(0);
    SDL_Delay(30);
    EXPECT_EQ(aud_channel_progress(0), before);
    EXPECT_EQ(before, 0.5);
    aud_unlock();

    // Released, the mixer plays the rest of the effect and leaves the channel idle.
    const Uint32 start = SDL_GetTicks();
    while (!channel_idle(0) && SDL_GetTicks() - start < 10000) SDL_Delay(5);
    EXPECT_TRUE(channel_idle(0));

    // A reset restarts the clock behind the latest mix: progress stays positive.
    aud_new_music("short.wav", "loop", 1.0);
    aud_play_music("loop", 1, true, 0, -2, 0);
    SDL_Delay(200);
    time_reset();
    EXPECT_GE(aud_channel_progress(1), 0.0);

    aud_lock();  // shut-down releases it before closing the device
    const size_t closing = log_mark();
    aud_shutdown();
    EXPECT_EQ(log_since(closing), std::vector<std::string>{"  . Audio system shut down."});
    EXPECT_FALSE(aud_has_device());
}

TEST_F(AudioDevice, WithoutSoundTheGameRunsOnSilently) {
    start_sdl_audio("no-such-driver");
    const size_t mark = log_mark();
    aud_init(1.0, 0.5);
    const auto lines = log_since(mark);
    for (const std::string& line : lines)
        if (line.ends_with(" worked!")) GTEST_SKIP() << "this machine has a sound driver: " << line;
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("  . disk ")) << line;
        EXPECT_FALSE(line.starts_with("  . dummy ")) << line;
    }
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "ERR Could not open audio device with any driver. Will keep on running as if everything "
                          "was ok but no sound will play.") != lines.end());
    EXPECT_EQ(lines.back(), "  . Audio system initialized.");
    EXPECT_FALSE(aud_has_device());
    EXPECT_EQ(aud_get_music_master(), 0.5);

    // Everything works on the channels; nothing moves them.
    aud_new_sfx("short.wav", "fx", 1.0);
    EXPECT_EQ(aud_play_sfx("fx", -1), 0);
    aud_lock();
    aud_unlock();
    EXPECT_EQ(aud_channel_progress(0), 0.0);
}

}  // namespace
