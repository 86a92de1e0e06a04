// The real mix: games play sounds through SDL's disk audio driver, named in
// SDL's own setting, and the raw output is compared sample for sample from
// its first non-silent frame on.
#define STB_VORBIS_HEADER_ONLY
#include <gtest/gtest.h>
#include <stb/stb_vorbis.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "harness.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/tests/fixtures/audio/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Interleaved stereo samples from their first non-silent frame on.
std::vector<int16_t> from_first_sound(const std::vector<int16_t>& samples) {
    size_t at = 0;
    while (at + 1 < samples.size() && samples[at] == 0 && samples[at + 1] == 0) at += 2;
    return {samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end()};
}

// Runs the game with its mix written to a file; returns the mix as samples.
std::vector<int16_t> mixed(Game& game) {
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", game.path("mix.raw")}};
    const GameRun run = game.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Successfully opened audio device", "  . Driver: disk",
                                             "  . Frequency: 44100", "  . Format: 0x8010"}))
        << run.log;
    const std::string raw = game.read("mix.raw");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return from_first_sound(samples);
}

// Plays for a while after the main chunk, then stops.
constexpr const char* kWaitThenStop = "function _update() if t() > 0.4 then stop() end end";

int pattern(int i, int side) {
    int v = (i * 37 + side * 1000) % 20000 - 10000;
    if (side == 0 && (i * 37) % 20000 == 10000) v += 1;
    return v;
}

TEST(Audio, EffectPlaysItsSamplesOnceWithoutItsTrailingSilence) {
    Game game(std::string("newsfx('fx.wav', 'fx') sfx('fx') ") + kWaitThenStop);
    game.packed("fx.wav", fixture("stereo16_44100.wav"));
    const std::vector<int16_t> out = mixed(game);
    ASSERT_GE(out.size(), 2u * 2000);
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(out[2 * i], pattern(i, 0)) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], pattern(i, 1)) << "frame " << i;
    }
    for (size_t i = 2 * 700; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
}

TEST(Audio, LoopingMusicAtHalfTheDeviceRateRepeatsEachFrame) {
    Game game(std::string("newmus('theme.wav', 'theme') music('theme', 3, true) ") + kWaitThenStop);
    game.packed("theme.wav", fixture("stereo16_22050.wav"));  // 500 frames at 22050 Hz
    const std::vector<int16_t> out = mixed(game);
    ASSERT_GE(out.size(), 2u * 3000);
    for (int i = 0; i < 3000; ++i) {
        const int source = (i / 2) % 500;
        ASSERT_EQ(out[2 * i], pattern(source, 0)) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], pattern(source, 1)) << "frame " << i;
    }
}

TEST(Audio, EffectsStartedUnderTheLockStartTogether) {
    // Each side comes from its own channel, at half the effects' master volume.
    Game game(std::string(R"lua(
        newsfx('tone.ogg', 'tone')
        sfxvol(0.5)
        lockaudio()
        sfx('tone', 0, 1, -1)
        sfx('tone', 1, 1, 1)
        unlockaudio()
    )lua") + kWaitThenStop);
    const std::string ogg = fixture("stereo_44100.ogg");
    game.packed("tone.ogg", ogg);

    int channels = 0, rate = 0;
    short* decoded = nullptr;
    const int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(ogg.data()),
                                                static_cast<int>(ogg.size()), &channels, &rate, &decoded);
    ASSERT_EQ(channels, 2);
    std::vector<int16_t> expected(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int16_t>(decoded[i] >> 1);
    std::free(decoded);
    expected = from_first_sound(expected);

    const std::vector<int16_t> out = mixed(game);
    ASSERT_GE(out.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

}  // namespace
