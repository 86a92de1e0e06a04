// GIF recording: starting and stopping, capturing frames from the current
// target into the ring, and drawing recorded frames back into the target.
#include "talvo/display/gif.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/gfx/surface.h"

namespace {

GifRecorder recorder;

// Rings larger than this are refused like a failed allocation: the system
// would promise the memory and fail only when captures reach it.
constexpr uint64_t kMaxRingBytes = uint64_t{1} << 32;

}  // namespace

void GifRecorder::FreeRing::operator()(uint8_t* ring) const { std::free(ring); }

const GifRecorder& gif_recorder() { return recorder; }

bool gif_start(int32_t w, int32_t h, int64_t max_frames, double seconds) {
    recorder.ring.reset();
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
    uint8_t* slot = recorder.ring.get() + (recorder.captured % recorder.max_frames) * recorder.frame_size;
    std::memset(slot, 0, static_cast<size_t>(recorder.frame_size));
    const int64_t tw = target->width, th = target->height;
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, tw);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, th);
    if (x0 < x1) {
        const uint8_t* bytes = target->bytes();
        for (int64_t ty = y0; ty < y1; ++ty)
            std::memcpy(slot + (ty - y) * w + (x0 - x), bytes + ty * tw + x0, static_cast<size_t>(x1 - x0));
    }
    ++recorder.captured;
}

uint32_t gif_get_length() { return recorder.ring ? std::min(recorder.captured, recorder.max_frames) : 0; }

const uint8_t* gif_frame(uint32_t i) {
    const uint32_t n = recorder.max_frames;
    const uint32_t slot = (recorder.captured > n ? recorder.captured + i : i) % n;
    return recorder.ring.get() + slot * recorder.frame_size;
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
