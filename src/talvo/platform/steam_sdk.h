#pragma once
// Our own layer in place of the Steam client library: the operations the engine
// uses, with manual callback dispatch. The shipped runtime links
// steam_sdk_ship.cpp, which behaves as the library does on a machine without a
// Steam client: starting fails, so nothing else is ever asked. The test build
// links a fake that tests steer (steam_fake.h). Nothing here reaches the network.
//
// Texts are UTF-8 and never null. Records cross as plain bytes: a result or
// message is copied into one of the records below after its size is checked.
#include <cstdint>

using SteamPipe = int32_t;
using SteamApiCall = uint64_t;       // handle of an asynchronous call
using SteamLeaderboard = uint64_t;   // handle of a found board
using SteamEntries = uint64_t;       // handle of downloaded board rows
using SteamUgcUpdate = uint64_t;     // handle of an item update being prepared
using SteamItemId = uint64_t;        // published file id
using SteamId = uint64_t;

// Message ids delivered through the manual dispatch.
constexpr int32_t kSteamApiCallCompleted = 703;
constexpr int32_t kSteamGameOverlayActivated = 331;
constexpr int32_t kSteamItemInstalled = 3405;
// Result ids of asynchronous calls.
constexpr int32_t kSteamLeaderboardFound = 1104;
constexpr int32_t kSteamLeaderboardScoresDownloaded = 1105;
constexpr int32_t kSteamLeaderboardScoreUploaded = 1106;
constexpr int32_t kSteamItemCreated = 3403;
constexpr int32_t kSteamItemUpdateSubmitted = 3404;

// Result codes the engine tells apart.
constexpr int32_t kSteamResultOk = 1;
// Item states.
constexpr uint32_t kSteamItemInstalledBit = 4;
constexpr uint32_t kSteamItemDownloadingBit = 16;

// One message of the manual dispatch, valid until it is freed.
struct SteamCallbackMsg {
    int32_t callback_id;
    const uint8_t* param;
    uint32_t param_size;
};

// Message records.
struct SteamApiCallCompletedMsg {
    SteamApiCall call;
    int32_t callback_id;  // the result's id
    uint32_t result_size;
};
struct SteamOverlayActivatedMsg {
    uint8_t active;
};

// Result records.
struct SteamLeaderboardFoundResult {
    SteamLeaderboard board;
    uint8_t found;
};
struct SteamScoreUploadedResult {
    uint8_t success;
    int32_t global_rank_new;
};
struct SteamScoresDownloadedResult {
    SteamEntries entries;
    int32_t count;
};
struct SteamLeaderboardEntry {
    SteamId user;
    int32_t global_rank;
    int32_t score;
};
struct SteamItemCreatedResult {
    int32_t result;
    SteamItemId item;
    uint8_t needs_legal_agreement;
};
struct SteamItemSubmittedResult {
    int32_t result;
    uint8_t needs_legal_agreement;
};

// Start and stop. The versions name the interfaces the engine expects; 0 is
// success.
int32_t steamapi_init(const char* interface_versions);
void steamapi_shutdown();
void steamapi_release_current_thread_memory();

// Manual dispatch.
SteamPipe steamapi_pipe();
void steamapi_dispatch_init();
void steamapi_dispatch_run_frame(SteamPipe pipe);
bool steamapi_dispatch_next_callback(SteamPipe pipe, SteamCallbackMsg* message);
void steamapi_dispatch_free_last_callback(SteamPipe pipe);
// Copies a finished call's result record; true when copied.
bool steamapi_dispatch_call_result(SteamPipe pipe, SteamApiCall call, void* buffer, uint32_t size,
                                   int32_t callback_id, bool* io_failure);

// User, utils and friends.
SteamId steamapi_user_steam_id();
uint32_t steamapi_utils_server_real_time();
const char* steamapi_friends_persona_name();
const char* steamapi_friends_friend_persona_name(SteamId user);
void steamapi_friends_overlay_to_web_page(const char* url);

// Statistics and achievements.
bool steamapi_stats_request_current();
bool steamapi_stats_get_int(const char* name, int32_t* value);
bool steamapi_stats_get_float(const char* name, float* value);
bool steamapi_stats_set_int(const char* name, int32_t value);
bool steamapi_stats_set_float(const char* name, float value);
bool steamapi_stats_get_achievement(const char* name, bool* achieved);
bool steamapi_stats_set_achievement(const char* name);
bool steamapi_stats_clear_achievement(const char* name);
bool steamapi_stats_store();

// Leaderboards. Sort: 1 ascending, 2 descending. Display: 1 numeric, 2 seconds,
// 3 milliseconds. Request: 0 global, 1 around the user, 2 friends. Upload
// method: 1 keep the best score. No details are sent or read.
SteamApiCall steamapi_stats_find_leaderboard(const char* name);
SteamApiCall steamapi_stats_find_or_create_leaderboard(const char* name, int32_t sort, int32_t display);
int32_t steamapi_stats_leaderboard_entry_count(SteamLeaderboard board);
SteamApiCall steamapi_stats_download_entries(SteamLeaderboard board, int32_t request, int32_t start, int32_t end);
bool steamapi_stats_downloaded_entry(SteamEntries entries, int32_t index, SteamLeaderboardEntry* entry);
SteamApiCall steamapi_stats_upload_score(SteamLeaderboard board, int32_t method, int32_t score);

// Workshop items. File type 0: community; visibility 0: public.
SteamApiCall steamapi_ugc_create_item(uint32_t consumer_app, int32_t file_type);
SteamUgcUpdate steamapi_ugc_start_item_update(uint32_t consumer_app, SteamItemId item);
bool steamapi_ugc_set_item_title(SteamUgcUpdate update, const char* title);
bool steamapi_ugc_set_item_description(SteamUgcUpdate update, const char* description);
bool steamapi_ugc_set_item_content(SteamUgcUpdate update, const char* folder);
bool steamapi_ugc_set_item_preview(SteamUgcUpdate update, const char* file);
bool steamapi_ugc_set_item_visibility(SteamUgcUpdate update, int32_t visibility);
SteamApiCall steamapi_ugc_submit_item_update(SteamUgcUpdate update, const char* change_note);  // note may be null
uint32_t steamapi_ugc_num_subscribed_items();
// Fills up to max ids; returns how many it wrote.
uint32_t steamapi_ugc_subscribed_items(SteamItemId* ids, uint32_t max);
uint32_t steamapi_ugc_item_state(SteamItemId item);
// Writes the install folder into folder (at most folder_size bytes, not
// necessarily ending in a zero byte when it fills them all); the size and
// time outputs may be null.
bool steamapi_ugc_item_install_info(SteamItemId item, uint64_t* size_on_disk, char* folder, uint32_t folder_size,
                                    uint32_t* timestamp);
