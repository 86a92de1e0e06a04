#include "talvo/audio/sound.h"

#include <SDL.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "talvo/audio/device.h"
#include "talvo/core/log.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"

namespace {

struct SdlFree {
    void operator()(void* p) const { SDL_free(p); }
};
struct CFree {
    void operator()(void* p) const { std::free(p); }
};
using SdlBuffer = std::unique_ptr<Uint8, SdlFree>;
using CBuffer = std::unique_ptr<int16_t, CFree>;

// A growing buffer of samples from the C allocator, as the sound keeps it.
class SampleBuffer {
public:
    // Room for at least `more` samples after the ones kept; false when memory runs out.
    bool reserve(size_t more) {
        if (capacity_ - size_ >= more) return true;
        size_t capacity = capacity_ ? capacity_ : 1 << 16;
        while (capacity - size_ < more) capacity *= 2;
        void* grown = std::realloc(data_.get(), capacity * sizeof(int16_t));
        if (!grown) return false;
        (void)data_.release();
        data_.reset(static_cast<int16_t*>(grown));
        capacity_ = capacity;
        return true;
    }
    int16_t* end() { return data_.get() + size_; }
    size_t room() const { return capacity_ - size_; }
    void grow(size_t samples) { size_ += samples; }
    size_t size() const { return size_; }
    // Hands the samples over, trimmed to their size; null when there are none.
    int16_t* release() {
        if (size_ == 0) {
            data_.reset();
            return nullptr;
        }
        if (void* fitted = std::realloc(data_.get(), size_ * sizeof(int16_t))) {
            (void)data_.release();
            data_.reset(static_cast<int16_t*>(fitted));
        }
        return data_.release();
    }

private:
    CBuffer data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

void set_rate(Sound& out, uint32_t rate) {
    out.rate = rate;
    out.frame_step = aud_frame_step(rate, aud_device_rate());
}

bool ends_with(const std::string& path, const char* ending) {
    return path.size() > 3 && path.compare(path.size() - 4, 4, ending) == 0;
}

// WAV through SDL: used as it is when already the device's format in stereo,
// otherwise converted to the device's format, stereo and rate.
bool decode_wav_stream(SDL_RWops* stream, const std::string& path, Sound& out) {
    const auto fail = [&path] {
        log_warn("Failed to load WAV " + path + ": " + SDL_GetError());
        return false;
    };
    if (!stream) return fail();
    SDL_AudioSpec spec;
    Uint8* decoded = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(stream, 1, &spec, &decoded, &length)) return fail();
    SdlBuffer buffer(decoded);

    if (spec.format == aud_device_format() && spec.channels == 2) {
        out.samples = reinterpret_cast<int16_t*>(buffer.release());
        out.frames = length / 4;
        set_rate(out, static_cast<uint32_t>(spec.freq));
        out.sdl_owned = 1;
        return true;
    }

    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, aud_device_format(), 2, aud_device_rate()) < 0)
        return fail();
    // Whole frames of the file's own layout go to the converter.
    const Uint32 frame_bytes = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
    const Uint32 whole = frame_bytes ? length - length % frame_bytes : 0;
    const size_t needed = size_t{whole} * static_cast<size_t>(cvt.len_mult > 1 ? cvt.len_mult : 1);
    if (needed > INT_MAX) {
        SDL_OutOfMemory();
        return fail();
    }
    if (cvt.len_mult > 1) {
        // Never 0 bytes: that realloc would free the buffer and give null.
        void* grown = SDL_realloc(buffer.get(), std::max<size_t>(needed, 1));
        if (!grown) {
            SDL_OutOfMemory();
            return fail();
        }
        (void)buffer.release();
        buffer.reset(static_cast<Uint8*>(grown));
    }
    cvt.buf = buffer.get();
    cvt.len = static_cast<int>(whole);
    if (SDL_ConvertAudio(&cvt) != 0) return fail();
    const size_t converted = static_cast<size_t>(cvt.len_cvt) / 4 * 4;
    if (void* fitted = SDL_realloc(buffer.get(), converted ? converted : 4)) {
        (void)buffer.release();
        buffer.reset(static_cast<Uint8*>(fitted));
    }
    out.samples = reinterpret_cast<int16_t*>(buffer.release());
    out.frames = static_cast<uint32_t>(converted / 4);
    out.frame_step = 0x10000;
    out.rate = static_cast<uint32_t>(aud_device_rate());
    out.sdl_owned = 1;
    return true;
}

// The MP3 decoder is kept between loads. It reads the whole input without
// waiting for a following frame, skips any amount of leading junk and always
// gives signed 16-bit stereo.
mpg123_handle* mp3_decoder = nullptr;

constexpr int kMp3OutOfMemory = -2;
constexpr int kMp3Failed = -5;

int mp3_code(int status, mpg123_handle* h) {
    if (status == MPG123_OUT_OF_MEM || (h && status == MPG123_ERR && mpg123_errcode(h) == MPG123_OUT_OF_MEM))
        return kMp3OutOfMemory;
    return kMp3Failed;
}

int mp3_open_decoder() {
    if (mp3_decoder) return 0;
    int status = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &status);
    if (!h) return mp3_code(status, nullptr);
    const long flags = MPG123_FORCE_STEREO | MPG123_NO_READAHEAD | MPG123_QUIET;
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    bool ok = mpg123_param(h, MPG123_ADD_FLAGS, flags, 0) == MPG123_OK &&
              mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK && mpg123_format_none(h) == MPG123_OK;
    for (size_t i = 0; ok && i < rate_count; ++i)
        ok = mpg123_format(h, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ok) {
        const int code = mp3_code(MPG123_ERR, h);
        mpg123_delete(h);
        return code;
    }
    mp3_decoder = h;
    return 0;
}

// Decodes the whole input; 0 or the decoder's failure as a negative code.
int mp3_decode(std::string_view bytes, SampleBuffer& samples, long& rate) {
    if (const int code = mp3_open_decoder()) return code;
    mpg123_handle* h = mp3_decoder;
    if (const int status = mpg123_open_feed(h); status != MPG123_OK) return mp3_code(status, h);
    struct Closer {
        mpg123_handle* h;
        ~Closer() { mpg123_close(h); }
    } closer{h};
    if (!bytes.empty()) {
        const int status = mpg123_feed(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (status != MPG123_OK) return mp3_code(status, h);
    }
    // The rate of the first format; a stream in the previous stream's format
    // brings no format notice, so the end asks too.
    const auto take_rate = [h, &rate] {
        long r = 0;
        int channels = 0, encoding = 0;
        if (rate == 0 && mpg123_getformat(h, &r, &channels, &encoding) == MPG123_OK) rate = r;
    };
    const size_t block = mpg123_outblock(h) / sizeof(int16_t);
    while (true) {
        if (!samples.reserve(block)) return kMp3OutOfMemory;
        size_t done = 0;
        const int status = mpg123_read(h, samples.end(), samples.room() * sizeof(int16_t), &done);
        samples.grow(done / sizeof(int16_t));
        if (status == MPG123_NEW_FORMAT) {
            take_rate();
        } else if (status == MPG123_NEED_MORE || status == MPG123_DONE) {
            if (samples.size() > 0) take_rate();
            return 0;
        } else if (status != MPG123_OK) {
            return mp3_code(status, h);
        }
    }
}

// Ogg Vorbis through libvorbisfile, Xiph's reference decoder, reading from
// memory. (stb_vorbis as Debian 12 ships it writes and frees outside its own
// memory on streams with damaged headers.)
struct OggMemory {
    std::string_view bytes;
    size_t at = 0;
};

size_t read_ogg_memory(void* out, size_t size, size_t count, void* source) {
    auto* stream = static_cast<OggMemory*>(source);
    if (size == 0) return 0;
    const size_t n = std::min(count, (stream->bytes.size() - stream->at) / size);
    std::memcpy(out, stream->bytes.data() + stream->at, n * size);
    stream->at += n * size;
    return n;
}

constexpr int kOggMostPerRead = 4096;

// Where each channel of a stream of up to six goes, in Vorbis channel order:
// left, right, or both (centre and mono).
enum : uint8_t { kLeft = 1, kRight = 2, kBoth = 3 };
constexpr uint8_t kOggSides[7][6] = {
    {},
    {kBoth},
    {kLeft, kRight},
    {kLeft, kBoth, kRight},
    {kLeft, kRight, kLeft, kRight},
    {kLeft, kBoth, kRight, kLeft, kRight},
    {kLeft, kBoth, kRight, kLeft, kRight, kBoth},
};

int16_t ogg_sample(float x) {
    const float v = std::nearbyint(x * 32768.0f);
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// Always two channels out: mono and up to six channels are summed into their
// sides; of more, the first two are kept.
void fold_to_stereo(float* const* pcm, int channels, size_t frames, int16_t* out) {
    if (channels > 6) channels = 2;
    for (size_t i = 0; i < frames; ++i) {
        float left = 0, right = 0;
        for (int c = 0; c < channels; ++c) {
            const uint8_t side = kOggSides[channels][c];
            if (side & kLeft) left += pcm[c][i];
            if (side & kRight) right += pcm[c][i];
        }
        out[2 * i] = ogg_sample(left);
        out[2 * i + 1] = ogg_sample(right);
    }
}

}  // namespace

uint32_t aud_frame_step(uint32_t rate, int32_t device_rate) {
    if (static_cast<int64_t>(rate) == device_rate || device_rate <= 0) return 0x10000;
    return static_cast<uint32_t>(static_cast<int64_t>(rate) * 65536 / device_rate);
}

bool aud_load_sound(Sound& out, const std::string& path) {
    if (ends_with(path, ".ogg")) return aud_load_ogg(path, out);
    if (ends_with(path, ".mp3")) return aud_load_mp3(path, out);
    return aud_load_wav(path, out);
}

bool aud_decode_wav(std::string_view bytes, const std::string& path, Sound& out) {
    SDL_RWops* stream = nullptr;
    if (bytes.size() <= INT_MAX)
        stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    else
        SDL_InvalidParamError("size");
    return decode_wav_stream(stream, path, out);
}

bool aud_load_wav(const std::string& path, Sound& out) {
    const std::string bytes = prj_read_file(path);
    if (!bytes.empty()) return aud_decode_wav(bytes, path, out);
    const std::string resolved = path_resolve(path, false);
    if (resolved.empty()) return false;
    return aud_load_wav_file(resolved, out);
}

bool aud_load_wav_file(const std::string& resolved_path, Sound& out) {
    return decode_wav_stream(SDL_RWFromFile(path_to_system(resolved_path).c_str(), "rb"), resolved_path, out);
}

bool aud_load_mp3(const std::string& path, Sound& out) {
    const std::string bytes = prj_read_file(path);
    if (!bytes.empty()) return aud_decode_mp3(bytes, out);
    const std::string resolved = path_resolve(path, false);
    if (resolved.empty()) return false;
    return aud_load_mp3_file(resolved, out);
}

bool aud_load_mp3_file(const std::string& resolved_path, Sound& out) {
    // A file that cannot be read decodes as no bytes.
    std::string bytes;
    file_read_bytes(path_to_system(resolved_path), &bytes);
    return aud_decode_mp3(bytes, out);
}

bool aud_decode_mp3(std::string_view bytes, Sound& out) {
    long rate = 0;
    int code;
    int16_t* samples;
    size_t count;
    {
        SampleBuffer buffer;
        code = mp3_decode(bytes, buffer, rate);
        count = buffer.size();
        samples = code == 0 ? buffer.release() : nullptr;
    }
    if (code != 0) {
        log_error("Failed to load mp3 data: error code " + std::to_string(code));
        return false;
    }
    out.samples = samples;
    out.frames = static_cast<uint32_t>(count / 2);
    out.sdl_owned = 0;
    set_rate(out, samples ? static_cast<uint32_t>(rate) : 0);
    return true;
}

bool aud_load_ogg(const std::string& path, Sound& out) { return aud_decode_ogg(prj_read_file(path), path, out); }

bool aud_decode_ogg(std::string_view bytes, const std::string& path, Sound& out) {
    int channels = 0;
    uint32_t rate = 0;
    SampleBuffer buffer;
    bool decoded = false;
    OggMemory stream{bytes};
    OggVorbis_File file;
    // No seek function: the bytes are read once, in order, like a stream.
    if (ov_open_callbacks(&stream, &file, nullptr, 0, {read_ogg_memory, nullptr, nullptr, nullptr}) == 0) {
        const vorbis_info* info = ov_info(&file, -1);
        channels = info->channels;
        rate = info->rate > 0 ? static_cast<uint32_t>(std::min<long>(info->rate, UINT32_MAX)) : 0;
        decoded = true;
        int first_link = -1;
        while (decoded) {
            float** pcm = nullptr;
            int link = 0;
            const long frames = ov_read_float(&file, &pcm, kOggMostPerRead, &link);
            if (frames == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
            // The end, damage, or a chained stream that follows the first one.
            if (frames <= 0 || (first_link >= 0 && link != first_link)) break;
            first_link = link;
            if (!buffer.reserve(2 * static_cast<size_t>(frames))) {
                decoded = false;
                break;
            }
            fold_to_stereo(pcm, channels, static_cast<size_t>(frames), buffer.end());
            buffer.grow(2 * static_cast<size_t>(frames));
        }
        ov_clear(&file);
    }
    if (!decoded) {
        log_error("Failed to load ogg file '" + path + "', file could not be opened or is not an ogg vorbis file.");
        return false;
    }
    const size_t count = buffer.size();
    out.samples = buffer.release();
    out.frames = static_cast<uint32_t>(count / 2);
    out.sdl_owned = 0;
    set_rate(out, rate);
    if (channels != 2)
        log_warn("Ogg file '" + path + "' has " + std::to_string(channels) + " channel(s) instead of 2.");
    return true;
}

void aud_free_sound(Sound& sound) {
    if (sound.samples) {
        if (sound.sdl_owned)
            SDL_FreeWAV(reinterpret_cast<Uint8*>(sound.samples));
        else
            std::free(sound.samples);
    }
    sound.samples = nullptr;
    sound.frames = 0;
    sound.volume = 0;
    sound.frame_step = 0;
    sound.sdl_owned = 0;
}

void aud_release_decoders() {
    if (mp3_decoder) mpg123_delete(mp3_decoder);
    mp3_decoder = nullptr;
}
