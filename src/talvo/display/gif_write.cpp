// Writing the recorded frames as an animated GIF89a file: the global palette
// as the colour table, every pixel scale x scale times, each frame after the
// first cut to the box of changed pixels with unchanged ones transparent, and
// the pixels compressed with variable-length-code LZW in sub-blocks.
//
// The file is streamed into a temporary file that replaces the target only
// once complete; memory stays at the dictionary and one row of values.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "talvo/core/log.h"
#include "talvo/display/gif.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/gfx/palette.h"

namespace {

// Codes packed from bit 0 upwards into sub-blocks of up to 255 bytes.
struct BitWriter {
    uint32_t acc = 0;  // bits waiting for their byte
    int count = 0;
    uint32_t length = 0;  // bytes waiting in the sub-block
    uint8_t bytes[255] = {};
};
BitWriter writer;

void put_byte(AtomicFile& file, uint8_t byte) { file.write(&byte, 1); }

void put_u16(AtomicFile& file, uint32_t value) {
    const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    file.write(bytes, 2);
}

void write_sub_block(AtomicFile& file) {
    put_byte(file, static_cast<uint8_t>(writer.length));
    file.write(writer.bytes, writer.length);
    writer.length = 0;
}

void gif_put_code(AtomicFile& file, uint32_t code, uint32_t bits) {
    writer.acc |= code << writer.count;
    writer.count += static_cast<int>(bits);
    while (writer.count >= 8) {
        writer.bytes[writer.length++] = static_cast<uint8_t>(writer.acc);
        writer.acc >>= 8;
        writer.count -= 8;
        // A sub-block goes out as soon as its 255th byte is complete.
        if (writer.length == 255) write_sub_block(file);
    }
}

void gif_flush_block(AtomicFile& file) {
    if (writer.count > 0) writer.bytes[writer.length++] = static_cast<uint8_t>(writer.acc);
    if (writer.length > 0) write_sub_block(file);
    writer = BitWriter{};
}

constexpr uint32_t kLastCode = 4095;

// The code of the string (prefix, value) at prefix x 2^N + value, 0 when
// absent. A clear resets only the entries set since the last one.
class Dictionary {
public:
    bool allocate(int value_bits) {
        value_bits_ = value_bits;
        codes_.reset(new (std::nothrow) uint16_t[size_t{kLastCode + 1} << value_bits]());
        used_.reserve(kLastCode + 1);
        return codes_ != nullptr;
    }
    uint16_t find(uint32_t prefix, uint32_t value) const { return codes_[(prefix << value_bits_) + value]; }
    void add(uint32_t prefix, uint32_t value, uint32_t code) {
        const uint32_t index = (prefix << value_bits_) + value;
        codes_[index] = static_cast<uint16_t>(code);
        used_.push_back(index);
    }
    void clear() {
        for (uint32_t index : used_) codes_[index] = 0;
        used_.clear();
    }

private:
    std::unique_ptr<uint16_t[]> codes_;
    std::vector<uint32_t> used_;
    int value_bits_ = 0;
};

// What one file's frames share.
struct Encoding {
    int value_bits;        // N: the colour table has 2^N entries
    uint32_t min_bits;     // R, the LZW minimum code size
    uint32_t clear;        // S; the end code is S + 1
    uint8_t transparent;   // T = 2^N - 1
    uint8_t value_of[256];  // byte -> colour: the byte modulo the active count
    bool colour_is_t;      // T is also a colour (a full 256-colour palette)
    uint32_t scale;
    int32_t delay;
};

// The LZW data of one frame's values, row by row, each pixel scale x scale times.
class LzwEncoder {
public:
    LzwEncoder(AtomicFile& file, Dictionary& dictionary, const Encoding& e)
        : file_(file), dictionary_(dictionary), e_(e) {
        dictionary_.clear();
        writer = BitWriter{};
        gif_put_code(file_, e_.clear, e_.min_bits + 1);
        next_ = e_.clear + 1;
        size_ = e_.min_bits + 1;
    }

    void row(const uint8_t* values, size_t n) {
        for (uint32_t repeat = 0; repeat < e_.scale; ++repeat)
            for (size_t x = 0; x < n; ++x)
                for (uint32_t k = 0; k < e_.scale; ++k) add(values[x]);
    }

    void finish() {
        gif_put_code(file_, prefix_, size_);
        gif_put_code(file_, e_.clear, size_);
        gif_put_code(file_, e_.clear, e_.min_bits + 1);
        gif_put_code(file_, e_.clear + 1, e_.min_bits + 1);
        gif_flush_block(file_);
    }

private:
    void add(uint32_t value) {
        if (!started_) {
            prefix_ = value;
            started_ = true;
            return;
        }
        if (const uint16_t code = dictionary_.find(prefix_, value)) {
            prefix_ = code;
            return;
        }
        gif_put_code(file_, prefix_, size_);
        dictionary_.add(prefix_, value, ++next_);
        if (next_ >= (1u << size_)) ++size_;
        if (next_ == kLastCode) {
            gif_put_code(file_, e_.clear, size_);
            dictionary_.clear();
            next_ = e_.clear + 1;
            size_ = e_.min_bits + 1;
        }
        prefix_ = value;
    }

    AtomicFile& file_;
    Dictionary& dictionary_;
    const Encoding& e_;
    uint32_t prefix_ = 0;
    bool started_ = false;
    uint32_t next_ = 0;
    uint32_t size_ = 0;
};

struct Box {
    int64_t left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle of bytes that differ from the previous frame; the
// pixel (0, 0) when none does.
Box changed_box(const uint8_t* frame, const uint8_t* previous, int64_t w, int64_t h) {
    int64_t x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* a = frame + y * w;
        const uint8_t* b = previous + y * w;
        if (std::memcmp(a, b, static_cast<size_t>(w)) == 0) continue;
        if (y0 == h) y0 = y;
        y1 = y;
        int64_t first = 0, last = w - 1;
        while (a[first] == b[first]) ++first;
        while (a[last] == b[last]) --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
    }
    if (y1 < 0) return {0, 0, 1, 1};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void write_frame(AtomicFile& file, Dictionary& dictionary, const Encoding& e, const uint8_t* frame,
                 const uint8_t* previous, std::vector<uint8_t>& values) {
    const GifRecorder& recorder = gif_recorder();
    const int64_t w = recorder.width, h = recorder.height;
    const Box box = previous ? changed_box(frame, previous, w, h) : Box{0, 0, w, h};
    // With a full palette T is a colour too: a frame that shows it in a
    // pixel of its own is written without transparency.
    bool transparency = true;
    if (e.colour_is_t)
        for (int64_t y = box.top; y < box.top + box.height && transparency; ++y)
            for (int64_t x = box.left; x < box.left + box.width; ++x) {
                const int64_t at = y * w + x;
                const uint8_t v = e.value_of[frame[at]];
                if (v == e.transparent && (!previous || e.value_of[previous[at]] != v)) {
                    transparency = false;
                    break;
                }
            }

    const uint8_t control[] = {0x21, 0xF9, 0x04, static_cast<uint8_t>(transparency ? 0x05 : 0x04),
                               static_cast<uint8_t>(e.delay), static_cast<uint8_t>(e.delay >> 8), e.transparent, 0x00};
    file.write(control, sizeof control);
    put_byte(file, 0x2C);
    put_u16(file, static_cast<uint32_t>(box.left) * e.scale);
    put_u16(file, static_cast<uint32_t>(box.top) * e.scale);
    put_u16(file, static_cast<uint32_t>(box.width) * e.scale);
    put_u16(file, static_cast<uint32_t>(box.height) * e.scale);
    put_byte(file, 0x00);
    put_byte(file, static_cast<uint8_t>(e.min_bits));

    LzwEncoder lzw(file, dictionary, e);
    values.resize(static_cast<size_t>(box.width));
    for (int64_t y = box.top; y < box.top + box.height; ++y) {
        const uint8_t* row = frame + y * w + box.left;
        const uint8_t* before = previous ? previous + y * w + box.left : nullptr;
        for (int64_t x = 0; x < box.width; ++x) {
            const uint8_t v = e.value_of[row[x]];
            values[static_cast<size_t>(x)] = transparency && before && e.value_of[before[x]] == v ? e.transparent : v;
        }
        lzw.row(values.data(), values.size());
    }
    lzw.finish();
    put_byte(file, 0x00);
}

}  // namespace

void gif_write(const std::string& path, uint32_t scale) {
    const GifRecorder& recorder = gif_recorder();
    if (!recorder.ring) {
        log_warn("No gif to end, no gif buffer was allocated.");
        return;
    }
    if (scale == 0) {
        log_warn("Couldn't make gif, gif scale cannot be 0.");
        return;
    }
    const uint64_t screen_w = uint64_t(recorder.width) * scale, screen_h = uint64_t(recorder.height) * scale;
    if (screen_w > 65535 || screen_h > 65535) {
        log_warn("Couldn't make gif, scaled size is too big.");
        return;
    }
    const std::string resolved = path_resolve_ext(path, ".gif", true);

    const Palette& palette = pal_get();
    const unsigned count = palette.count;
    Encoding e;
    e.value_bits = 1;
    if (count > 1)
        while (e.value_bits < 8 && count >= (1u << e.value_bits)) ++e.value_bits;
    const unsigned table_size = 1u << e.value_bits;
    e.min_bits = e.value_bits < 2 ? 2 : static_cast<uint32_t>(e.value_bits);
    e.clear = 1u << e.min_bits;
    e.transparent = static_cast<uint8_t>(table_size - 1);
    for (unsigned i = 0; i < 256; ++i) e.value_of[i] = static_cast<uint8_t>(i % count);
    e.colour_is_t = count >= table_size;
    e.scale = scale;
    e.delay = recorder.delay;

    Dictionary dictionary;
    if (!dictionary.allocate(e.value_bits)) {
        log_warn("Couldn't make gif, not enough memory.");
        return;
    }
    AtomicFile file;
    if (file.open(resolved) != 0) {
        log_warn("Failed to create gif file.");
        return;
    }
    file.write("GIF89a", 6);
    put_u16(file, static_cast<uint32_t>(screen_w));
    put_u16(file, static_cast<uint32_t>(screen_h));
    put_byte(file, static_cast<uint8_t>(0xF0 + (e.value_bits - 1)));
    put_byte(file, 0);
    put_byte(file, 0);
    log_info("palette bit depth: " + std::to_string(e.value_bits));
    for (unsigned i = 0; i < table_size; ++i) {
        const uint32_t c = palette.entries[i];
        const uint8_t rgb[] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
        const uint8_t filler[] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i)};
        file.write(i < count ? rgb : filler, 3);
    }
    if (recorder.delay != 0) {
        constexpr uint8_t kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                     '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
        file.write(kLoop, sizeof kLoop);
    }
    std::vector<uint8_t> values;
    const uint32_t frames = gif_get_length();
    for (uint32_t k = 0; k < frames; ++k)
        write_frame(file, dictionary, e, gif_frame(k), k > 0 ? gif_frame(k - 1) : nullptr, values);
    put_byte(file, ';');
    if (const int error = file.commit()) {
        log_warn("Failed to write gif file " + resolved + ": " + std::strerror(error) + ".");
        return;
    }
    log_info("Done writing gif file " + resolved + "!");
}
