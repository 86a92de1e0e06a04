/*
 * Paces the main loop and reports how long frames take, all from the platform's millisecond ticks.
 * Each call of time_limit_frame closes one frame: it measures the work, waits out the rest of the
 * period, and records both lengths under the same ring index for the averages. The start of the
 * current frame is shared state, which time_freeze shifts and time_frame_left reads. Tick
 * differences are unsigned, so they stay right when the counter wraps.
 */
#include "talvo/core/clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/platform/seams.h"

namespace {

constexpr int kRing = 64;

struct FrameClock {
    uint32_t work_ring[kRing] = {};
    uint32_t frame_ring[kRing] = {};
    uint32_t ring_index = 0;
    uint32_t frame_period = 0;  // milliseconds; 0 for no limit
    // Relaxed order is enough, because no other data is published through this value.
    std::atomic<uint32_t> origin{0};  // also read by the audio thread
    double dt = 0;
    uint32_t frame_start = 0;
} clock_state;

// Durations are unsigned 32-bit millisecond counts: negative or NaN waits are 0.
uint32_t wait_ms(double seconds) { return conv_sat_u32(seconds * 1000.0); }

TimeParts parts_of(const std::tm* tm) {
    // The C library returns null when the year cannot be represented; the caller then gets all
    // zeros.
    if (!tm) return TimeParts{};
    return TimeParts{tm->tm_sec, tm->tm_min, tm->tm_hour, tm->tm_mday, tm->tm_mon + 1, tm->tm_year + 1900, tm->tm_wday};
}

}  // namespace

void time_init() {
    const uint32_t now = seam_ticks();
    clock_state.frame_start = now;
    clock_state.dt = 0.033;
    clock_state.origin.store(now, std::memory_order_relaxed);
    clock_state.frame_period = 16;
    log_info("Time system initialized.");
}

void time_clear_all() {
    FrameClock& c = clock_state;
    std::fill(std::begin(c.work_ring), std::end(c.work_ring), 0);
    std::fill(std::begin(c.frame_ring), std::end(c.frame_ring), 0);
    c.ring_index = c.frame_period = c.frame_start = 0;
    c.origin.store(0, std::memory_order_relaxed);
    c.dt = 0;
}

void time_reset() {
    clock_state.frame_period = 16;
    clock_state.origin.store(seam_ticks(), std::memory_order_relaxed);
}

void time_limit_frame() {
    FrameClock& c = clock_state;
    uint32_t now = seam_ticks();
    const uint32_t work = now - c.frame_start;
    c.ring_index = (c.ring_index + 1) % kRing;
    c.work_ring[c.ring_index] = work;
    uint32_t frame;
    if (work < c.frame_period) {
        // Cannot underflow: the wait equals frame_period - work, and work is smaller here. The
        // ticks are read again afterwards because a delay may overrun.
        seam_delay(c.frame_start + c.frame_period - now);
        now = seam_ticks();
        frame = now - c.frame_start;
    } else {
        frame = work;
    }
    c.frame_start = now;
    c.frame_ring[c.ring_index] = frame;
    c.dt = frame * 0.001;
}

// Whole milliseconds: 60 gives 16, and anything above 1000 gives 0, which means no limit.
void time_set_fps_limit(uint32_t n) { clock_state.frame_period = n != 0 ? 1000 / n : 0; }

double time_now() { return static_cast<uint32_t>(seam_ticks() - clock_state.origin.load(std::memory_order_relaxed)) * 0.001; }

double time_delta() { return clock_state.dt; }

void time_sleep(double seconds) { seam_delay(wait_ms(seconds)); }

void time_freeze(double seconds) {
    const uint32_t ms = wait_ms(seconds);
    seam_delay(ms);
    // Moving the frame start forward keeps the requested pause out of this frame's work time and
    // of the next time_delta.
    clock_state.frame_start += ms;
}

double time_fps() {
    uint64_t sum = 0;
    for (uint32_t f : clock_state.frame_ring) sum += f;
    // 64 frames times 1000 ms, with 1 added so that an empty ring does not divide by zero. Frames
    // of 16 ms sum to 1024 and give about 62.4.
    return 64000.0 / static_cast<double>(1 + sum);
}

double time_work_average() {
    uint64_t sum = 0;
    for (uint32_t w : clock_state.work_ring) sum += w;
    return static_cast<double>(sum / kRing) * 0.001;
}

double time_frame_left() {
    if (clock_state.frame_period == 0) return -999;
    // Past the deadline the difference wraps, and the signed cast below makes it negative: 5 ms
    // late gives -0.005.
    const uint32_t left = clock_state.frame_start + clock_state.frame_period - seam_ticks();
    return static_cast<int32_t>(left) * 0.001;
}

int64_t time_epoch() { return static_cast<int64_t>(std::time(nullptr)); }

TimeParts time_local_at(int64_t t) {
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm tm{};
    return parts_of(localtime_r(&when, &tm));
}

TimeParts time_utc_at(int64_t t) {
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm tm{};
    return parts_of(gmtime_r(&when, &tm));
}
