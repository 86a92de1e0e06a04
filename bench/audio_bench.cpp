// The mixer's cost per second of audio with 16 channels playing, next to
// writing the same output with memset; and decoding each format through the
// engine next to its library alone on the same bytes.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "talvo/audio/mixer.h"
#include "talvo/audio/sound.h"

namespace {

// Two groups of benchmarks share this rate. The mixing ones go through mix_one_second, which sets
// up the channels once and then mixes a second of audio per iteration, while the memset one walks
// the same number of buffers; both end in report_per_sample, so their figures compare directly.
// The decoding ones hold an encoded file in a static string, built or read before timing starts,
// and hand it to engine_decode or to a loop that calls the library directly. Output memory
// obtained from a decoder is released inside the timed loop, on the engine's side and on SDL's
// alike.
constexpr int kRate = 44100;
constexpr size_t kBufferFrames = 2048;  // one device buffer
constexpr size_t kSecondFrames = kRate;

// Passed to the mixer as its clock. It stands at 0, so no time passes between or during calls and
// runs do not differ by when they happen.
uint32_t still_clock() { return 0; }

// Binary mode keeps the encoded bytes unchanged. A file that cannot be opened gives an empty
// string, not an error here.
std::string read_fixture(const char* name) {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/tests/fixtures/audio/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ten seconds of varied stereo frames.
std::vector<int16_t> noise_frames() {
    // Two samples a frame: 2 × 10 × 44100 = 882000 samples, or 441000 frames.
    std::vector<int16_t> samples(2 * 10 * kRate);
    // The fixed seed gives the same samples on every run, so figures from different runs can be
    // compared.
    uint32_t x = 12345;
    for (int16_t& v : samples) {
        x = x * 1664525u + 1013904223u;
        // The upper half is taken because the low bits of a generator modulo 2^32 repeat after
        // short periods.
        v = static_cast<int16_t>(x >> 16);
    }
    return samples;
}

// Per output sample: one second of audio is 2 × 44100 samples.
void report_per_sample(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * 2 * kSecondFrames);
    // The rate flag divides the sample count by the time and the invert flag turns that over,
    // giving seconds per sample. An iteration of 1 ms over 88200 samples comes to about 1.13e-8,
    // or 11.3 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2 * kSecondFrames,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One second of output, mixed as the device asks for it: 2048 frames a call.
void mix_one_second(benchmark::State& state, bool music, bool varied_speed) {
    // Generated on the first call and shared by the four mixing benchmarks. The Sound points into
    // this vector, so it must outlive the mixing and never be resized.
    static const std::vector<int16_t> samples = noise_frames();
    Sound sound;
    // The field is a pointer to non-const samples, hence the cast. The vector keeps ownership, so
    // this Sound must not go to aud_free_sound.
    sound.samples = const_cast<int16_t*>(samples.data());
    sound.frames = static_cast<uint32_t>(samples.size() / 2);
    sound.volume = 100;
    sound.rate = kRate;
    Channel channels[kChannelCount];
    for (int i = 0; i < kChannelCount; ++i) {
        Channel& c = channels[i];
        c.sound = &sound;
        c.is_music = music;
        c.loop = music;
        c.volume = static_cast<uint8_t>(64 + i * 4);
        // Spreads the channels from left to right in steps of 16: with 16 channels, from -120 to
        // 120, which still fits int8_t.
        c.pan = static_cast<int8_t>(i * 16 - 120);
        // 0x10000 is a sound's own pitch. When varied, channels 0, 4, 8 and 12 play at half speed
        // and the others slightly faster than normal: channel 1 at 0x10800 (1.03 times), channel
        // 15 at 0x17800 (1.47 times). Even the fastest needs under 1.5 of the ten seconds of
        // source, so no channel runs out within an iteration.
        c.speed = !varied_speed ? 0x10000 : i % 4 == 0 ? 0x8000 : 0x10000 + i * 0x800;
    }
    const MixLevels levels{110, 120, 0};
    std::vector<int16_t> out(2 * kBufferFrames);
    for (auto _ : state) {
        // Rewinds the channels so that each iteration mixes the same stretch of the source,
        // whatever state the previous one left.
        for (Channel& c : channels) {
            c.sound = &sound;
            c.pos = 0;
        }
        for (size_t done = 0; done < kSecondFrames; done += kBufferFrames) {
            // The last call is shorter: 21 full buffers make 43008 frames, leaving 1092 for the
            // 22nd.
            aud_mix_frames(channels, levels, out.data(), std::min(kBufferFrames, kSecondFrames - done), still_clock);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    report_per_sample(state);
}

void BM_Mix_Memset_1s(benchmark::State& state) {
    std::vector<int16_t> out(2 * kBufferFrames);
    for (auto _ : state) {
        for (size_t done = 0; done < kSecondFrames; done += kBufferFrames) {
            std::memset(out.data(), 0, out.size() * sizeof(int16_t));
            benchmark::DoNotOptimize(out.data());
        }
        // Makes the compiler treat the memory as read, so the memset calls cannot be dropped.
        benchmark::ClobberMemory();
    }
    report_per_sample(state);
}

// At their own pitch the frames are copied; at other speeds and rates each is
// picked by its position.
void BM_Mix_16Effects_1s(benchmark::State& state) { mix_one_second(state, false, false); }
void BM_Mix_16EffectsVariedSpeeds_1s(benchmark::State& state) { mix_one_second(state, false, true); }
void BM_Mix_16Music_1s(benchmark::State& state) { mix_one_second(state, true, false); }
void BM_Mix_16MusicVariedSpeeds_1s(benchmark::State& state) { mix_one_second(state, true, true); }

BENCHMARK(BM_Mix_Memset_1s);
BENCHMARK(BM_Mix_16Effects_1s);
BENCHMARK(BM_Mix_16EffectsVariedSpeeds_1s);
BENCHMARK(BM_Mix_16Music_1s);
BENCHMARK(BM_Mix_16MusicVariedSpeeds_1s);

// A WAV file's bytes in memory.
std::string wav_bytes(int rate, int channels, int bits, size_t frames) {
    // Size of the sample data in bytes: 88200 stereo 16-bit frames take 88200 × 2 × 16 / 8 =
    // 352800.
    const uint32_t data = static_cast<uint32_t>(frames * channels * bits / 8);
    std::string out;
    // Appends the value in the machine's own byte order, which is the order WAV needs only on a
    // little-endian machine.
    const auto u32 = [&out](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    // Format 1 is uncompressed PCM.
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * bits / 8));
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(static_cast<uint16_t>(bits));
    out += "data";
    u32(data);
    // The cast keeps the low 8 bits, so the pattern repeats every 256 bytes.
    for (size_t i = 0; i < data; ++i) out += static_cast<char>(i * 7);
    return out;
}

const std::string& stereo_wav() {
    static const std::string bytes = wav_bytes(kRate, 2, 16, 2 * kRate);
    return bytes;
}
// Half the device's rate, one channel and 8 bits, so reaching the device's format takes a change
// of rate, channels and sample width.
const std::string& mono8_wav() {
    static const std::string bytes = wav_bytes(22050, 1, 8, 2 * 22050);
    return bytes;
}

// Starts from a new Sound each time and frees it within the loop, so the figure includes
// allocating and releasing the samples.
void engine_decode(benchmark::State& state, const std::string& bytes, bool (*decode)(std::string_view, Sound&)) {
    for (auto _ : state) {
        Sound s;
        if (!decode(bytes, s)) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(s.samples);
        aud_free_sound(s);
    }
}

// Supplies the name argument so that the function fits the pointer engine_decode takes;
// aud_decode_mp3 fits without a wrapper.
bool decode_wav(std::string_view bytes, Sound& s) { return aud_decode_wav(bytes, "bench.wav", s); }
bool decode_ogg(std::string_view bytes, Sound& s) { return aud_decode_ogg(bytes, "bench.ogg", s); }

// SDL's WAV reader on bytes in memory; the caller frees the samples.
Uint8* sdl_load_wav(const std::string& bytes, SDL_AudioSpec& spec, Uint32& length) {
    Uint8* buffer = nullptr;
    SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &spec, &buffer, &length);
    return buffer;
}

// SDL's WAV reader on bytes in memory, with SDL's conversion to the device's
// format where the engine converts.
void sdl_alone(benchmark::State& state, const std::string& bytes, bool convert) {
    for (auto _ : state) {
        SDL_AudioSpec spec;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        // The 1 makes SDL close the memory stream itself, after success or failure.
        SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &spec, &buffer, &length);
        if (convert) {
            SDL_AudioCVT cvt;
            SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, 2, kRate);
            // SDL_ConvertAudio works in place, so the buffer must first hold the largest
            // intermediate size. For the mono file the result is about 8 times the input: twice
            // the rate, channels and sample width.
            buffer = static_cast<Uint8*>(SDL_realloc(buffer, length * static_cast<size_t>(cvt.len_mult)));
            cvt.buf = buffer;
            cvt.len = static_cast<int>(length);
            SDL_ConvertAudio(&cvt);
        }
        benchmark::DoNotOptimize(buffer);
        SDL_FreeWAV(buffer);
    }
}

void BM_DecodeWav_Stereo_Engine(benchmark::State& state) { engine_decode(state, stereo_wav(), decode_wav); }
void BM_DecodeWav_Stereo_SdlAlone(benchmark::State& state) { sdl_alone(state, stereo_wav(), false); }
void BM_DecodeWav_Mono8ToStereo_Engine(benchmark::State& state) { engine_decode(state, mono8_wav(), decode_wav); }
void BM_DecodeWav_Mono8ToStereo_SdlAlone(benchmark::State& state) { sdl_alone(state, mono8_wav(), true); }

void BM_DecodeOgg_Engine(benchmark::State& state) {
    static const std::string bytes = read_fixture("bench_2s.ogg");
    engine_decode(state, bytes, decode_ogg);
}
// libvorbisfile alone, from memory: to floats per channel (no folding, no
// conversion), or to 16-bit interleaved samples with ov_read, the output the
// engine keeps.
void vorbisfile_alone(benchmark::State& state, bool to_16_bits) {
    static const std::string bytes = read_fixture("bench_2s.ogg");
    // The read position in the encoded bytes. A new one is made for each iteration, so decoding
    // restarts at byte 0.
    struct Memory {
        const std::string* bytes;
        size_t at;
    };
    const ov_callbacks callbacks{[](void* out, size_t size, size_t count, void* source) -> size_t {
                                     auto* m = static_cast<Memory*>(source);
                                     // Clamped to what is left, so at the end the callback returns
                                     // 0, which the library takes as end of file.
                                     const size_t n = std::min(size * count, m->bytes->size() - m->at);
                                     std::memcpy(out, m->bytes->data() + m->at, n);
                                     m->at += n;
                                     return n / size;
                                 },
                                 nullptr, nullptr, nullptr};
    // Room for six seconds of 16-bit stereo at 44100 Hz: 1058400 bytes at 176400 a second.
    std::vector<char> out(4 * 2 * 44100 * 3);
    for (auto _ : state) {
        Memory memory{&bytes, 0};
        OggVorbis_File file;
        ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
        float** pcm = nullptr;
        int link = 0;
        long total = 0;
        if (to_16_bits) {
            // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. The result is a
            // byte count, so total is also the offset of the next write; 0 or a negative error
            // ends the loop.
            for (long n; (n = ov_read(&file, out.data() + total, static_cast<int>(std::min<size_t>(out.size() - total, 4096)),
                                      0, 2, 1, &link)) > 0;)
                total += n;
        } else {
            // Here n counts samples per channel, and pcm points into the library's own buffers, so
            // nothing is written to out.
            for (long n; (n = ov_read_float(&file, &pcm, 4096, &link)) > 0;) total += n;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(out.data());
        ov_clear(&file);
    }
}
void BM_DecodeOgg_VorbisfileAlone(benchmark::State& state) { vorbisfile_alone(state, false); }
void BM_DecodeOgg_VorbisfileAlone16Bit(benchmark::State& state) { vorbisfile_alone(state, true); }

void BM_DecodeMp3_Engine(benchmark::State& state) {
    static const std::string bytes = read_fixture("bench_2s.mp3");
    engine_decode(state, bytes, aud_decode_mp3);
}
void BM_DecodeMp3_Mpg123Alone(benchmark::State& state) {
    static const std::string bytes = read_fixture("bench_2s.mp3");
    // One handle serves all iterations, so creating it is not timed; opening and closing the feed
    // are.
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    std::vector<unsigned char> out(4 * 2 * 44100 * 3);
    for (auto _ : state) {
        mpg123_open_feed(h);
        mpg123_feed(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        size_t total = 0;
        int status;
        do {
            size_t done = 0;
            // MPG123_NEW_FORMAT only announces the stream's format, so reading must go on after
            // it. With the whole file already fed, the status that ends the loop is normally a
            // request for more data; bytes delivered alongside it are still counted.
            status = mpg123_read(h, out.data() + total, out.size() - total, &done);
            total += done;
        } while (status == MPG123_OK || status == MPG123_NEW_FORMAT);
        benchmark::DoNotOptimize(total);
        mpg123_close(h);
    }
    mpg123_delete(h);
}

// Registered in the order they should run and print, each library's own figure just before the
// engine's.
BENCHMARK(BM_DecodeWav_Stereo_SdlAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWav_Stereo_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWav_Mono8ToStereo_SdlAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWav_Mono8ToStereo_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOgg_VorbisfileAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOgg_VorbisfileAlone16Bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOgg_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMp3_Mpg123Alone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMp3_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace
