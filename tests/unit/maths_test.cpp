/*
 * Checks the engine's random numbers, maths functions, conversions to integers and parts of its
 * log against fixed values, and the floors also against the library's floor on random bit
 * patterns. The random generator has one state for the whole program, so the tests reset or seed
 * it before draws whose exact values they expect. The batch floor helpers return a failure text
 * that is empty on success, and both conversion tests use them. The last test logs from a child
 * process that has used up its memory, and the parent then reads the exit code and the log file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "address_space.h"
#include "log_capture.h"

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/maths.h"
#include "talvo/core/rng.h"

namespace {

TEST(Rng, SequencesForFixedSeeds) {
    struct Case {
        bool seeded;
        uint32_t seed;
        uint32_t expected[3];
    };
    // The first case is not seeded and draws from the state this reset leaves, so it has to stay
    // ahead of the seeded cases.
    rng_reset();
    const Case cases[] = {
        {false, 0, {2693114382u, 1871987772u, 32100770u}},
        {true, 1, {487840268u, 1746397606u, 2373279672u}},
        {true, 0, {3427463543u, 3753203277u, 1892751491u}},
    };
    for (const Case& c : cases) {
        if (c.seeded) rng_seed(c.seed);
        for (uint32_t e : c.expected) EXPECT_EQ(rng_next(), e) << "seed " << c.seed;
    }
}

TEST(Rng, DerivedDraws) {
    rng_seed(0);
    // The draw 3427463543 read as a signed number is 3427463543 - 4294967296 = -867503753.
    EXPECT_EQ(static_cast<int32_t>(rng_next()), -867503753);
    rng_seed(0);
    // The divisor is 2^32 - 1 and not 2^32, so the largest draw gives the full bound.
    EXPECT_DOUBLE_EQ(rng_scale(2.0), 2.0 * 3427463543.0 / 4294967295.0);
    rng_seed(0);
    EXPECT_EQ(rng_index(10), 3427463543u % 10);
    rng_seed(0);
    // The draw is about 0.798 of the range. Times -3 this is about -2.39, and the floor takes it
    // down to -3, where cutting the fraction would give -2.
    EXPECT_EQ(rng_int(-3), static_cast<int32_t>(std::floor(-3.0 * 3427463543.0 / 4294967295.0)));
    EXPECT_EQ(rng_index(0), 0u);  // no division by zero
}

TEST(Maths, CosineAndSine) {
    // Angles are in turns, so 0.25 is a quarter circle. The last case gives 1 and not the -1 of a
    // half turn: a float has 24 significant bits, so in one 16777216.5 becomes 16777216, a whole
    // number of turns.
    const struct {
        double x, expected;
    } exact[] = {{0, 1}, {0.25, 0}, {0.5, -1}, {1, 1}, {-0.5, -1}, {16777216.5, 1}};
    for (const auto& c : exact) EXPECT_NEAR(math_cos(c.x), c.expected, 1e-15) << c.x;
    // The true cosine is 0.7071068. The function approximates it and is off by about 8e-6 here,
    // which is why the sweep below allows 2e-5.
    EXPECT_NEAR(math_cos(0.125), 0.7071146, 1e-6);
    EXPECT_NEAR(math_sin(0.25), 1.0, 1e-15);
    EXPECT_EQ(math_cos(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(math_cos(std::numeric_limits<double>::infinity()), 1.0);
    for (double x = -3; x < 3; x += 0.01) {
        // The approximation may miss the cosine slightly, but it must not leave the range from -1
        // to 1.
        EXPECT_LE(std::fabs(math_cos(x)), 1.0);
        EXPECT_NEAR(math_cos(x), std::cos(x * 2 * M_PI), 2e-5) << x;
    }
}

TEST(Maths, ModuloRoundingAndWaves) {
    // The result is not negative whatever the sign of the divisor: both calls give 2, where
    // std::fmod would give -1.
    EXPECT_EQ(math_mod(-1, 3), 2);
    EXPECT_EQ(math_mod(-1, -3), 2);
    EXPECT_EQ(math_triangle(0.25), 0);
    EXPECT_EQ(math_triangle(-0.25), 0);
    EXPECT_NEAR(math_warp(0.9, 0.1, 1), 0.2, 1e-12);
    EXPECT_EQ(math_round(2.5), 3);
    // Halves round away from zero.
    EXPECT_EQ(math_round(-2.5), -3);
    EXPECT_EQ(math_sign(0), 1);
    EXPECT_EQ(math_sign_int(0), 1);
    EXPECT_EQ(math_mod_int(-7, 3), 2);
    // A zero divisor gives 0. The next case needs care as well, because the quotient of INT32_MIN
    // and -1 does not fit in 32 bits.
    EXPECT_EQ(math_mod_int(5, 0), 0);
    EXPECT_EQ(math_mod_int(std::numeric_limits<int32_t>::min(), -1), 0);
    // The positive value 2147483648 does not fit, so the lowest integer stays as it is. Likewise
    // 65536 squared is 2^32, whose low 32 bits are 0.
    EXPECT_EQ(math_abs_int(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(math_square_int(65536), 0);
    // The result is in turns too, and the arguments are not in the library's order: std::atan2(0,
    // 1) is 0, not a quarter turn.
    EXPECT_NEAR(math_atan2(0, 1), 0.25, 1e-12);
}

// The floors of N values at once against the floor of each; returns what the
// batch reported for "nothing at INT32_MIN" against the truth, as a failure text.
template <int N>
std::string floors_at_once_differ(const double* x) {
    int32_t got[N + 1];
    got[N] = 12345;  // a guard: nothing past the N results is written
    const bool fits = conv_floor_i32_n<N>(x, got);
    bool any_lowest = false;
    for (int i = 0; i < N; ++i) {
        if (got[i] != conv_floor_i32(x[i])) return std::to_string(N) + " at once: " + std::to_string(x[i]);
        any_lowest = any_lowest || got[i] == INT32_MIN;
    }
    if (got[N] != 12345) return std::to_string(N) + " at once wrote past its end";
    // The batch returns true when no result is INT32_MIN, so the two flags must differ. A genuine
    // floor of -2147483648 counts just like an out-of-range value.
    if (fits == any_lowest) return std::to_string(N) + " at once misreports INT32_MIN";
    return "";
}

// Tries each batch size from 1 to 8 on the same values, so x must point to at least eight of them.
std::string any_floors_at_once_differ(const double* x) {
    for (const std::string& failure :
         {floors_at_once_differ<1>(x), floors_at_once_differ<2>(x), floors_at_once_differ<3>(x),
          floors_at_once_differ<4>(x), floors_at_once_differ<5>(x), floors_at_once_differ<6>(x),
          floors_at_once_differ<7>(x), floors_at_once_differ<8>(x)})
        if (!failure.empty()) return failure;
    return "";
}

TEST(Convert, OutOfRangeAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values that do not fit, and NaN, become the lowest integer of the result type. The range
    // applies after rounding: 2147483647.9 still fits, and -2147483647.5 truncates to -2147483647
    // but has the floor -2147483648, which is a valid result.
    const struct {
        double x;
        int32_t trunc, floor;
        int64_t floor64;
    } cases[] = {
        {3.7, 3, 3, 3},
        {-0.5, 0, -1, -1},
        {-2.5, -2, -3, -3},
        {-3.0, -3, -3, -3},
        {-0.0, 0, 0, 0},
        {2147483647.9, 2147483647, 2147483647, 2147483647},
        {-2147483647.5, -2147483647, INT32_MIN, -2147483648},
        {-2147483648.0, INT32_MIN, INT32_MIN, -2147483648},
        {-1e19, INT32_MIN, INT32_MIN, INT64_MIN},
        {-9223372036854775808.0, INT32_MIN, INT32_MIN, INT64_MIN},
        {-9223372036854773760.0, INT32_MIN, INT32_MIN, -9223372036854773760},
        {9223372036854774784.0, INT32_MIN, INT32_MIN, 9223372036854774784},
        {9223372036854775808.0, INT32_MIN, INT32_MIN, INT64_MIN},
        {-4503599627370495.5, INT32_MIN, INT32_MIN, -4503599627370496},
        {4294967296.5, INT32_MIN, INT32_MIN, 4294967296},
        {2147483648.0, INT32_MIN, INT32_MIN, 2147483648},
        {-2147483648.5, INT32_MIN, INT32_MIN, -2147483649},
        {1e300, INT32_MIN, INT32_MIN, INT64_MIN},
        {nan, INT32_MIN, INT32_MIN, INT64_MIN},
        {-nan, INT32_MIN, INT32_MIN, INT64_MIN},
        {inf, INT32_MIN, INT32_MIN, INT64_MIN},
        {-inf, INT32_MIN, INT32_MIN, INT64_MIN},
    };
    std::vector<double> xs;
    for (const auto& c : cases) xs.push_back(c.x);
    // A window of eight slides over the 22 values, from start 0 to start 14, so that special
    // values meet different neighbours and places in a batch.
    for (size_t i = 0; i + 8 <= xs.size(); ++i) EXPECT_EQ(any_floors_at_once_differ(xs.data() + i), "");
    for (const auto& c : cases) {
        EXPECT_EQ(conv_trunc_i32(c.x), c.trunc) << c.x;
        EXPECT_EQ(conv_floor_i32(c.x), c.floor) << c.x;
        EXPECT_EQ(conv_floor_i64(c.x), c.floor64) << c.x;
    }
    // The result is the low 32 bits of the whole number: -1 has all of them set, and 2^32 + 5
    // leaves 5. The conv_sat_u32 calls clamp to the range instead and turn NaN into 0.
    EXPECT_EQ(conv_trunc_u32_low(-1.0), 0xFFFFFFFFu);
    EXPECT_EQ(conv_trunc_u32_low(4294967296.0 + 5), 5u);
    EXPECT_EQ(conv_trunc_i64(nan), INT64_MIN);
    EXPECT_EQ(conv_sat_u32(-5), 0u);
    EXPECT_EQ(conv_sat_u32(1e20), UINT32_MAX);
    EXPECT_EQ(conv_sat_u32(nan), 0u);
}

// The floors agree with the library's floor converted by the range rule, over
// doubles of every exponent and sign (random bit patterns, NaNs included),
// one at a time and several at once.
TEST(Convert, FloorsMatchTheLibraryFloor) {
    // The seed is fixed, so a failure comes back on the next run.
    std::mt19937_64 rng(11);
    // The values are kept in a ring that starts as zeros, so a full batch can be read from the
    // first round on. Plain numbers come at every third round and so land in slots 0, 3 and 6,
    // between arbitrary doubles.
    std::vector<double> recent(9, 0.0);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds keep the sign and fraction but get an exponent field from 0x41D to 0x440.
        // That means sizes from 2^30 to just under 2^66, on both sides of the limits at 2^31 and
        // 2^63.
        uint64_t bits = rng();
        // Half of them near the integer ranges' edges, where the rounding matters.
        if (i % 2) bits = (bits & 0x800FFFFFFFFFFFFFu) | (uint64_t{0x41D + rng() % 0x24} << 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        ASSERT_EQ(conv_floor_i32(x), conv_trunc_i32(std::floor(x))) << x;
        ASSERT_EQ(conv_floor_i64(x), conv_trunc_i64(std::floor(x))) << x;
        // Sometimes a plain number among them, so that some batches fit.
        recent[static_cast<size_t>(i) % recent.size()] = i % 3 ? x : static_cast<double>(rng() % 4001) / 8 - 250;
        if (i % 4 == 0) ASSERT_EQ(any_floors_at_once_differ(recent.data() + i % 2), "");
    }
}

TEST(Log, HexFormat) {
    // With "whole" set the digits are filled up to full bytes, so 291 gives 0123 and 0 gives 00.
    // Without it there are no leading zeros.
    const struct {
        uint32_t value;
        bool whole, prefix;
        const char* text;
    } cases[] = {
        {255, true, true, "0xFF"},    {255, false, true, "0xFF"}, {0, true, true, "0x00"},
        {0, false, true, "0x0"},      {291, true, true, "0x0123"}, {291, false, true, "0x123"},
        {4096, true, false, "1000"},  {0xFFFFFFFF, true, true, "0xFFFFFFFF"}, {0x12345, true, false, "012345"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_format_hex(c.value, c.whole, c.prefix), c.text) << c.value;
}

TEST(Log, WritesItsLinesWithNoMemoryLeft) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
#endif
    // The log is opened before the fork, so the child writes to the file that the parent reads
    // afterwards.
    LogCapture log;
    // Lines far larger than anything left to allocate.
    const std::string text(size_t{4} << 20, 'x');
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child takes every byte its address space may still hold.
        if (!limit_address_space(rlim_t{64} << 20)) _exit(2);
        // Each block stores the address of the one before it, so the chain needs no memory of its
        // own.
        void* taken = nullptr;
        // The size is halved each time malloc fails, which also fills the gaps too small for
        // larger blocks.
        for (size_t size = size_t{1} << 20; size >= sizeof(void*); size /= 2)
            while (void* block = std::malloc(size)) {
                *static_cast<void**>(block) = taken;
                taken = block;
            }
        // Whatever escapes ends the child here, never in the test runner's
        // own code, which would go on to run the other tests in the child.
        try {
            log_info(text);
            log_warn(text);
            log_error(text);
            log_duplicate("out_of_memory");
            // A short line after the huge ones shows that the log still works once they are
            // written.
            log_info("after");
        } catch (const std::exception&) {
            _exit(3);
        }
        // The exit codes tell the parent what happened: 2 for a limit that could not be set, 3 for
        // an exception and 0 for success. _exit skips the exit handlers that the child copied from
        // the test runner.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // _exit does not flush stdio buffers, so these lines are in the file only if the log passed
    // them on as they were logged.
    EXPECT_TRUE(log.has("  . " + text));
    EXPECT_TRUE(log.has(" !! " + text));
    EXPECT_TRUE(log.has("ERR " + text));
    EXPECT_TRUE(log.has("  . after"));
}

}  // namespace
