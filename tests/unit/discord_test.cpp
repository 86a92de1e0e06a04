// Discord rich presence over the fake Discord layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "online_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

class DiscordTest : public OnlineTest {};

TEST_F(DiscordTest, WithoutDiscordStartingFailsAndMayBeTriedAgain) {
    // The second argument picks the creation flag: false asks for kDiscordCreateNoRequireDiscord,
    // true for the default. A failed start must leave nothing behind that blocks the next one.
    EXPECT_FALSE(dsc_init(123, false));
    EXPECT_FALSE(dsc_init(456, true));
    EXPECT_EQ(log.text(), " !! Could not initialize Discord API.\n !! Could not initialize Discord API.\n");
    EXPECT_THAT(fake_discord().creates,
                ElementsAre(Pair(123, kDiscordCreateNoRequireDiscord), Pair(456, kDiscordCreateDefault)));
    EXPECT_FALSE(dsc_is_initialized());

    // A core left behind by a failed start is destroyed.
    fake_discord().core_on_failure = true;
    EXPECT_FALSE(dsc_init(1, false));
    EXPECT_EQ(fake_discord().cores_alive, 0);
    EXPECT_EQ(fake_discord().cores_destroyed, 1);

    fake_discord().create_result = kDiscordResultOk;
    fake_discord().core_on_failure = false;
    EXPECT_TRUE(dsc_init(1, false));
}

TEST_F(DiscordTest, StartsOnceWithALogHook) {
    fake_discord().create_result = kDiscordResultOk;
    EXPECT_TRUE(dsc_init(-5, false));
    EXPECT_EQ(log.text(), "  . OK\n");
    EXPECT_TRUE(dsc_is_initialized());
    EXPECT_TRUE(fake_discord().log_hook_set);
    EXPECT_EQ(fake_discord().log_hook_level, kDiscordLogDebug);

    log.clear();
    // A second start while running returns false, logs nothing and never reaches the create call,
    // so the first core stays in use.
    EXPECT_FALSE(dsc_init(7, true));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(fake_discord().creates.size(), 1u);

    // Both levels come out with the same " !! Discord: " prefix. The log is read only after the
    // callbacks have run.
    fake_discord_log(1, "error line");
    fake_discord_log(4, "debug line");
    dsc_run_callbacks();
    EXPECT_EQ(log.text(), " !! Discord: error line\n !! Discord: debug line\n");

    dsc_shutdown();
    EXPECT_FALSE(dsc_is_initialized());
    EXPECT_EQ(fake_discord().cores_destroyed, 1);
    // After shutdown this must not reach the core, so the count stays at 1 from the run above.
    dsc_run_callbacks();
    EXPECT_EQ(fake_discord().callback_runs, 1);
}

TEST_F(DiscordTest, WhileOffNothingIsSetOrPublished) {
    // Values set before a start are dropped rather than kept for later: neither the name "A" nor
    // the start time shows up in the first activity published below.
    dsc_set_name("A");
    dsc_set_start_now();
    dsc_update_activity();
    dsc_run_callbacks();
    EXPECT_THAT(fake_discord().published, IsEmpty());
    EXPECT_EQ(fake_discord().callback_runs, 0);

    // A start makes a fresh, zero-filled activity.
    start_discord();
    dsc_update_activity();
    ASSERT_EQ(fake_discord().published.size(), 1u);
    EXPECT_EQ(fake_discord().published[0].name, "");
    EXPECT_EQ(fake_discord().published[0].timestamps.start, 0);
}

TEST_F(DiscordTest, EveryFieldIsKeptAndPublishedWhole) {
    start_discord();
    dsc_set_type("Listening");
    dsc_set_app_id(-9);
    dsc_set_name("N");
    dsc_set_details("D");
    dsc_set_state("S");
    dsc_set_large_image("li");
    dsc_set_large_text("lt");
    dsc_set_small_image("si");
    dsc_set_small_text("st");
    // The clock is read on both sides of the call, because the exact second it stores cannot be
    // known in advance.
    const int64_t before = std::time(nullptr);
    dsc_set_start_now();
    const int64_t after = std::time(nullptr);
    dsc_update_activity();
    // Only the details change between the two updates. The second must still carry all the other
    // fields, and the first must keep its own "D", so each is published as a separate whole.
    dsc_set_details("D2");
    dsc_update_activity();

    ASSERT_EQ(fake_discord().published.size(), 2u);
    const DiscordActivity& a = fake_discord().published[1];
    EXPECT_EQ(a.type, 2);
    EXPECT_EQ(a.application_id, -9);
    EXPECT_EQ(a.name, "N");
    EXPECT_EQ(a.details, "D2");
    EXPECT_EQ(a.state, "S");
    EXPECT_EQ(a.assets.large_image, "li");
    EXPECT_EQ(a.assets.large_text, "lt");
    EXPECT_EQ(a.assets.small_image, "si");
    EXPECT_EQ(a.assets.small_text, "st");
    EXPECT_GE(a.timestamps.start, before);
    EXPECT_LE(a.timestamps.start, after);
    EXPECT_EQ(fake_discord().published[0].details, "D");

    // Each of the two updates gets one result, counted once the callbacks have run.
    dsc_run_callbacks();
    EXPECT_EQ(fake_discord().update_results_delivered, 2);
}

TEST_F(DiscordTest, OnlyTheFourTypeNamesChangeTheType) {
    start_discord();
    // The order of the rows matters, as the type carries over from one to the next. "playing" is
    // not recognised and leaves the 1 set by "Streaming"; the empty text leaves 3, and "Watching "
    // with its trailing space leaves 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"Streaming", 1}, {"playing", 1}, {"Watching", 3}, {"", 3}, {"Playing", 0}, {"Watching ", 0},
    };
    for (const auto& [text, type] : cases) {
        dsc_set_type(text);
        dsc_update_activity();
        EXPECT_EQ(fake_discord().published.back().type, type) << text;
    }
}

}  // namespace
