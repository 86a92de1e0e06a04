// The frame clock on the test runtime's clock, which moves only when a test
// says the frame worked or the engine waits: what each frame limit means for
// the wait, dt, fps and aft, and how sleep and freeze are counted.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "talvo/core/clock.h"
#include "talvo/core/script_api.h"
#include "talvo/platform/seams.h"

namespace {

constexpr uint32_t kStart = 1000;

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        seam_fake_clock(true, kStart);
        time_clear_all();
        time_init();
        L_ = luaL_newstate();
        for (const ApiFunction& f : api_functions_time()) lua_register(L_, f.name, f.function);
    }
    void TearDown() override {
        lua_close(L_);
        seam_fake_clock(false);
    }

    // One frame: `work` milliseconds of work, then the limiter. Gives the
    // milliseconds the limiter waited (the clock moves only by work and waits).
    uint32_t frame(uint32_t work) {
        seam_clock_advance(work);
        const uint32_t before = seam_ticks();
        time_limit_frame();
        return seam_ticks() - before;
    }

    void run(const std::string& code) {
        if (luaL_dostring(L_, code.c_str()) != 0) ADD_FAILURE() << lua_tostring(L_, -1);
    }
    double number(const std::string& expression) {
        run("return " + expression);
        const double value = lua_tonumber(L_, -1);
        lua_settop(L_, 0);
        return value;
    }

    lua_State* L_ = nullptr;
};

TEST_F(ClockTest, BeforeTheFirstFrame) {
    EXPECT_DOUBLE_EQ(number("dt()"), 0.033);
    EXPECT_DOUBLE_EQ(number("delta()"), 0.033);
    EXPECT_DOUBLE_EQ(number("fps()"), 64000);
    EXPECT_DOUBLE_EQ(number("aft()"), 0);
    EXPECT_DOUBLE_EQ(number("t()"), 0);
    EXPECT_DOUBLE_EQ(time_frame_left(), 0.016);
}

TEST_F(ClockTest, FpslimitGivesTheFramePeriod) {
    struct Case {
        const char* call;
        uint32_t period;  // milliseconds; 0 for no limit
    };
    const Case cases[] = {
        {"fpslimit(60)", 16},  {"fpslimit(30)", 33},     {"fpslimit(1000)", 1},   {"fpslimit(1)", 1000},
        {"fpslimit(59.9)", 16}, {"fpslimit('30')", 33},   {"fpslimit(1001)", 0},   {"fpslimit(0)", 0},
        {"fpslimit(-5)", 0},   {"fpslimit()", 0},         {"fpslimit(0.5)", 0},    {"fpslimit(2^31)", 0},
        {"fpslimit(0/0)", 0},  {"fpslimit(1/0)", 0},      {"fpslimit(2^31 - 1)", 0}, {"fpslimit({})", 0},
    };
    for (const Case& c : cases) {
        run(c.call);
        frame(0);
        // An idle frame lasts exactly the period; the next one has all of it left.
        EXPECT_EQ(frame(0), c.period) << c.call;
        EXPECT_DOUBLE_EQ(number("dt()"), c.period * 0.001) << c.call;
        EXPECT_DOUBLE_EQ(time_frame_left(), c.period ? c.period * 0.001 : -999) << c.call;
    }
}

TEST_F(ClockTest, TheLimiterWaitsForTheRestOfThePeriod) {
    struct Case {
        const char* name;
        uint32_t work, overshoot;
        uint32_t wait;
        double dt;
    };
    const Case cases[] = {
        {"short work", 5, 0, 11, 0.016},
        {"work of a whole period", 16, 0, 0, 0.016},
        {"long work", 40, 0, 0, 0.040},
        {"the wait overshoots", 5, 3, 14, 0.019},
    };
    for (const Case& c : cases) {
        seam_clock_overshoot(c.overshoot);
        EXPECT_EQ(frame(c.work), c.wait) << c.name;
        EXPECT_DOUBLE_EQ(number("dt()"), c.dt) << c.name;
        // No catch-up: the next frame gets a whole period from the end of this one.
        seam_clock_overshoot(0);
        EXPECT_DOUBLE_EQ(time_frame_left(), 0.016) << c.name;
        EXPECT_EQ(frame(0), 16u) << c.name;
    }
}

TEST_F(ClockTest, FrameLeftTurnsNegativeAfterTheDeadline) {
    frame(0);
    seam_clock_advance(20);
    EXPECT_DOUBLE_EQ(time_frame_left(), -0.004);
}

TEST_F(ClockTest, FpsAndAftAverageTheLast64Frames) {
    frame(5);
    EXPECT_DOUBLE_EQ(number("fps()"), 64000.0 / 17);
    EXPECT_DOUBLE_EQ(number("aft()"), 0);  // 5 / 64 rounds down to 0 ms
    for (int i = 0; i < 63; ++i) frame(5);
    EXPECT_DOUBLE_EQ(number("fps()"), 64000.0 / (1 + 64 * 16));
    EXPECT_DOUBLE_EQ(number("aft()"), 0.005);
    // Older frames drop out of the rings.
    for (int i = 0; i < 64; ++i) frame(40);
    EXPECT_DOUBLE_EQ(number("fps()"), 64000.0 / (1 + 64 * 40));
    EXPECT_DOUBLE_EQ(number("aft()"), 0.040);
}

TEST_F(ClockTest, SleepCountsAsWorkAndFreezeAsNeither) {
    struct Case {
        const char* call;
        uint32_t waited;       // by the call itself
        uint32_t limiter_wait;  // after 5 ms of other work
        double dt, aft_ms;     // aft over one frame, in ring milliseconds
    };
    const Case cases[] = {
        {"sleep(0.5)", 500, 0, 0.505, 505},
        {"freeze(0.5)", 500, 11, 0.016, 5},
        {"sleep(0.0019)", 1, 10, 0.016, 6},
        {"freeze(0.0019)", 1, 11, 0.016, 5},
        // Waits that are not whole positive milliseconds wait nothing.
        {"sleep(-1)", 0, 11, 0.016, 5},
        {"freeze(-1)", 0, 11, 0.016, 5},
        {"sleep(0/0)", 0, 11, 0.016, 5},
        {"freeze('x')", 0, 11, 0.016, 5},
    };
    for (const Case& c : cases) {
        time_clear_all();
        time_init();
        const double t0 = number("t()");
        seam_clock_advance(5);
        const uint32_t before = seam_ticks();
        run(c.call);
        EXPECT_EQ(seam_ticks() - before, c.waited) << c.call;
        EXPECT_EQ(frame(0), c.limiter_wait) << c.call;
        EXPECT_DOUBLE_EQ(number("dt()"), c.dt) << c.call;
        EXPECT_DOUBLE_EQ(number("aft()"), static_cast<uint32_t>(c.aft_ms / 64) * 0.001) << c.call;
        // t counts every millisecond, frozen or not.
        EXPECT_DOUBLE_EQ(number("t()") - t0, (5 + c.waited + c.limiter_wait) * 0.001) << c.call;
    }
}

TEST_F(ClockTest, ResetRestartsTAndTheDefaultLimit) {
    run("fpslimit(0)");
    seam_clock_advance(2500);
    EXPECT_DOUBLE_EQ(number("t()"), 2.5);
    frame(0);
    time_reset();
    EXPECT_DOUBLE_EQ(number("t()"), 0);
    EXPECT_EQ(frame(0), 16u);
    // dt and the rings carry over.
    EXPECT_DOUBLE_EQ(number("dt()"), 0.016);
    EXPECT_DOUBLE_EQ(number("fps()"), 64000.0 / (1 + 2500 + 16));
}

TEST_F(ClockTest, TicksWrapAround) {
    seam_fake_clock(true, 0xFFFFFFF0u);
    time_init();
    frame(5);
    EXPECT_DOUBLE_EQ(number("dt()"), 0.016);
    seam_clock_advance(100);
    EXPECT_DOUBLE_EQ(number("t()"), 0.116);
    EXPECT_DOUBLE_EQ(time_frame_left(), -0.084);
}

}  // namespace
