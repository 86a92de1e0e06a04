#pragma once
// A fixture for the online services: the fake Steam and Discord layers start
// from nothing (no client running), the bridge from program start, and the
// log is captured.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "talvo/online/discord.h"
#include "talvo/online/steam.h"
#include "talvo/platform/discord_fake.h"
#include "talvo/platform/steam_fake.h"

class OnlineTest : public ::testing::Test {
protected:
    OnlineTest() { clear(); }
    ~OnlineTest() override {
        EXPECT_EQ(fake_steam().protocol_errors, 0);
        clear();
    }

    // Starts Steam with a client running; what the start asked is forgotten.
    void start_steam(uint32_t app_id = 480) {
        fake_steam().init_result = 0;
        ASSERT_TRUE(stm_init(app_id));
        fake_steam().calls.clear();
        log.clear();
    }

    void start_discord() {
        fake_discord().create_result = kDiscordResultOk;
        ASSERT_TRUE(dsc_init(1234, false));
        log.clear();
    }

    LogCapture log;

private:
    static void clear() {
        dsc_shutdown();
        stm_clear();
        fake_steam_reset();
        fake_discord_reset();
    }
};
