// Writing the recorded frames as an animated GIF89a file: the global palette
// as the colour table, every pixel scale x scale times, each frame after the
// first cut to the box of changed pixels with unchanged ones transparent, and
// the pixels compressed with variable-length-code LZW in sub-blocks.
//
// The file is streamed into a temporary file that replaces the target only
// once complete; memory stays at the dictionary, one row of values and an
// output buffer.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "talvo/core/log.h"
#include "talvo/display/gif.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/gfx/palette.h"

namespace {

static_assert(std::endian::native == std::endian::little, "codes are stored as little-endian words");

// Bytes on their way to the sink, handed over in large pieces.
class Output {
public:
    explicit Output(const GifSink& sink) : sink_(sink), bytes_(new uint8_t[kSize]) {}

    void put(const void* data, size_t size) {
        if (size > kSize - used_) flush();
        std::memcpy(bytes_.get() + used_, data, size);
        used_ += size;
    }
    void put_byte(uint8_t byte) { put(&byte, 1); }
    void put_u16(uint32_t value) {
        const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        put(bytes, 2);
    }
    void flush() {
        if (used_ > 0) sink_(bytes_.get(), used_);
        used_ = 0;
    }

private:
    static constexpr size_t kSize = size_t{1} << 16;
    const GifSink& sink_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t used_ = 0;
};

constexpr uint32_t kLastCode = 4095;

// The LZW dictionary: one column per value, in which the string (prefix,
// value) sits at byte offset 2 x prefix and holds 2 x its own code, 0 when
// absent. An entry is thus the offset of the string's own entries in every
// column, and following a string is one read a value; and the strings of a
// frequent value (the transparent one above all) share a few cache lines.
class Dictionary {
public:
    bool allocate(int value_bits) {
        // Zeroed by the system, page by page as the columns are first used.
        const size_t values = size_t{1} << value_bits;
        entries_.reset(static_cast<uint16_t*>(std::calloc(kColumnStride * values, sizeof(uint16_t))));
        if (!entries_) return false;
        for (size_t v = 0; v < values; ++v)
            columns_[v] = reinterpret_cast<uint8_t*>(entries_.get() + v * kColumnStride);
        return true;
    }
    uint8_t* const* columns() const { return columns_; }
    // Where the code was put, for the clear.
    void added(uint32_t code, const uint8_t* entry) {
        entry_of_[code] = static_cast<uint32_t>(entry - reinterpret_cast<const uint8_t*>(entries_.get()));
        last_ = code;
    }
    // Codes are given out in order from the first one, so only their
    // entries are reset.
    void clear(uint32_t first) {
        constexpr uint16_t kAbsent = 0;
        auto* const bytes = reinterpret_cast<uint8_t*>(entries_.get());
        for (uint32_t code = first; code <= last_; ++code) std::memcpy(bytes + entry_of_[code], &kAbsent, sizeof kAbsent);
        last_ = 0;
    }

private:
    // Columns a cache line more than 8 KiB apart: the same prefix in
    // different columns falls in different cache sets.
    static constexpr size_t kColumnStride = kLastCode + 1 + 32;
    struct Free {
        void operator()(uint16_t* entries) const { std::free(entries); }
    };
    std::unique_ptr<uint16_t[], Free> entries_;
    uint8_t* columns_[256] = {};
    uint32_t entry_of_[kLastCode + 1] = {};  // byte offsets: half the cache lines of pointers
    uint32_t last_ = 0;
};

// What one file's frames share.
struct Encoding {
    int value_bits;         // N: the colour table has 2^N entries
    uint32_t min_bits;      // R, the LZW minimum code size
    uint32_t clear;         // S; the end code is S + 1
    uint8_t transparent;    // T = 2^N - 1
    unsigned count;         // colours in the palette; bytes below it are their own value
    uint8_t value_of[256];  // byte -> colour: the byte modulo the active count
    bool colour_is_t;       // T is also a colour (a full 256-colour palette)
    uint32_t scale;
    int32_t delay;
};

// The LZW data of one frame's values. Whole codes go into a 64-bit
// accumulator, whole bytes from it into the waiting sub-block, and a full
// sub-block goes out with its length byte in one copy.
class LzwEncoder {
public:
    LzwEncoder(Output& out, Dictionary& dictionary, const Encoding& e)
        : out_(out), dictionary_(dictionary), e_(e), next_(e.clear + 1), size_(e.min_bits + 1), limit_(1u << size_) {
        // Emptied here rather than after the last frame: the stores bring in
        // the cache lines of the last frame's strings, which this frame's
        // strings are likely to meet again.
        dictionary_.clear(e_.clear + 2);
        put(e_.clear, size_);
    }

    // The next values of the box, in the order they are visited. Kept out
    // of line, with its state in locals, so that its loop has the registers.
    [[gnu::noinline]] void feed(const uint8_t* p, const uint8_t* end) {
        if (p == end) return;
        if (!started_) {
            prefix_ = *p++;
            started_ = true;
        }
        uint8_t* const* const columns = dictionary_.columns();
        const auto read = [](const uint8_t* entry) {
            uint16_t value;
            std::memcpy(&value, entry, sizeof value);
            return size_t{value};
        };
        // The bits in locals of their own: the loop keeps them in registers.
        uint64_t acc = bits_.acc;
        uint32_t count = bits_.count, length = bits_.length;
        uint32_t next = next_;
        size_t at = size_t{prefix_} * 2;  // the string's offset in the columns
        while (true) {
            // The string grows while the dictionary knows it.
            for (size_t next_at; p != end && (next_at = read(columns[*p] + at)) != 0; ++p) at = next_at;
            if (p == end) break;
            // The string ends before this value: its code goes out and the
            // string with the value becomes the next code.
            if (append(acc, count, length, static_cast<uint32_t>(at / 2), size_)) length = send_block(length);
            uint8_t* const entry = columns[*p] + at;
            const auto next_at = static_cast<uint16_t>(++next * 2);
            std::memcpy(entry, &next_at, sizeof next_at);
            dictionary_.added(next, entry);
            if (next == limit_) {
                bits_ = {acc, count, length};
                next = next_width(next);
                acc = bits_.acc;
                count = bits_.count;
                length = bits_.length;
            }
            at = size_t{*p++} * 2;
        }
        prefix_ = static_cast<uint32_t>(at / 2);
        next_ = next;
        bits_ = {acc, count, length};
    }

    // The last string, the closing codes and the last sub-block.
    void finish() {
        put(prefix_, size_);
        // A decoder adds its entry for the last code before it reads the
        // clear, and widens its codes when that entry fills the width.
        if (next_ + 1 == 1u << size_) ++size_;
        put(e_.clear, size_);
        put(e_.clear, e_.min_bits + 1);
        put(e_.clear + 1, e_.min_bits + 1);
        if (bits_.count > 0) block_[1 + bits_.length++] = static_cast<uint8_t>(bits_.acc);
        if (bits_.length > 0) {
            block_[0] = static_cast<uint8_t>(bits_.length);
            out_.put(block_, 1 + bits_.length);
        }
    }

private:
    struct Bits {
        uint64_t acc = 0;     // bits not yet in whole bytes
        uint32_t count = 0;   // how many, below 8 between codes
        uint32_t length = 0;  // bytes waiting in the sub-block
    };

    // Codes one bit wider once the last code given out fills the width; a
    // full dictionary is cleared instead. Returns the last code given out.
    [[gnu::noinline]] uint32_t next_width(uint32_t next) {
        if (next == kLastCode) {
            put(e_.clear, size_);
            dictionary_.clear(e_.clear + 2);
            next = e_.clear + 1;
            size_ = e_.min_bits + 1;
        } else {
            ++size_;
        }
        limit_ = std::min(1u << size_, kLastCode);
        return next;
    }

    // Appends the low n bits of the code, least significant first, to the
    // bits and their whole bytes to the sub-block; true when it is full.
    bool append(uint64_t& acc, uint32_t& count, uint32_t& length, uint32_t code, uint32_t n) {
        acc |= uint64_t{code} << count;
        count += n;
        std::memcpy(block_ + 1 + length, &acc, sizeof acc);
        length += count >> 3;
        acc >>= count & ~7u;
        count &= 7;
        return length >= 255;
    }

    void put(uint32_t code, uint32_t n) {
        if (append(bits_.acc, bits_.count, bits_.length, code, n)) bits_.length = send_block(bits_.length);
    }

    // Sends the full sub-block; the bytes past it start the next one.
    [[gnu::noinline]] uint32_t send_block(uint32_t length) {
        block_[0] = 255;
        out_.put(block_, 256);
        std::memmove(block_ + 1, block_ + 256, length - 255);
        return length - 255;
    }

    Output& out_;
    Dictionary& dictionary_;
    const Encoding& e_;
    uint32_t prefix_ = 0;
    bool started_ = false;
    uint32_t next_;   // the last code given out
    uint32_t size_;   // bits a code is written with
    uint32_t limit_;  // the code at which that changes
    Bits bits_;
    // The length byte, 255 bytes, and room for one 8-byte store past them.
    uint8_t block_[1 + 255 + 8] = {};
};

// With a full palette T is a colour too: a frame that shows it in a pixel
// of its own is written without transparency.
bool frame_keeps_transparency(const Encoding& e, const uint8_t* frame, const uint8_t* previous, int64_t w,
                              const GifBox& box) {
    if (!e.colour_is_t) return true;
    // Every byte is its own value then.
    const uint8_t t = e.transparent;
    for (int64_t y = box.top; y < box.top + box.height; ++y) {
        const uint8_t* row = frame + y * w + box.left;
        const uint8_t* before = previous ? previous + y * w + box.left : nullptr;
        bool shown = false;
        for (int64_t x = 0; x < box.width; ++x) shown |= row[x] == t && (!before || before[x] != t);
        if (shown) return false;
    }
    return true;
}

// One row of the box as values: each byte modulo the palette's count, T
// where the previous frame has the same value.
void row_values(const Encoding& e, const uint8_t* row, const uint8_t* before, size_t n, uint8_t* out) {
    uint8_t high = 0;
    for (size_t x = 0; x < n; ++x) high = std::max(high, row[x]);
    if (before)
        for (size_t x = 0; x < n; ++x) high = std::max(high, before[x]);
    if (high < e.count) {
        // Every byte is its own value: equal bytes are equal values.
        if (before)
            for (size_t x = 0; x < n; ++x) out[x] = row[x] == before[x] ? e.transparent : row[x];
        else
            std::memcpy(out, row, n);
        return;
    }
    for (size_t x = 0; x < n; ++x) {
        const uint8_t v = e.value_of[row[x]];
        out[x] = before && e.value_of[before[x]] == v ? e.transparent : v;
    }
}

void write_frame(Output& out, Dictionary& dictionary, const Encoding& e, uint32_t k, std::vector<uint8_t>& values) {
    const uint8_t* frame = gif_frame(k);
    const uint8_t* previous = k > 0 ? gif_frame(k - 1) : nullptr;
    const GifRecorder& recorder = gif_recorder();
    const int64_t w = recorder.width, h = recorder.height;
    const GifBox box = previous ? gif_frame_box(k) : GifBox{0, 0, w, h};
    const bool transparency = frame_keeps_transparency(e, frame, previous, w, box);

    const uint8_t control[] = {0x21, 0xF9, 0x04, static_cast<uint8_t>(transparency ? 0x05 : 0x04),
                               static_cast<uint8_t>(e.delay), static_cast<uint8_t>(e.delay >> 8), e.transparent, 0x00};
    out.put(control, sizeof control);
    out.put_byte(0x2C);
    out.put_u16(static_cast<uint32_t>(box.left) * e.scale);
    out.put_u16(static_cast<uint32_t>(box.top) * e.scale);
    out.put_u16(static_cast<uint32_t>(box.width) * e.scale);
    out.put_u16(static_cast<uint32_t>(box.height) * e.scale);
    out.put_byte(0x00);
    out.put_byte(static_cast<uint8_t>(e.min_bits));

    // A row visit repeats each value scale times; each row is visited scale times.
    const auto n = static_cast<size_t>(box.width);
    values.resize(e.scale > 1 ? n + n * e.scale : n);
    uint8_t* const row_out = values.data();
    uint8_t* const scaled = e.scale > 1 ? row_out + n : row_out;
    LzwEncoder lzw(out, dictionary, e);
    for (int64_t y = box.top; y < box.top + box.height; ++y) {
        const uint8_t* before = previous && transparency ? previous + y * w + box.left : nullptr;
        row_values(e, frame + y * w + box.left, before, n, row_out);
        if (e.scale > 1)
            for (size_t x = 0; x < n; ++x) std::memset(scaled + x * e.scale, row_out[x], e.scale);
        for (uint32_t repeat = 0; repeat < e.scale; ++repeat) lzw.feed(scaled, scaled + n * e.scale);
    }
    lzw.finish();
    out.put_byte(0x00);
}

Encoding encoding_for(uint32_t scale) {
    const unsigned count = pal_get().count;
    Encoding e;
    e.value_bits = 1;
    if (count > 1)
        while (e.value_bits < 8 && count >= (1u << e.value_bits)) ++e.value_bits;
    const unsigned table_size = 1u << e.value_bits;
    e.min_bits = e.value_bits < 2 ? 2 : static_cast<uint32_t>(e.value_bits);
    e.clear = 1u << e.min_bits;
    e.transparent = static_cast<uint8_t>(table_size - 1);
    e.count = count;
    for (unsigned i = 0; i < 256; ++i) e.value_of[i] = static_cast<uint8_t>(i % count);
    e.colour_is_t = count >= table_size;
    e.scale = scale;
    e.delay = gif_recorder().delay;
    return e;
}

}  // namespace

bool gif_encode(uint32_t scale, const GifSink& sink) {
    const GifRecorder& recorder = gif_recorder();
    const Palette& palette = pal_get();
    const Encoding e = encoding_for(scale);
    auto dictionary = std::make_unique<Dictionary>();
    if (!dictionary->allocate(e.value_bits)) return false;

    Output out(sink);
    out.put("GIF89a", 6);
    out.put_u16(static_cast<uint32_t>(recorder.width) * scale);
    out.put_u16(static_cast<uint32_t>(recorder.height) * scale);
    out.put_byte(static_cast<uint8_t>(0xF0 + (e.value_bits - 1)));
    out.put_byte(0);
    out.put_byte(0);
    log_info("palette bit depth: " + std::to_string(e.value_bits));
    const unsigned table_size = 1u << e.value_bits;
    for (unsigned i = 0; i < table_size; ++i) {
        const uint32_t c = palette.entries[i];
        const uint8_t rgb[] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
        const uint8_t filler[] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i)};
        out.put(i < e.count ? rgb : filler, 3);
    }
    if (recorder.delay != 0) {
        constexpr uint8_t kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                     '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
        out.put(kLoop, sizeof kLoop);
    }
    std::vector<uint8_t> values;
    const uint32_t frames = gif_get_length();
    for (uint32_t k = 0; k < frames; ++k)
        write_frame(out, *dictionary, e, k, values);
    out.put_byte(';');
    out.flush();
    return true;
}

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
    AtomicFile file;
    if (file.open(resolved) != 0) {
        log_warn("Failed to create gif file.");
        return;
    }
    // Dropped uncommitted, the file leaves the target as it was.
    if (!gif_encode(scale, [&file](const uint8_t* bytes, size_t size) { file.write(bytes, size); })) {
        log_warn("Couldn't make gif, not enough memory.");
        return;
    }
    if (const int error = file.commit()) {
        log_warn("Failed to write gif file " + resolved + ": " + std::strerror(error) + ".");
        return;
    }
    log_info("Done writing gif file " + resolved + "!");
}
