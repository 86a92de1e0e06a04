// The mixer on prepared channels, with exact sample values.
#include <array>
#include <vector>

#include "audio_support.h"
#include "talvo/audio/mix_kernels.h"
#include "talvo/audio/mixer.h"

namespace {

// The mixer gets its time through this plain function, so a test moves the clock by assignment and
// fades give exact values. The value carries over between tests, so a test with a fade sets it
// before mixing.
uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

// Channels are filled by hand and passed straight to aud_mix_frames. They live as long as the Mix,
// so a second run goes on where the first stopped, and a Channel& from effect() or music() shows
// the state the mixer left.
struct Mix {
    std::array<Channel, kChannelCount> channels{};
    MixLevels levels;

    // Mixes `frames` frames and returns the left samples, then the right ones.
    std::pair<std::vector<int>, std::vector<int>> run(size_t frames) {
        // Starting at 12345 exposes a sample that the mixer leaves unwritten or adds to instead of
        // overwriting, even where silence is expected.
        std::vector<int16_t> out(2 * frames, 12345);
        aud_mix_frames(channels.data(), levels, out.data(), frames, fake_clock);
        std::vector<int> left, right;
        for (size_t i = 0; i < frames; ++i) {
            left.push_back(out[2 * i]);
            right.push_back(out[2 * i + 1]);
        }
        return {left, right};
    }
    std::vector<int> left(size_t frames) { return run(frames).first; }

    // The channel points into the TestSound, which has to outlive the mixing. Volume 128 and speed
    // 0x10000 are neutral: they change neither level nor pitch.
    Channel& effect(int i, const TestSound& s, uint32_t speed = 0x10000) {
        Channel& c = channels[i];
        c.sound = &s.sound;
        c.speed = speed;
        c.volume = 128;
        return c;
    }
    // A null s gives a channel without a current track, as a fade-in needs; the caller sets
    // incoming and the fade fields.
    Channel& music(int i, const TestSound* s, bool loop = false) {
        Channel& c = channels[i];
        c.sound = s ? &s->sound : nullptr;
        c.is_music = 1;
        c.speed = 0x10000;
        c.volume = 128;
        c.loop = loop;
        return c;
    }
};

// Left samples of a mono ramp: frame i is (values[i], -values[i]).
std::vector<int16_t> frames_of(std::initializer_list<int> values) {
    std::vector<int16_t> out;
    for (int v : values) {
        out.push_back(static_cast<int16_t>(v));
        out.push_back(static_cast<int16_t>(-v));
    }
    return out;
}

// Serves for -32768 as well, which frames_of could not negate within 16 bits.
std::vector<int16_t> constant(int value, int count) { return std::vector<int16_t>(2 * count, static_cast<int16_t>(value)); }

// Up to 28672 either way a value passes unchanged; beyond that the curve 32768 - 16777216 / (v -
// 24576) takes over, and both give 28672 where they meet. For 30000 the divisor is 5424, the
// quotient 3093 and the result 29675.
TEST(AudioMixer, LimiterKeepsTheMiddleAndBendsTheEnds) {
    const std::pair<int32_t, int> cases[] = {
        {0, 0},           {28672, 28672},   {-28672, -28672}, {28673, 28673},   {-28673, -28673},
        {30000, 29675},   {-30000, -29675}, {65534, 32359},   {524288, 32735},  {-524288, -32735},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(aud_limit(in), out) << in;

    // Every sum 16 channels can make, one at a time and in blocks: the floor
    // of the integer division.
    std::vector<int32_t> sums;
    for (int32_t v = -16 * 32768; v <= 16 * 32768; ++v) sums.push_back(v);
    std::vector<int16_t> limited(sums.size());
    aud_limit_block(sums.data(), limited.data(), sums.size());
    for (size_t i = 0; i < sums.size(); ++i) {
        const int32_t v = sums[i];
        const int32_t expected =
            v > 28672 ? 32768 - 16777216 / (v - 24576) : v < -28672 ? 16777216 / (-v - 24576) - 32768 : v;
        ASSERT_EQ(aud_limit(v), expected) << v;
        ASSERT_EQ(limited[i], expected) << v;
    }
}

TEST(AudioMixer, EveryFormOfTheSampleArithmeticAgrees) {
    std::vector<int16_t> frames;
    for (int v : {-32768, -32767, -16385, -12345, -129, -128, -127, -1, 0, 1, 127, 128, 129, 12345, 16384, 32767})
        frames.push_back(static_cast<int16_t>(v));
    // The fixed seed makes a failure repeatable. Samples come from the upper bits of x, because
    // the low bits of such a generator repeat after a short period.
    uint32_t x = 1;
    while (frames.size() < 2 * 301) {
        x = x * 1103515245u + 12345u;
        frames.push_back(static_cast<int16_t>(x >> 16));
    }
    std::vector<MixScaleAdd> forms{aud_scale_add_portable};
    if (aud_have_avx2()) forms.push_back(aud_scale_add_avx2);
    for (const MixGain g : {MixGain{128, 16384, 128, 128}, MixGain{0, 16384, 128, 128}, MixGain{1, 1, 1, 0},
                            MixGain{127, 127 * 128, 0, 128}, MixGain{77, 93 * 111, 70, 128}, MixGain{128, 0, 128, 128}}) {
        // Starting the sums at 1000 tells adding from overwriting. Each shift rounds down by
        // itself, so merging the shifts would change the low bits.
        std::vector<int32_t> expected(frames.size(), 1000);
        for (size_t i = 0; i < frames.size(); ++i)
            expected[i] += ((frames[i] * g.own >> 7) * g.level >> 14) * (i % 2 ? g.right : g.left) >> 7;
        for (const MixScaleAdd form : forms) {
            // The count is in samples, not frames. None of the three is a multiple of eight, so
            // samples are left over after full vectors of eight, and those from count on must stay
            // at 1000.
            for (const size_t count : {frames.size(), size_t{14}, size_t{2}}) {
                std::vector<int32_t> sum(frames.size(), 1000);
                form(frames.data(), sum.data(), count, g);
                for (size_t i = 0; i < frames.size(); ++i)
                    ASSERT_EQ(sum[i], i < count ? expected[i] : 1000) << i << " own " << g.own << " level " << g.level;
            }
        }
    }
}

// A gain of 128 means one. Volumes 100 and 100 multiply to 10000, and 10000 * 10000 >> 14 is 6103,
// while -10001 rounds down to -6105. Pan lowers the side it moves away from to 127 - |pan|: pan 1
// leaves 126 on the left, and 10000 * 126 >> 7 is 9843.
TEST(AudioMixer, GainsAndPanFollowTheIntegerSteps) {
    struct Case {
        uint8_t sound_volume, channel_volume, master;
        int8_t pan;
        int left, right;
    };
    // The frame is (10000, -10001); shifts round toward minus infinity.
    const Case cases[] = {
        {128, 128, 128, 0, 10000, -10001}, {64, 128, 128, 0, 5000, -5001},  {128, 64, 128, 0, 5000, -5001},
        {128, 128, 64, 0, 5000, -5001},    {128, 100, 100, 0, 6103, -6105}, {128, 128, 128, -127, 10000, 0},
        {128, 128, 128, 127, 0, -10001},   {128, 128, 128, 1, 9843, -10001}, {128, 128, 128, -64, 10000, -4923},
        {0, 128, 128, 0, 0, 0},
    };
    for (const Case& k : cases) {
        TestSound s({10000, -10001}, k.sound_volume);
        for (const bool music : {false, true}) {
            Mix mix;
            // The master that should not apply stays at 128, so a mix-up shows in the rows with a
            // lower master.
            mix.levels.sfx_master = music ? 128 : k.master;
            mix.levels.music_master = music ? k.master : 128;
            Channel& c = music ? mix.music(0, &s) : mix.effect(0, s);
            c.volume = k.channel_volume;
            c.pan = k.pan;
            const auto [l, r] = mix.run(1);
            EXPECT_EQ(l[0], k.left) << int(k.sound_volume) << " " << int(k.channel_volume) << " " << int(k.pan);
            EXPECT_EQ(r[0], k.right) << int(k.sound_volume) << " " << int(k.channel_volume) << " " << int(k.pan);
        }
    }
}

TEST(AudioMixer, EffectsUseTheEffectMasterAndMusicTheMusicMaster) {
    TestSound s({10000, -10001});
    Mix mix;
    mix.levels.sfx_master = 32;
    mix.levels.music_master = 64;
    mix.effect(0, s);
    EXPECT_EQ(mix.run(1), (std::pair<std::vector<int>, std::vector<int>>{{2500}, {-2501}}));
    mix.music(1, &s);
    EXPECT_EQ(mix.run(1), (std::pair<std::vector<int>, std::vector<int>>{{5000}, {-5001}}));
}

// Channels add up in full width before the limiter: 2 * 32767 = 65534 bends to 32359, and 16 *
// -32768 = -524288 to -32735. A 16-bit sum would wrap.
TEST(AudioMixer, SumsGoThroughTheLimiter) {
    TestSound loud(constant(32767, 1));
    Mix two;
    two.effect(0, loud);
    two.effect(7, loud);
    EXPECT_EQ(two.left(1), std::vector<int>{32359});

    TestSound lowest(constant(-32768, 1));
    Mix all;
    for (int i = 0; i < kChannelCount; ++i) all.effect(i, lowest);
    EXPECT_EQ(all.left(1), std::vector<int>{-32735});
}

TEST(AudioMixer, EffectEndsAfterItsLastFrame) {
    TestSound s(frames_of({1, 2, 3}));
    Mix mix;
    Channel& c = mix.effect(0, s);
    const auto [l, r] = mix.run(5);
    EXPECT_EQ(l, (std::vector<int>{1, 2, 3, 0, 0}));
    EXPECT_EQ(r, (std::vector<int>{-1, -2, -3, 0, 0}));
    EXPECT_EQ(c.sound, nullptr);
    EXPECT_EQ(c.pos, uint64_t{3} << 32);
}

TEST(AudioMixer, SoundWithoutFramesIsSilentAndEndsAtOnce) {
    TestSound empty({});
    Mix mix;
    Channel& c = mix.effect(0, empty);
    EXPECT_EQ(mix.left(2), (std::vector<int>{0, 0}));
    EXPECT_EQ(c.sound, nullptr);
}

// Frame step and speed are 16.16 numbers, and their product is the 32.32 advance per output frame.
// 0x10000 * 0x18000 is 1.5 frames: positions 0, 1.5, 3, 4.5, 6 and 7.5 read frames 0, 1, 3, 4, 6
// and 7, and 9 is past the end.
TEST(AudioMixer, SpeedAndFrameStepChooseTheSourceFrames) {
    struct Case {
        uint32_t frame_step, speed;
        std::vector<int> left;
    };
    const Case cases[] = {
        {0x10000, 0x20000, {1, 3, 5, 7, 0, 0}},                      // speed 2: every second frame, half as long
        {0x8000, 0x10000, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},     // a 22050 Hz sound on 44100 Hz
        {0x10000, 0x18000, {1, 2, 4, 5, 7, 8, 0}},                   // speed 1.5: the frame below the position
        {0x8000, 0x8000, {1, 1, 1, 1, 2, 2, 2, 2}},
    };
    for (const Case& k : cases) {
        TestSound s(frames_of({1, 2, 3, 4, 5, 6, 7, 8}), 128, k.frame_step);
        Mix mix;
        mix.effect(0, s, k.speed);
        EXPECT_EQ(mix.left(k.left.size()), k.left) << k.frame_step << " " << k.speed;
    }
}

// Speed 0 gives silence, not a held sample: frame 1 is 6, yet 0 comes out. Sound and position
// stay, so the channel can go on later.
TEST(AudioMixer, PausedChannelIsSkipped) {
    TestSound s(frames_of({5, 6}));
    Mix mix;
    Channel& c = mix.effect(0, s, 0);
    c.pos = uint64_t{1} << 32;
    EXPECT_EQ(mix.left(3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(c.pos, uint64_t{1} << 32);
    EXPECT_EQ(c.sound, &s.sound);
}

// Each frame of the ramp has its own value, so a lost or repeated frame shows. The values stay in
// the range the limiter leaves alone.
TEST(AudioMixer, LongBuffersMixWithoutSeams) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 1000; ++i) {
        ramp.push_back(static_cast<int16_t>(i - 500));
        ramp.push_back(static_cast<int16_t>(500 - i));
    }
    TestSound s(ramp);
    Mix mix;
    mix.effect(3, s);
    const auto [l, r] = mix.run(1200);
    for (int i = 0; i < 1200; ++i) {
        ASSERT_EQ(l[i], i < 1000 ? i - 500 : 0) << i;
        ASSERT_EQ(r[i], i < 1000 ? 500 - i : 0) << i;
    }
}

TEST(AudioMixer, LoopingMusicWrapsWithoutGap) {
    TestSound s(frames_of({1, 2, 3}));
    Mix mix;
    Channel& c = mix.music(0, &s, true);
    EXPECT_EQ(mix.left(7), (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_EQ(c.is_music, 1);
    // Seven frames over a track of three wrap twice and leave position 1.
    EXPECT_EQ(c.pos, uint64_t{1} << 32);
}

TEST(AudioMixer, QueuedTrackFollowsInTheNextFrame) {
    TestSound a(frames_of({1, 2}));
    TestSound b(frames_of({10, 20, 30}));
    Mix mix;
    Channel& c = mix.music(0, &a);
    c.queued = &b.sound;
    EXPECT_EQ(mix.left(6), (std::vector<int>{1, 2, 10, 20, 30, 0}));
    EXPECT_EQ(c.sound, nullptr);
    EXPECT_EQ(c.queued, nullptr);
    EXPECT_EQ(c.is_music, 0);
}

// The output is from + (to - from) * elapsed / fade_ms. In the last case the product is 60000 *
// 3000000, far beyond 32 bits. A start of 100 rather than 0 checks that the elapsed time is a
// difference.
TEST(AudioMixer, CrossfadeIsLinearInWallClockTime) {
    struct Case {
        int from, to;
        uint32_t fade_ms, elapsed;
        int out;
    };
    const Case cases[] = {
        {1000, 3000, 1000, 0, 1000},       {1000, 3000, 1000, 250, 1500},
        {3000, 1000, 1000, 250, 2500},     {0, -3, 1000, 500, -1},  // the division truncates toward zero
        {1000, 3000, 60000, 45000, 2500},  {-30000, 30000, 3600000, 3000000, 20000},
    };
    for (const Case& k : cases) {
        TestSound from(constant(k.from, 4));
        TestSound to(constant(k.to, 4));
        Mix mix;
        Channel& c = mix.music(0, &from, true);
        c.incoming = &to.sound;
        c.fade_ms = k.fade_ms;
        c.fade_start = 100;
        fake_now = 100 + k.elapsed;
        EXPECT_EQ(mix.left(1), std::vector<int>{k.out}) << k.from << " " << k.to << " " << k.elapsed;
        EXPECT_EQ(c.sound, &from.sound);
        EXPECT_EQ(c.fade_ms, k.fade_ms);
    }
}

// A fade is over as soon as the elapsed time equals fade_ms. The incoming track then becomes the
// current one and goes on from in_pos, here frame 1, at full level.
TEST(AudioMixer, CrossfadeEndsOnTheIncomingTrack) {
    TestSound from(frames_of({1000, 1000, 1000, 1000}));
    TestSound to(frames_of({7, 8, 9, 10}));
    Mix mix;
    Channel& c = mix.music(0, &from);
    c.incoming = &to.sound;
    c.in_pos = uint64_t{1} << 32;
    c.fade_ms = 1000;
    c.fade_start = 0;
    fake_now = 1000;
    EXPECT_EQ(mix.left(3), (std::vector<int>{8, 9, 10}));
    EXPECT_EQ(c.sound, nullptr);  // the incoming track ended after that without loop
    EXPECT_EQ(c.fade_ms, 0u);
    EXPECT_EQ(c.is_music, 0);
}

// A missing track counts as silence. Fading out gives 4000 / 2 at half time; at the end the null
// incoming becomes the current track, which makes the channel idle.
TEST(AudioMixer, FadeOutEndsIdleAndFadeInStartsFromSilence) {
    TestSound s(constant(4000, 8));
    Mix out;
    Channel& fading = out.music(0, &s, true);
    fading.fade_ms = 1000;
    fading.fade_start = 0;
    fake_now = 500;
    EXPECT_EQ(out.left(1), std::vector<int>{2000});
    fake_now = 1000;
    EXPECT_EQ(out.left(2), (std::vector<int>{0, 0}));
    EXPECT_EQ(fading.is_music, 0);
    EXPECT_EQ(fading.sound, nullptr);

    Mix in;
    Channel& rising = in.music(0, nullptr);
    rising.incoming = &s.sound;
    rising.fade_ms = 1000;
    rising.fade_start = 0;
    fake_now = 250;
    EXPECT_EQ(in.left(1), std::vector<int>{1000});
    EXPECT_EQ(rising.in_pos, uint64_t{1} << 32);
}

// At elapsed time 0 the incoming track is inaudible but still advances. After the two frames of b,
// q moves into incoming and plays its first frame unheard, so the second run starts at 200.
TEST(AudioMixer, DuringACrossfadeTheQueuedTrackFollowsTheIncomingOne) {
    TestSound a(frames_of({1, 2}));
    TestSound b(frames_of({10, 20}));
    TestSound q(frames_of({100, 200, 300}));
    Mix mix;
    Channel& c = mix.music(0, &a);
    c.incoming = &b.sound;
    c.queued = &q.sound;
    c.fade_ms = 1000;
    c.fade_start = 0;
    fake_now = 0;
    EXPECT_EQ(mix.left(3), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(c.sound, nullptr);  // the current track ended without taking the queue
    EXPECT_EQ(c.incoming, &q.sound);
    EXPECT_EQ(c.queued, nullptr);
    fake_now = 1000;
    EXPECT_EQ(mix.left(2), (std::vector<int>{200, 300}));
    EXPECT_EQ(c.sound, nullptr);
    EXPECT_EQ(c.is_music, 0);
}

// Speed 0 holds the incoming position but not the fade, which follows the clock. At 5000 the 1000
// ms are long over, so the new track takes over at once, from its first frame.
TEST(AudioMixer, PausedCrossfadeFollowsTheClockWhenResumed) {
    TestSound from(constant(1000, 8));
    TestSound to(frames_of({7, 8, 9, 10}));
    Mix mix;
    Channel& c = mix.music(0, &from, true);
    c.incoming = &to.sound;
    c.fade_ms = 1000;
    c.fade_start = 0;
    c.speed = 0;
    fake_now = 100;
    EXPECT_EQ(mix.left(2), (std::vector<int>{0, 0}));
    EXPECT_EQ(c.in_pos, 0u);
    c.speed = 0x10000;
    fake_now = 5000;
    EXPECT_EQ(mix.left(1), std::vector<int>{7});
    EXPECT_EQ(c.sound, &to.sound);
    EXPECT_EQ(c.fade_ms, 0u);
}

}  // namespace
