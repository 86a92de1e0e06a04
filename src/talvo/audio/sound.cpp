#include "talvo/audio/sound.h"

#include <SDL.h>
#include <mpg123.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// MP3 frames. libmpg123 starts a stream at the first bytes that look like a
// frame header, even inside other data: a WAV file named .mp3 decodes to
// seconds of noise, and its read-ahead check of one following header lets
// about half of such files through. So a stream starts only where
// kMp3Confirming frames follow each other with headers of one kind (version,
// layer, sample rate), or where such frames run on to the data's end; the
// frames that follow on from there belong to it, and only those frames go to
// the decoder.
constexpr int kMp3Confirming = 4;

// Kilobits per second by bitrate index: MPEG-1 layers I, II, III, then
// MPEG-2 and 2.5 layer I, and layers II and III.
constexpr uint16_t kMp3Bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kMp3Rates[3] = {44100, 48000, 32000};  // MPEG-1; halved for MPEG-2, quartered for 2.5

struct Mp3Frame {
    size_t size = 0;  // 0: no frame header there
    uint32_t kind = 0;
};

// The frame whose header starts at `at`. A free-format frame (bitrate index
// 0) does not give its size and is not taken.
Mp3Frame mp3_frame_at(std::string_view data, size_t at) {
    if (data.size() - at < 4) return {};
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(data[at + i]); };
    if (byte(0) != 0xFF || (byte(1) & 0xE0) != 0xE0) return {};
    const int version = byte(1) >> 3 & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = 4 - (byte(1) >> 1 & 3);
    const int bitrate_index = byte(2) >> 4, rate_index = byte(2) >> 2 & 3;
    if (version == 1 || layer == 4 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return {};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? layer - 1 : layer == 1 ? 3 : 4;
    const uint32_t bitrate = kMp3Bitrates[table][bitrate_index] * 1000u;
    const uint32_t rate = kMp3Rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint32_t padding = byte(2) >> 1 & 1;
    size_t size;
    if (layer == 1)
        size = (12 * bitrate / rate + padding) * 4;
    else if (layer == 3 && !mpeg1)
        size = 72 * bitrate / rate + padding;
    else
        size = 144 * bitrate / rate + padding;
    return {size, static_cast<uint32_t>(byte(1) & 0xFE) << 8 | (byte(2) & 0x0C)};
}

// Whether a stream starts at `at` (see above). Frames that reach the end
// exactly confirm it; a last frame cut short needs one frame before it.
bool mp3_stream_starts(std::string_view data, size_t at) {
    const Mp3Frame first = mp3_frame_at(data, at);
    if (first.size == 0) return false;
    size_t next = at + first.size;
    for (int count = 1; count < kMp3Confirming; ++count) {
        if (next == data.size()) return true;
        if (next + 4 > data.size()) return count > 1;
        const Mp3Frame frame = mp3_frame_at(data, next);
        if (frame.size == 0 || frame.kind != first.kind) return false;
        next += frame.size;
    }
    return true;
}

// The stretches of the data that hold the frames of MP3 streams, leaving out
// tags and any other bytes.
std::vector<std::string_view> mp3_streams(std::string_view data) {
    size_t at = 0;
    // ID3v2 tags at the start: "ID3", version, flags, then a size of 7 bits a byte.
    while (data.size() - at >= 10 && data.compare(at, 3, "ID3") == 0) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(data[at + i]); };
        const size_t footer = byte(5) & 0x10 ? 10 : 0;
        const size_t size = 10 + footer + (size_t{byte(6)} << 21 | size_t{byte(7)} << 14 | size_t{byte(8)} << 7 | byte(9));
        if (size > data.size() - at) break;
        at += size;
    }
    // An ID3v1 tag at the end.
    if (data.size() - at >= 128 && data.compare(data.size() - 128, 3, "TAG") == 0) data.remove_suffix(128);
    std::vector<std::string_view> streams;
    while (at < data.size()) {
        const size_t sync = data.find('\xFF', at);
        if (sync == std::string_view::npos) break;
        at = sync;
        if (!mp3_stream_starts(data, at)) {
            ++at;
            continue;
        }
        const uint32_t kind = mp3_frame_at(data, at).kind;
        const size_t start = at;
        for (Mp3Frame frame; at < data.size() && (frame = mp3_frame_at(data, at)).size && frame.kind == kind;)
            at += frame.size;
        at = std::min(at, data.size());
        streams.push_back(data.substr(start, at - start));
    }
    return streams;
}

// The MP3 decoder is kept between loads. It is handed the frames of the
// streams found above, decodes the first of them without waiting for a
// following frame, and always gives signed 16-bit stereo.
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
    for (std::string_view stream : mp3_streams(bytes)) {
        const int status = mpg123_feed(h, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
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

// Ogg Vorbis: the pages are read here and their packets handed to libvorbis.
// libogg's reader drops every page that is cut short or fails its checksum,
// losing seconds of a slightly damaged file; here every packet whose bytes
// are there is decoded, and the checksum only settles what a page whose
// header looks damaged is.
enum : uint8_t { kOggContinued = 1, kOggFirst = 2, kOggLast = 4 };
constexpr size_t kOggHeaderBytes = 27;

uint32_t read_le32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
    return v;
}

struct OggPage {
    std::string_view header;  // the fixed header and the segment table
    std::string_view body;    // the body's bytes that the data holds
    size_t body_size = 0;     // the whole body's, by the segment table
    size_t end = 0;           // where the whole page ends, possibly past the data

    uint8_t flags() const { return static_cast<uint8_t>(header[5]); }
    int64_t granule() const {
        return static_cast<int64_t>(uint64_t{read_le32(header.data() + 10)} << 32 | read_le32(header.data() + 6));
    }
    uint32_t serial() const { return read_le32(header.data() + 14); }
    uint32_t sequence() const { return read_le32(header.data() + 18); }
    size_t segments() const { return header.size() - kOggHeaderBytes; }
    uint8_t lacing(size_t i) const { return static_cast<uint8_t>(header[kOggHeaderBytes + i]); }
    bool cut() const { return body.size() < body_size; }
};

enum class OggRead { kPage, kNotAPage, kEnd };

// The page whose capture pattern starts at `at`; kEnd when the data ends
// inside its header.
OggRead read_ogg_page(std::string_view data, size_t at, OggPage& page) {
    if (data.size() - at < kOggHeaderBytes) return OggRead::kEnd;
    if (data[at + 4] != 0) return OggRead::kNotAPage;  // only version 0 exists
    const size_t header_size = kOggHeaderBytes + static_cast<uint8_t>(data[at + 26]);
    if (data.size() - at < header_size) return OggRead::kEnd;
    page.header = data.substr(at, header_size);
    page.body_size = 0;
    for (size_t i = 0; i < page.segments(); ++i) page.body_size += page.lacing(i);
    page.body = data.substr(at + header_size, page.body_size);
    page.end = at + header_size + page.body_size;
    return OggRead::kPage;
}

// Whether the page's checksum holds (libogg computes it).
bool ogg_page_intact(const OggPage& page) {
    if (page.cut()) return false;
    unsigned char header[kOggHeaderBytes + 255];
    std::memcpy(header, page.header.data(), page.header.size());
    ogg_page copy{header, static_cast<long>(page.header.size()),
                  reinterpret_cast<unsigned char*>(const_cast<char*>(page.body.data())),
                  static_cast<long>(page.body.size())};
    ogg_page_checksum_set(&copy);
    return std::memcmp(header + 22, page.header.data() + 22, 4) == 0;
}

// The pages of the data in order. A page counts where the next page or the
// data's end follows it, or where its checksum holds (other bytes may lie
// between pages); otherwise its header is taken as damaged and the search
// goes on inside it. A page cut short by the data's end is the last one.
class OggPages {
public:
    explicit OggPages(std::string_view data) : data_(data) {}

    bool next(OggPage& page) {
        while ((at_ = data_.find("OggS", at_)) != std::string_view::npos) {
            const OggRead read = read_ogg_page(data_, at_, page);
            if (read == OggRead::kEnd) break;
            if (read == OggRead::kPage) {
                const bool followed = page.end == data_.size() ||
                                      (page.end < data_.size() && data_.compare(page.end, 4, "OggS") == 0);
                const bool last = page.end > data_.size() && data_.find("OggS", at_ + 1) == std::string_view::npos;
                if (followed || last || (page.end < data_.size() && ogg_page_intact(page))) {
                    at_ = std::min(page.end, data_.size());
                    return true;
                }
            }
            ++at_;
        }
        at_ = data_.size();
        return false;
    }

private:
    std::string_view data_;
    size_t at_ = 0;
};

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
    float v = x * 32768.0f;
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -32768.0f, 32767.0f);
    // Rounds half to even as nearbyint does, without its library call: in
    // this range, adding and taking away 1.5 × 2^23 leaves the nearest integer.
    constexpr float kRound = 12582912.0f;
    return static_cast<int16_t>((v + kRound) - kRound);
}

// Always two channels out: mono and up to six channels are summed into their
// sides; of more, the first two are kept.
void fold_to_stereo(float* const* pcm, int channels, size_t frames, int16_t* out) {
    if (channels <= 2 || channels > 6) {
        const float* left = pcm[0];
        const float* right = pcm[channels == 1 ? 0 : 1];
        for (size_t i = 0; i < frames; ++i) {
            out[2 * i] = ogg_sample(left[i]);
            out[2 * i + 1] = ogg_sample(right[i]);
        }
        return;
    }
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

// One Vorbis stream through libvorbis: three header packets, then audio
// packets whose frames are folded into `samples`.
class VorbisStream {
public:
    explicit VorbisStream(SampleBuffer& samples) : samples_(samples) {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisStream() {
        if (started_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    bool has_headers() const { return started_; }
    const vorbis_info& info() const { return info_; }

    // False when the stream cannot be decoded: a header libvorbis refuses, or
    // memory running out.
    bool take(ogg_packet& packet) {
        if (!started_) {
            if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return false;
            if (++headers_ == 3) {
                if (vorbis_synthesis_init(&dsp_, &info_) != 0) return false;
                vorbis_block_init(&dsp_, &block_);
                started_ = true;
            }
            return true;
        }
        // A packet libvorbis cannot read is passed over, as a lost one would be.
        if (vorbis_synthesis(&block_, &packet) != 0 || vorbis_synthesis_blockin(&dsp_, &block_) != 0) return true;
        float** pcm = nullptr;
        const int frames = vorbis_synthesis_pcmout(&dsp_, &pcm);
        if (frames <= 0) return true;
        if (!samples_.reserve(2 * static_cast<size_t>(frames))) return false;
        fold_to_stereo(pcm, info_.channels, static_cast<size_t>(frames), samples_.end());
        samples_.grow(2 * static_cast<size_t>(frames));
        vorbis_synthesis_read(&dsp_, frames);
        return true;
    }

private:
    SampleBuffer& samples_;
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    int headers_ = 0;
    bool started_ = false;
};

// The packets of one logical stream, from its pages in order. As libogg does,
// the packet that ends with a page's last segment carries the page's granule
// position and end-of-stream flag, and a lost packet leaves a gap in the
// packet numbers (libvorbis then stops trusting its frame count). The packet
// in progress when the data ends goes to the decoder with the bytes it has:
// Vorbis decodes a packet that ends early as if the rest were silent.
class OggPackets {
public:
    explicit OggPackets(VorbisStream& stream) : stream_(stream) {}

    // The stream's first packet counts as its start (libvorbis asks that of
    // the identification header) whatever its page's flags say.
    bool take(const OggPage& page) {
        if (seen_ && page.sequence() != sequence_ + 1) lose_partial();
        seen_ = true;
        sequence_ = page.sequence();
        const size_t count = page.segments();
        size_t segment = 0, offset = 0;
        if (!(page.flags() & kOggContinued)) {
            lose_partial();
        } else if (!partial_) {
            // The start of the packet that goes on here was lost: skip the rest of it.
            while (segment < count) {
                const uint8_t lacing = page.lacing(segment++);
                offset += lacing;
                if (lacing < 255) break;
            }
            ++number_;
        }
        size_t start = offset;
        for (; segment < count; ++segment) {
            const uint8_t lacing = page.lacing(segment);
            if (offset + lacing > page.body.size()) return take_cut(page, start, segment);
            offset += lacing;
            if (lacing == 255) continue;
            if (!emit(page.body.substr(start, offset - start), page, segment + 1 == count)) return false;
            start = offset;
        }
        if (start < offset) keep(page.body.substr(start, offset - start));
        return true;
    }

    // At the data's end: the packet in progress goes as it is.
    bool finish() {
        if (!partial_) return true;
        return emit({}, -1, false);
    }

private:
    // The page is cut short inside the packet that starts at `start`.
    bool take_cut(const OggPage& page, size_t start, size_t segment) {
        if (start > page.body.size()) return true;  // inside the rest of a lost packet
        while (segment < page.segments() && page.lacing(segment) == 255) ++segment;
        keep(page.body.substr(start));
        return emit({}, page, segment + 1 == page.segments());
    }
    bool emit(std::string_view bytes, const OggPage& page, bool ends_page) {
        return emit(bytes, ends_page ? page.granule() : -1, ends_page && (page.flags() & kOggLast));
    }
    bool emit(std::string_view bytes, int64_t granule, bool last) {
        if (partial_) {
            pending_.append(bytes);
            bytes = pending_;
        }
        ogg_packet packet{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                          static_cast<long>(bytes.size()), number_ == 0, last, granule, number_};
        ++number_;
        const bool ok = stream_.take(packet);
        pending_.clear();
        partial_ = false;
        return ok;
    }
    void keep(std::string_view bytes) {
        pending_.append(bytes);
        partial_ = true;
    }
    void lose_partial() {
        if (!partial_) return;
        pending_.clear();
        partial_ = false;
        ++number_;
    }

    VorbisStream& stream_;
    std::string pending_;  // the start of a packet that goes on in the next page
    bool partial_ = false;
    bool seen_ = false;
    uint32_t sequence_ = 0;
    int64_t number_ = 0;
};

// Whether the page starts with a Vorbis identification header.
bool starts_vorbis(const OggPage& page) {
    if (page.flags() & kOggContinued) return false;
    size_t size = 0;
    for (size_t segment = 0; segment < page.segments();) {
        const uint8_t lacing = page.lacing(segment++);
        size += lacing;
        if (lacing < 255) break;
    }
    if (size > page.body.size()) return false;
    ogg_packet packet{reinterpret_cast<unsigned char*>(const_cast<char*>(page.body.data())), static_cast<long>(size),
                      1, 0, -1, 0};
    return vorbis_synthesis_idheader(&packet) == 1;
}

// Decodes the first Vorbis stream of the data; false when there is none, its
// headers are damaged or memory runs out. The stream ends with the data or
// where the next stream of a chain begins.
bool decode_vorbis(std::string_view data, SampleBuffer& samples, int& channels, uint32_t& rate) {
    VorbisStream stream(samples);
    OggPackets packets(stream);
    OggPages pages(data);
    OggPage page;
    bool found = false;
    uint32_t serial = 0;
    while (pages.next(page)) {
        if (!found) {
            if (!starts_vorbis(page)) continue;
            found = true;
            serial = page.serial();
        }
        if (page.serial() != serial) {
            // Pages of other streams are passed over; a new stream after the
            // headers is the next link of a chain.
            if ((page.flags() & kOggFirst) && stream.has_headers() && ogg_page_intact(page)) break;
            continue;
        }
        if (!packets.take(page)) return false;
    }
    if (!packets.finish() || !stream.has_headers()) return false;
    channels = stream.info().channels;
    rate = stream.info().rate > 0 ? static_cast<uint32_t>(std::min<long>(stream.info().rate, UINT32_MAX)) : 0;
    return true;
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
    if (!decode_vorbis(bytes, buffer, channels, rate)) {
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
