/*
 * One shared five-word state feeds the scaled, indexed and integer draws through rng_next, so the
 * order of calls decides which numbers each gets.
 */
#include "talvo/core/rng.h"

#include "talvo/core/clock.h"
#include "talvo/core/convert.h"
#include "talvo/core/maths.h"

namespace {

struct RngState {
    uint32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123, v = 886756453;
    uint32_t seedings = 0;
} rng;

// The largest output maps to exactly 1, so rng_int(6) can, very rarely, give 6.
constexpr double kMaxOutput = 4294967295.0;

}  // namespace

void rng_seed(uint32_t s) {
    rng.x = s;
    rng.y = (s >> 1) + 362436069u;
    rng.z = (s >> 3) + 521288629u;
    rng.w = (s >> 5) + 88675123u;
    rng.v = (s >> 7) + 886756453u;
}

uint32_t rng_next() {
    const uint32_t t = rng.x ^ (rng.x >> 7);
    rng.x = rng.y;
    rng.y = rng.z;
    rng.z = rng.w;
    rng.w = rng.v;
    rng.v = rng.v ^ (rng.v << 6) ^ t ^ (t << 13);
    return rng.v * (2 * rng.y + 1);
}

// The count, which rng_seed leaves alone, sets apart seedings within one millisecond; a draw from
// the old state is mixed in too.
void rng_seed_from_clock() {
    const uint32_t e = static_cast<uint32_t>(time_epoch());
    const uint32_t m = static_cast<uint32_t>(conv_trunc_i32(time_now() * 1000.0));
    ++rng.seedings;
    const uint32_t mixed = m + rng.seedings + e;
    rng_seed(mixed ^ rng_next());
}

double rng_scale(double x) { return x * rng_next() / kMaxOutput; }

// A zero n returns without advancing the state.
uint32_t rng_index(uint32_t n) { return n != 0 ? rng_next() % n : 0; }

int32_t rng_int(double x) { return conv_trunc_i32(static_cast<double>(math_floor(x * rng_next() / kMaxOutput))); }

double rng_scale_int(int32_t n) { return rng_next() / kMaxOutput * n; }

void rng_reset() { rng = RngState{}; }
