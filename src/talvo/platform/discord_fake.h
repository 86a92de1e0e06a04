#pragma once
// The test build's Discord layer: a core that lives in memory. Tests choose
// what making a core gives and read every activity published; log lines and
// update results are delivered by the next run of the callbacks. The test
// runtime starts with Discord running when TALVO_TEST_ONLINE=1.
// Linked only into the test build: engine code never includes this header.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "talvo/platform/discord_sdk.h"

struct FakeDiscord {
    int32_t create_result = kDiscordResultNotRunning;
    bool core_on_failure = false;  // a failed create still leaves a core behind

    // What the engine asked.
    std::vector<std::pair<int64_t, uint64_t>> creates;  // client id, flags
    int cores_alive = 0;
    int cores_destroyed = 0;
    int32_t log_hook_level = -1;
    bool log_hook_set = false;
    int callback_runs = 0;
    std::vector<DiscordActivity> published;
    int update_results_delivered = 0;
};

FakeDiscord& fake_discord();
// Back to Discord not running and nothing recorded; a live core is dropped.
void fake_discord_reset();
// A line the library logs at the next run of the callbacks.
void fake_discord_log(int32_t level, const std::string& message);
