#pragma once
// The test build's Steam layer: a small Steam that lives in memory. Tests set
// its model and read what the engine asked of it; nothing reaches a network.
// Asynchronous calls finish at the next run of the dispatch frame (unless
// held), with results computed from the model when the call was made. The
// test runtime starts with a running client when TALVO_TEST_ONLINE=1.
// Linked only into the test build: engine code never includes this header.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "talvo/platform/steam_sdk.h"

struct FakeBoard {
    SteamLeaderboard handle = 0;
    int32_t sort = 1;     // 1 ascending, 2 descending
    int32_t display = 1;
    std::vector<SteamLeaderboardEntry> rows;  // in rank order
};

struct FakeItem {
    SteamItemId id = 0;
    uint32_t state = 0;
    std::string folder;       // written into the caller's buffer as it is
    bool info_ok = true;
};

struct FakeSteam {
    // Start-up and identity.
    int32_t init_result = 2;  // 0: a client is running
    SteamId steam_id = 76561197960265729ull;
    std::string persona = "Player";
    std::map<SteamId, std::string> friend_names;
    uint32_t server_time = 1700000000;

    // Statistics and achievements: a name is accepted unless refused; a get of
    // a name never set fails.
    std::map<std::string, int32_t> stat_ints;
    std::map<std::string, float> stat_floats;
    std::map<std::string, bool> achievements;
    std::set<std::string> refused;

    // Leaderboards: a find succeeds for a board in the model; find-or-create
    // adds it.
    std::map<std::string, FakeBoard> boards;
    bool upload_fails = false;
    std::set<int32_t> unreadable_entries;  // row indexes that cannot be read

    // Workshop.
    int32_t create_result = kSteamResultOk;
    bool create_needs_legal = false;
    SteamItemId next_item_id = 1000;
    int32_t submit_result = kSteamResultOk;
    bool submit_needs_legal = false;
    std::vector<FakeItem> subscribed;

    // Calls made from now on finish with an io failure.
    bool io_failure = false;
    // Calls made while held are not announced until released.
    bool hold = false;
    // Results of calls made from now on lack their last byte.
    bool short_results = false;

    // What the engine asked, one line per operation ("SetAchievement A").
    std::vector<std::string> calls;
    std::vector<std::string> overlay_pages;
    // Broken dispatch rules: a message asked for before the last was freed,
    // or freed twice.
    int protocol_errors = 0;
};

FakeSteam& fake_steam();
// Back to no client, an empty model and no messages.
void fake_steam_reset();

// The handle of the last asynchronous call made, 0 for none.
SteamApiCall fake_steam_last_call();
// Announces every held call at the next dispatch frame.
void fake_steam_release();
// The next fetch of that call's result fails; the result stays to be fetched.
void fake_steam_fail_fetch(SteamApiCall call);
// Announces a call again (a result that stayed after a failed fetch).
void fake_steam_announce(SteamApiCall call);
// Messages delivered at the next dispatch.
void fake_steam_post_call_completed(SteamApiCall call, int32_t callback_id, uint32_t result_size);
void fake_steam_post_overlay(bool shown);
void fake_steam_post_item_installed();
void fake_steam_post_message(int32_t callback_id, const std::vector<uint8_t>& param);
// Lines of calls that start with the prefix.
std::vector<std::string> fake_steam_calls(const std::string& prefix);
