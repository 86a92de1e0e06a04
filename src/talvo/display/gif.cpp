// GIF recording: starting and stopping, capturing frames from the current
// target into the ring, and drawing recorded frames back into the target.
#include "talvo/display/gif.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/gfx/surface.h"

namespace {

GifRecorder recorder;

// Rings larger than this are refused like a failed allocation: the system
// would promise the memory and fail only when captures reach it.
constexpr uint64_t kMaxRingBytes = uint64_t{1} << 32;

// Frames compared read from memory: the bytes are asked for this far ahead
// of the comparison.
constexpr size_t kReadAhead = 4096;

#if defined(__SSE2__)
// Bit i set where the bytes at + i of a and b are equal, for 16 bytes.
int equal_mask(const uint8_t* a, const uint8_t* b, size_t at) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at))));
}
#endif

// Offset of the first byte where a and b differ; n when none does.
size_t first_difference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const auto equal = [&](size_t at) { return equal_mask(a, b, at); };
    const auto first_in = [](int mask) { return static_cast<size_t>(std::countr_one(static_cast<unsigned>(mask))); };
    if (n >= 16) {
        for (; i + 64 <= n; i += 64) {
            if (i + kReadAhead < n) {
                __builtin_prefetch(a + i + kReadAhead);
                __builtin_prefetch(b + i + kReadAhead);
            }
            if ((equal(i) & equal(i + 16) & equal(i + 32) & equal(i + 48)) != 0xFFFF) break;
        }
        for (; i + 16 <= n; i += 16)
            if (const int mask = equal(i); mask != 0xFFFF) return i + first_in(mask);
        if (i == n) return n;
        // The last 16 bytes, overlapping bytes known to be equal.
        const int mask = equal(n - 16);
        return mask == 0xFFFF ? n : n - 16 + first_in(mask);
    }
#endif
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// One past the offset of the last byte where a and b differ; 0 when none does.
size_t last_difference_end(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = n;
#if defined(__SSE2__)
    const auto equal = [&](size_t at) { return equal_mask(a, b, at); };
    const auto end_in = [](int mask) { return 16 - static_cast<size_t>(std::countl_one(static_cast<uint16_t>(mask))); };
    if (n >= 16) {
        for (; i >= 64; i -= 64)
            if ((equal(i - 64) & equal(i - 48) & equal(i - 32) & equal(i - 16)) != 0xFFFF) break;
        for (; i >= 16; i -= 16)
            if (const int mask = equal(i - 16); mask != 0xFFFF) return i - 16 + end_in(mask);
        if (i == 0) return 0;
        // The first 16 bytes, overlapping bytes known to be equal.
        const int mask = equal(0);
        return mask == 0xFFFF ? 0 : end_in(mask);
    }
#endif
    for (; i > 0; --i)
        if (a[i - 1] != b[i - 1]) return i;
    return 0;
}

// One pass from the top: unchanged rows are skipped in one run, and a
// changed row is read only up to its first and from its end down to its last
// change.
GifBox changed_box(const uint8_t* frame, const uint8_t* previous, int64_t w, int64_t h) {
    const auto width = static_cast<size_t>(w), total = width * static_cast<size_t>(h);
    size_t x0 = width, x1 = 0;
    int64_t y0 = -1, y1 = -1;
    for (size_t at = 0; at < total;) {
        at += first_difference(frame + at, previous + at, total - at);
        if (at == total) break;
        const size_t row = at - at % width;
        y1 = static_cast<int64_t>(row / width);
        if (y0 < 0) y0 = y1;
        x0 = std::min(x0, at - row);
        x1 = std::max(x1, last_difference_end(frame + row, previous + row, width) - 1);
        at = row + width;
    }
    if (y0 < 0) return {0, 0, 1, 1};
    return {static_cast<int64_t>(x0), y0, static_cast<int64_t>(x1 - x0 + 1), y1 - y0 + 1};
}

uint8_t* slot_of(uint32_t capture) {
    return recorder.ring.get() + (capture % recorder.max_frames) * recorder.frame_size;
}

}  // namespace

void GifRecorder::FreeRing::operator()(void* ring) const { std::free(ring); }

const GifRecorder& gif_recorder() { return recorder; }

bool gif_start(int32_t w, int32_t h, int64_t max_frames, double seconds) {
    recorder.ring.reset();
    recorder.boxes.reset();
    // Summed in 128 bits: the frame count can be any 64-bit number.
    if (__int128{w} + h + max_frames == 0) return true;
    if (w <= 0 || h <= 0 || max_frames <= 0) {
        log_warn("Could not start gif recording: width, height and max frame count must be above 0.");
        return false;
    }
    const uint64_t frame_size = uint64_t(w) * uint64_t(h);
    const auto frames = static_cast<uint64_t>(max_frames);
    // Zeroed: a slot never captured into draws as colour 0, not as old memory.
    // The slot count must fit the recorder's 32-bit count (2^32 one-pixel
    // frames would make it 0).
    if (frames <= UINT32_MAX && frame_size <= kMaxRingBytes / frames)
        recorder.ring.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(frames), static_cast<size_t>(frame_size))));
    if (!recorder.ring) {
        log_warn("Could not allocate memory for " + std::to_string(max_frames) + " frames of size " + std::to_string(w) +
                 " x " + std::to_string(h) + ". Maybe try with a lower max frame count.");
        return false;
    }
    // Never more memory than the ring's; without it boxes are found as the file is written.
    if (frames > 1 && frame_size >= sizeof(GifBox))
        recorder.boxes.reset(static_cast<GifBox*>(std::calloc(static_cast<size_t>(frames), sizeof(GifBox))));
    recorder.width = w;
    recorder.height = h;
    recorder.frame_size = static_cast<int64_t>(frame_size);
    recorder.max_frames = static_cast<uint32_t>(frames);
    recorder.delay = conv_trunc_i32(std::round(seconds * 100));
    recorder.captured = 0;
    return true;
}

void gif_capture(int32_t x, int32_t y) {
    const Surface* target = g_state->target;
    if (!recorder.ring || !target) return;
    const int64_t w = recorder.width, h = recorder.height;
    uint8_t* slot = slot_of(recorder.captured);
    const int64_t tw = target->width, th = target->height;
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, tw);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, th);
    // What lies outside the target is colour 0.
    if (x0 != x || y0 != y || x1 - x != w || y1 - y != h) std::memset(slot, 0, static_cast<size_t>(recorder.frame_size));
    if (x0 < x1) {
        const uint8_t* bytes = target->bytes();
        for (int64_t ty = y0; ty < y1; ++ty)
            std::memcpy(slot + (ty - y) * w + (x0 - x), bytes + ty * tw + x0, static_cast<size_t>(x1 - x0));
    }
    if (recorder.boxes && recorder.captured > 0)
        recorder.boxes[recorder.captured % recorder.max_frames] =
            changed_box(slot, slot_of(recorder.captured - 1), w, h);
    ++recorder.captured;
}

uint32_t gif_get_length() { return recorder.ring ? std::min(recorder.captured, recorder.max_frames) : 0; }

const uint8_t* gif_frame(uint32_t i) {
    const uint32_t n = recorder.max_frames;
    const uint32_t slot = (recorder.captured > n ? recorder.captured + i : i) % n;
    return recorder.ring.get() + slot * recorder.frame_size;
}

GifBox gif_frame_box(uint32_t i) {
    if (!recorder.boxes) return changed_box(gif_frame(i), gif_frame(i - 1), recorder.width, recorder.height);
    const uint32_t n = recorder.max_frames;
    return recorder.boxes[(recorder.captured > n ? recorder.captured + i : i) % n];
}

void gif_draw_frame(uint32_t i, int32_t x, int32_t y) {
    gif_draw_frame_scaled(i, x, y, recorder.width, recorder.height);
}

void gif_draw_frame_scaled(uint32_t i, int32_t x, int32_t y, int32_t w, int32_t h) {
    gif_draw_frame_part(i, x, y, w, h, 0, 0, recorder.width, recorder.height);
}

void gif_draw_frame_part(uint32_t i, int32_t x, int32_t y, int32_t w_, int32_t h_, int32_t sx_, int32_t sy_, int32_t sw_,
                         int32_t sh_) {
    const State& state = *g_state;
    Surface* target = state.target;
    if (!recorder.ring || !target) return;
    int64_t w = w_, h = h_, sx = sx_, sy = sy_, sw = sw_, sh = sh_;
    const int64_t fw = recorder.width, fh = recorder.height;
    if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0 || sx > fw || sy > fh || sx + sw <= 0 || sy + sh <= 0) return;
    int64_t X = int64_t{x} - state.camera_x, Y = int64_t{y} - state.camera_y;
    // Source edges outside the frame move the destination edges with them.
    const auto cut_source = [](int64_t& at, int64_t& size, int64_t& source, int64_t& source_size, int64_t frame_size) {
        if (source < 0) {
            const int64_t d = size * source / source_size;
            at -= d;
            size += d;
            source_size += source;
            source = 0;
        }
        if (source + source_size > frame_size) {
            const int64_t over = source + source_size - frame_size;
            size -= size * over / source_size;
            source_size -= over;
        }
    };
    cut_source(X, w, sx, sw, fw);
    cut_source(Y, h, sy, sh, fh);
    // The clip, never past the target.
    const int64_t cx0 = std::max<int64_t>(state.clip_x0, 0), cx1 = std::min<int64_t>(state.clip_x1, target->width - 1);
    const int64_t cy0 = std::max<int64_t>(state.clip_y0, 0), cy1 = std::min<int64_t>(state.clip_y1, target->height - 1);
    const int64_t c0 = X < cx0 ? cx0 - X : 0, c1 = X + w > cx1 ? cx1 - X + 1 : w;
    const int64_t r0 = Y < cy0 ? cy0 - Y : 0, r1 = Y + h > cy1 ? cy1 - Y + 1 : h;
    if (c1 <= 0 || r1 <= 0 || c0 >= c1 || r0 >= r1 || sw <= 0 || sh <= 0) return;
    const double xstep = std::fabs(static_cast<double>(sw) / static_cast<double>(w));
    const double ystep = std::fabs(static_cast<double>(sh) / static_cast<double>(h));
    // Source columns by destination column, the running value in double precision.
    static std::vector<int64_t> source_x;
    source_x.resize(static_cast<size_t>(c1 - c0));
    double at = static_cast<double>(sx) + xstep * static_cast<double>(c0);
    for (int64_t c = c0; c < c1; ++c, at += xstep)
        source_x[static_cast<size_t>(c - c0)] = std::clamp<int64_t>(conv_trunc_i64(at), 0, fw - 1);
    const uint8_t* frame = gif_frame(i);
    uint8_t* bytes = target->bytes();
    at = static_cast<double>(sy) + ystep * static_cast<double>(r0);
    for (int64_t r = r0; r < r1; ++r, at += ystep) {
        const uint8_t* source = frame + std::clamp<int64_t>(conv_trunc_i64(at), 0, fh - 1) * fw;
        uint8_t* row = bytes + (Y + r) * target->width + X;
        for (int64_t c = c0; c < c1; ++c) row[c] = source[source_x[static_cast<size_t>(c - c0)]];
    }
}
