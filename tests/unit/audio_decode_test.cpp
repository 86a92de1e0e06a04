// Decoding the committed sound fixtures (tests/fixtures/audio/make_fixtures.py
// says how each was made) on a 44100 Hz device.
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "audio_support.h"

namespace {

using AudioDecode = AudioTest;

// The left sample of frame i in the fixtures' WAV pattern.
int pattern(int i, int side) {
    int v = (i * 37 + side * 1000) % 20000 - 10000;
    if (side == 0 && (i * 37) % 20000 == 10000) v += 1;
    return v;
}

bool sides_equal(const Sound& s) {
    for (uint32_t i = 0; i < s.frames; ++i)
        if (s.samples[2 * i] != s.samples[2 * i + 1]) return false;
    return true;
}

// A sound decoded by libvorbisfile or libmpg123 at its own rate.
void expect_decoded(const Sound& s, const char* file, uint32_t frames, uint32_t rate, bool same_sides) {
    EXPECT_EQ(s.frames, frames) << file;
    EXPECT_EQ(s.rate, rate) << file;
    EXPECT_EQ(s.frame_step, aud_frame_step(rate, 44100)) << file;
    EXPECT_EQ(s.sdl_owned, 0) << file;
    EXPECT_EQ(sides_equal(s), same_sides) << file;
}

TEST(AudioFrameStep, FollowsTheRate) {
    EXPECT_EQ(aud_frame_step(44100, 44100), 0x10000u);
    EXPECT_EQ(aud_frame_step(22050, 44100), 0x8000u);
    EXPECT_EQ(aud_frame_step(48000, 44100), 3145728000u / 44100);
    EXPECT_EQ(aud_frame_step(0, 44100), 0u);
}

TEST_F(AudioDecode, StereoWavInTheDeviceFormatIsUsedAsItIs) {
    struct Case {
        const char* file;
        uint32_t frames, rate, frame_step;
    };
    const Case cases[] = {
        {"stereo16_44100.wav", 1000, 44100, 0x10000},
        {"stereo16_22050.wav", 500, 22050, 0x8000},
        {"stereo16_48000.wav", 480, 48000, 3145728000u / 44100},
    };
    for (const Case& k : cases) {
        LoadedSound s;
        ASSERT_TRUE(aud_load_sound(s.sound, audio_fixture(k.file))) << k.file;
        EXPECT_EQ(s.sound.frames, k.frames) << k.file;
        EXPECT_EQ(s.sound.rate, k.rate) << k.file;
        EXPECT_EQ(s.sound.frame_step, k.frame_step) << k.file;
        EXPECT_EQ(s.sound.sdl_owned, 1) << k.file;
        for (int i : {0, 1, 2, 299, 479})
            ASSERT_EQ(s.sound.samples[2 * i], pattern(i, 0)) << k.file << " frame " << i;
        EXPECT_EQ(s.sound.samples[2 * 479 + 1], pattern(479, 1)) << k.file;
    }
}

TEST_F(AudioDecode, MonoWavBecomesStereoAtTheDeviceRate) {
    LoadedSound same_rate;
    ASSERT_TRUE(aud_load_sound(same_rate.sound, audio_fixture("mono16_44100.wav")));
    EXPECT_EQ(same_rate.sound.frames, 100u);
    EXPECT_EQ(same_rate.sound.rate, 44100u);
    EXPECT_EQ(same_rate.sound.frame_step, 0x10000u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(same_rate.sound.samples[2 * i], pattern(i, 0)) << i;
        ASSERT_EQ(same_rate.sound.samples[2 * i + 1], pattern(i, 0)) << i;
    }

    // 8-bit 22050 Hz: converted to the device's rate, so its step is 1 and its
    // length in seconds stays.
    LoadedSound resampled;
    ASSERT_TRUE(aud_load_sound(resampled.sound, audio_fixture("mono8_22050.wav")));
    EXPECT_EQ(resampled.sound.rate, 44100u);
    EXPECT_EQ(resampled.sound.frame_step, 0x10000u);
    EXPECT_NEAR(resampled.sound.frames / 44100.0, 1000 / 22050.0, 0.001);
    EXPECT_TRUE(sides_equal(resampled.sound));
}

// A PCM WAV file: the format fields, then a data chunk of these bytes.
std::string wav_file(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t block_align, const std::string& data) {
    std::string out;
    const auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    };
    out += "RIFF";
    put(36 + static_cast<uint32_t>(data.size()), 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(block_align, 2);
    put(bits, 2);
    out += "data";
    put(static_cast<uint32_t>(data.size()), 4);
    return out + data;
}

TEST_F(AudioDecode, WavWithoutAWholeFrameIsAnEmptySound) {
    // Conversions that grow the data, of less than one frame (the block size
    // SDL goes by is smaller): nothing to convert must not free the buffer.
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits, block_align;
        size_t bytes;
    };
    for (const Case& k : {Case{7, 11025, 8, 1, 1}, Case{3, 44100, 16, 2, 4}, Case{1, 22050, 8, 1, 0}}) {
        LoadedSound s;
        const std::string file = wav_file(k.channels, k.rate, k.bits, k.block_align, std::string(k.bytes, 'x'));
        ASSERT_TRUE(aud_decode_wav(file, "w.wav", s.sound)) << k.channels << " channels";
        EXPECT_EQ(s.sound.frames, 0u) << k.channels << " channels";
    }
}

TEST_F(AudioDecode, OggDecodesToStereoWithItsOwnRate) {
    struct Case {
        const char* file;
        uint32_t frames, rate;
        bool sides_equal;
        const char* warning;  // for other than two channels
    };
    const Case cases[] = {
        {"stereo_44100.ogg", 4410, 44100, false, nullptr},
        {"mono_22050.ogg", 2205, 22050, true, " !! Ogg file 'music/x.ogg' has 1 channel(s) instead of 2."},
        // Three channels fold into two: every frame read is a whole stereo frame.
        {"three_44100.ogg", 2205, 44100, false, " !! Ogg file 'music/x.ogg' has 3 channel(s) instead of 2."},
    };
    for (const Case& k : cases) {
        LoadedSound s;
        const size_t mark = log_mark();
        ASSERT_TRUE(aud_decode_ogg(read_fixture(k.file), "music/x.ogg", s.sound)) << k.file;
        EXPECT_EQ(log_since(mark), k.warning ? std::vector<std::string>{k.warning} : std::vector<std::string>{});
        expect_decoded(s.sound, k.file, k.frames, k.rate, k.sides_equal);
    }
}

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

void put_u32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Where each Ogg page of an intact file starts.
std::vector<size_t> ogg_pages(const std::string& ogg) {
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= ogg.size();) {
        pages.push_back(at);
        const size_t segments = static_cast<uint8_t>(ogg[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i) length += static_cast<uint8_t>(ogg[at + 27 + i]);
        at += length;
    }
    return pages;
}

// Makes the checksum of the page at `page` right for its present bytes.
void set_ogg_checksum(std::string& ogg, size_t page) {
    const size_t segments = static_cast<uint8_t>(ogg[page + 26]);
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += static_cast<uint8_t>(ogg[page + 27 + i]);
    put_u32(ogg, page + 22, 0);
    uint32_t crc = 0;  // Ogg's CRC-32: polynomial 0x04C11DB7, no reflection, no final inversion
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t{static_cast<uint8_t>(ogg[page + i])} << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    put_u32(ogg, page + 22, crc);
}

// The Ogg file with the comment count of its comment header replaced, and the
// page's checksum made right again, so that only the count is wrong.
std::string ogg_with_comment_count(std::string ogg, uint32_t count) {
    const size_t header = ogg.find("\x03vorbis");
    const size_t page = ogg.rfind("OggS", header);
    const size_t count_at = header + 7 + 4 + u32_at(ogg, header + 7);
    put_u32(ogg, count_at, count);
    set_ogg_checksum(ogg, page);
    return ogg;
}

TEST_F(AudioDecode, OggWithAnImpossibleCommentCountIsRefused) {
    // Counts whose table size overflows, or that the header cannot hold.
    const std::string ogg = read_fixture("stereo_44100.ogg");
    LoadedSound intact;
    ASSERT_TRUE(aud_decode_ogg(ogg_with_comment_count(ogg, 0), "x.ogg", intact.sound));
    EXPECT_EQ(intact.sound.frames, 4410u);
    for (uint32_t count : {0x20000001u, 0x10000000u, 0x7FFFFFFFu, 1000u}) {
        LoadedSound s;
        const size_t mark = log_mark();
        EXPECT_FALSE(aud_decode_ogg(ogg_with_comment_count(ogg, count), "x.ogg", s.sound)) << count;
        EXPECT_EQ(log_since(mark), std::vector<std::string>{"ERR Failed to load ogg file 'x.ogg', file could not be "
                                                            "opened or is not an ogg vorbis file."})
            << count;
        EXPECT_EQ(s.sound.samples, nullptr);
    }
}

// libvorbisfile, Xiph's own reader, on the same bytes: its 16-bit samples of
// the first stream, which for a stereo file are the engine's too.
std::vector<int16_t> vorbisfile_samples(const std::string& bytes) {
    struct Memory {
        const std::string* bytes;
        size_t at;
    } memory{&bytes, 0};
    const ov_callbacks callbacks{[](void* out, size_t size, size_t count, void* source) -> size_t {
                                     auto* m = static_cast<Memory*>(source);
                                     const size_t n = std::min(size * count, m->bytes->size() - m->at) / size;
                                     std::memcpy(out, m->bytes->data() + m->at, n * size);
                                     m->at += n * size;
                                     return n;
                                 },
                                 nullptr, nullptr, nullptr};
    std::vector<int16_t> samples;
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) return samples;
    char block[8192];
    int first_link = -1, link = 0;
    for (long n; (n = ov_read(&file, block, sizeof block, 0, 2, 1, &link)) != 0;) {
        if (n == OV_HOLE) continue;
        if (n < 0 || (first_link >= 0 && link != first_link)) break;
        first_link = link;
        const size_t at = samples.size();
        samples.resize(at + static_cast<size_t>(n) / 2);
        std::memcpy(samples.data() + at, block, static_cast<size_t>(n));
    }
    ov_clear(&file);
    return samples;
}

// Frames of two stereo sample sequences that differ, over the shorter one.
size_t frames_differing(const int16_t* a, const int16_t* b, size_t frames) {
    size_t count = 0;
    for (size_t i = 0; i < frames; ++i) count += a[2 * i] != b[2 * i] || a[2 * i + 1] != b[2 * i + 1];
    return count;
}

TEST_F(AudioDecode, DamagedOggKeepsEveryPacketItHas) {
    // The frames one damaged or missing packet can reach: its block overlaps
    // the blocks on either side, of 2048 frames at most.
    constexpr size_t kPacketReach = 4096;
    const std::string one = read_fixture("tone_1s.ogg");  // 1 s, all audio on its third page
    const std::string two = read_fixture("bench_2s.ogg");  // 2 s, audio on pages 3 and 4
    const std::vector<size_t> one_pages = ogg_pages(one), two_pages = ogg_pages(two);
    ASSERT_EQ(one_pages.size(), 3u);
    ASSERT_EQ(two_pages.size(), 4u);
    enum Expect {
        kSame,       // the frames and samples libvorbisfile decodes from `reference`
        kDamaged,    // every frame, differing only within one packet's reach
        kCutShort,   // the same up to the packet that is cut short
    };
    const auto unchanged = [](std::string b) { return b; };
    struct Case {
        const char* what;
        const std::string& intact;
        std::function<std::string(std::string)> damage;
        Expect expect;
        std::function<std::string(std::string)> reference;  // from the intact bytes
    };
    const Case cases[] = {
        {"intact, 1 s", one, unchanged, kSame, unchanged},
        {"intact, 2 s", two, unchanged, kSame, unchanged},
        {"a wrong checksum alone", two,
         [&](std::string b) {
             b[two_pages[2] + 22] ^= 0x40;
             return b;
         },
         kSame, unchanged},
        {"other bytes before the first page", two, [](std::string b) { return std::string(1000, 'x') + b; }, kSame,
         unchanged},
        {"other bytes between pages", two,
         [&](std::string b) { return b.insert(two_pages[3], std::string(300, '\x07')); }, kSame, unchanged},
        {"a second chained stream", two, [](std::string b) { return b + read_fixture("mono_22050.ogg"); }, kSame,
         unchanged},
        // A page whose header is damaged is passed over as if it were missing.
        {"a damaged segment table", two,
         [&](std::string b) {
             b[two_pages[2] + 27 + 5] ^= 0x11;
             return b;
         },
         kSame, [&](std::string b) { return b.erase(two_pages[2], two_pages[3] - two_pages[2]); }},
        {"one byte changed in the audio", one,
         [&](std::string b) {
             b[one_pages[2] + 2000] ^= 0x55;
             return b;
         },
         kDamaged, unchanged},
        {"the last 30 bytes missing", one, [](std::string b) { return b.substr(0, b.size() - 30); }, kCutShort,
         unchanged},
        {"the last 61 bytes missing", two, [](std::string b) { return b.substr(0, b.size() - 61); }, kCutShort,
         unchanged},
        {"the data ending inside a page header", two, [&](std::string b) { return b.substr(0, two_pages[3] + 20); },
         kSame, [&](std::string b) { return b.substr(0, two_pages[3]); }},
    };
    // Each case on its own: a failed assertion ends only its own check.
    const auto check = [&](const Case& k) {
        const std::vector<int16_t> reference = vorbisfile_samples(k.reference(k.intact));
        const size_t intact_frames = vorbisfile_samples(k.intact).size() / 2;
        ASSERT_GT(reference.size() / 2, 30000u);
        const std::string damaged = k.damage(k.intact);
        LoadedSound s;
        const size_t mark = log_mark();
        ASSERT_TRUE(aud_decode_ogg(damaged, "x.ogg", s.sound));
        EXPECT_EQ(log_since(mark), std::vector<std::string>{});
        EXPECT_EQ(s.sound.rate, 44100u);
        switch (k.expect) {
        case kSame:
            ASSERT_EQ(s.sound.frames, reference.size() / 2);
            EXPECT_EQ(frames_differing(s.sound.samples, reference.data(), s.sound.frames), 0u);
            break;
        case kDamaged: {
            ASSERT_EQ(s.sound.frames, intact_frames);
            size_t first = intact_frames, last = 0;
            for (size_t i = 0; i < intact_frames; ++i) {
                if (frames_differing(s.sound.samples + 2 * i, reference.data() + 2 * i, 1) == 0) continue;
                first = std::min(first, i);
                last = i;
            }
            EXPECT_LE(first, last);
            EXPECT_LT(last - first, kPacketReach);
            break;
        }
        case kCutShort:
            // The page cut short carries the position of the last frame.
            ASSERT_EQ(s.sound.frames, intact_frames);
            EXPECT_EQ(frames_differing(s.sound.samples, reference.data(), intact_frames - kPacketReach), 0u);
            break;
        }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        check(k);
    }
}

TEST_F(AudioDecode, Mp3DecodesWholeToStereo) {
    struct Case {
        const char* file;
        uint32_t frames, rate;
        bool mono;
    };
    const Case cases[] = {
        {"stereo_44100.mp3", 4410, 44100, false},      // the encoder's delay and padding are dropped
        {"mono_22050.mp3", 2205, 22050, true},         // mono is doubled
        {"one_frame.mp3", 1152, 44100, false},         // a lone frame needs no following header
        {"junk_then_notag.mp3", 5 * 1152, 44100, false},  // 5000 bytes of junk are skipped
    };
    for (const Case& k : cases) {
        LoadedSound s;
        ASSERT_TRUE(aud_load_sound(s.sound, audio_fixture(k.file))) << k.file;
        expect_decoded(s.sound, k.file, k.frames, k.rate, k.mono);
    }
}

TEST_F(AudioDecode, Mp3WithoutFramesIsAnEmptySound) {
    for (const std::string bytes : {std::string(), read_fixture("junk.mp3")}) {
        LoadedSound s;
        const size_t mark = log_mark();
        ASSERT_TRUE(aud_decode_mp3(bytes, s.sound));
        EXPECT_TRUE(log_since(mark).empty());
        EXPECT_EQ(s.sound.samples, nullptr);
        EXPECT_EQ(s.sound.frames, 0u);
        EXPECT_EQ(s.sound.rate, 0u);
    }
}

// One second of a tone on both sides, as a 16-bit 44100 Hz WAV file.
std::string tone_wav(double amplitude, double frequency) {
    std::string data;
    for (int i = 0; i < 44100; ++i) {
        const auto v = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * frequency * i / 44100));
        for (int side = 0; side < 2; ++side) data += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
    }
    return wav_file(2, 44100, 16, 4, data);
}

// An ID3v2.4 tag holding these bytes; its size is written 7 bits a byte.
std::string id3v2_tag(const std::string& body) {
    std::string tag = "ID3\x04";
    tag += std::string(2, '\0');
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>(body.size() >> shift & 0x7F);
    return tag + body;
}

TEST_F(AudioDecode, Mp3FramesCountOnlyWhereFollowingHeadersConfirmThem) {
    // Quiet PCM holds many bytes that look like frame headers; these two
    // tones fool libmpg123 with and without its read-ahead check.
    const std::string frame = read_fixture("one_frame.mp3");
    const std::string stereo = read_fixture("stereo_44100.mp3");  // 4410 frames after its info frame
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t frames;
    };
    const Case cases[] = {
        {"a WAV file of a tone", tone_wav(1000, 440), 0},
        {"a WAV file of a quieter tone", tone_wav(100, 220), 0},
        {"a WAV file, then an MP3 file", tone_wav(1000, 440) + stereo, 4410},
        {"frames inside an ID3v2 tag", id3v2_tag(frame + frame + frame + frame + frame) + stereo, 4410},
        {"a lone frame, then an ID3v1 tag", frame + "TAG" + std::string(125, '\0'), 1152},
    };
    for (const Case& k : cases) {
        LoadedSound s;
        const size_t mark = log_mark();
        ASSERT_TRUE(aud_decode_mp3(k.bytes, s.sound)) << k.what;
        EXPECT_TRUE(log_since(mark).empty()) << k.what;
        EXPECT_EQ(s.sound.frames, k.frames) << k.what;
        EXPECT_EQ(s.sound.rate, k.frames ? 44100u : 0u) << k.what;
        EXPECT_EQ(s.sound.samples == nullptr, k.frames == 0) << k.what;
    }
}

TEST_F(AudioDecode, PackedProjectComesFirstAndOggComesOnlyFromIt) {
    pack({{"sfx/both.wav", read_fixture("stereo16_22050.wav")},
          {"music/tone.ogg", read_fixture("stereo_44100.ogg")},
          {"music/tone.mp3", read_fixture("mono_22050.mp3")}});
    put_fixture("sfx/both.wav", "stereo16_44100.wav");
    put_fixture("sfx/Both.wav", "stereo16_44100.wav");
    struct Case {
        const char* path;
        uint32_t frames, rate;
    };
    const Case cases[] = {
        {"sfx/both.wav", 500, 22050},   // packed, although the disk has a file there too
        {"sfx/Both.wav", 1000, 44100},  // keys are exact: this one is on disk only
        {"music/tone.ogg", 4410, 44100},
        {"music/tone.mp3", 2205, 22050},
    };
    for (const Case& k : cases) {
        LoadedSound s;
        const size_t mark = log_mark();
        ASSERT_TRUE(aud_load_sound(s.sound, k.path)) << k.path;
        EXPECT_EQ(s.sound.frames, k.frames) << k.path;
        EXPECT_EQ(s.sound.rate, k.rate) << k.path;
        EXPECT_EQ(log_since(mark)[0], std::string("  . Loading ") + k.path);
    }
}

TEST_F(AudioDecode, FailuresReportAndLeaveNoSamples) {
    // Endings are compared exactly: ".OGG" is read as WAV.
    put_fixture("music/tone.OGG", "stereo_44100.ogg");
    put_fixture("music/disk.ogg", "stereo_44100.ogg");
    put_fixture("sfx/junk.wav", "junk.wav");
    struct Case {
        std::string path;
        std::string message;  // the start of the report
    };
    const Case cases[] = {
        {"sfx/junk.wav", " !! Failed to load WAV " + path_resolve("sfx/junk.wav", false) + ": "},
        {"music/tone.OGG", " !! Failed to load WAV " + path_resolve("music/tone.OGG", false) + ": "},
        {"music/disk.ogg",
         "ERR Failed to load ogg file 'music/disk.ogg', file could not be opened or is not an ogg vorbis file."},
        {"sfx/none.wav", "ERR Could not find 'sfx/none.wav'."},
        {"sfx/none.mp3", "ERR Could not find 'sfx/none.mp3'."},
    };
    for (const Case& k : cases) {
        LoadedSound s;
        const size_t mark = log_mark();
        EXPECT_FALSE(aud_load_sound(s.sound, k.path)) << k.path;
        const auto lines = log_since(mark);
        ASSERT_GE(lines.size(), 2u) << k.path;
        EXPECT_EQ(lines[0], "  . Loading " + k.path);
        EXPECT_EQ(lines[1].substr(0, k.message.size()), k.message);
        EXPECT_EQ(s.sound.samples, nullptr);
    }
    LoadedSound junk;
    const size_t mark = log_mark();
    EXPECT_FALSE(aud_decode_ogg(read_fixture("junk.ogg"), "j.ogg", junk.sound));
    EXPECT_EQ(log_since(mark)[0],
              "ERR Failed to load ogg file 'j.ogg', file could not be opened or is not an ogg vorbis file.");
}

}  // namespace
