// The shipped Steam layer: no Steam client is ever found, so starting fails
// and the engine asks nothing else. Every other operation answers as the
// library does before it has started.
#include "talvo/platform/steam_sdk.h"

namespace {
// Callers take any value but 0 as a failed start; the test layer's model begins with the same 2.
constexpr int32_t kNoSteamClient = 2;
}

int32_t steamapi_init(const char*) { return kNoSteamClient; }
void steamapi_shutdown() {}
void steamapi_release_current_thread_memory() {}

SteamPipe steamapi_pipe() { return 0; }
void steamapi_dispatch_init() {}
void steamapi_dispatch_run_frame(SteamPipe) {}
// The message record stays unwritten, so a loop that takes messages until false ends at once.
bool steamapi_dispatch_next_callback(SteamPipe, SteamCallbackMsg*) { return false; }
void steamapi_dispatch_free_last_callback(SteamPipe) {}
bool steamapi_dispatch_call_result(SteamPipe, SteamApiCall, void*, uint32_t, int32_t, bool* io_failure) {
    // Sets the flag although no result is copied, so a caller that looks at it sees a failure and
    // not an old value. The buffer is left as it was.
    if (io_failure) *io_failure = true;
    return false;
}

SteamId steamapi_user_steam_id() { return 0; }
uint32_t steamapi_utils_server_real_time() { return 0; }
// Names are empty and never null, so a caller may build a string from them without a check.
const char* steamapi_friends_persona_name() { return ""; }
const char* steamapi_friends_friend_persona_name(SteamId) { return ""; }
void steamapi_friends_overlay_to_web_page(const char*) {}

bool steamapi_stats_request_current() { return false; }
// The getters fail without writing their output, so the caller's variable keeps what it held
// before.
bool steamapi_stats_get_int(const char*, int32_t*) { return false; }
bool steamapi_stats_get_float(const char*, float*) { return false; }
bool steamapi_stats_set_int(const char*, int32_t) { return false; }
bool steamapi_stats_set_float(const char*, float) { return false; }
bool steamapi_stats_get_achievement(const char*, bool*) { return false; }
bool steamapi_stats_set_achievement(const char*) { return false; }
bool steamapi_stats_clear_achievement(const char*) { return false; }
bool steamapi_stats_store() { return false; }

// A handle of 0 means that no call was made: no completion message will follow, and a fetch for it
// fails.
SteamApiCall steamapi_stats_find_leaderboard(const char*) { return 0; }
SteamApiCall steamapi_stats_find_or_create_leaderboard(const char*, int32_t, int32_t) { return 0; }
int32_t steamapi_stats_leaderboard_entry_count(SteamLeaderboard) { return 0; }
SteamApiCall steamapi_stats_download_entries(SteamLeaderboard, int32_t, int32_t, int32_t) { return 0; }
bool steamapi_stats_downloaded_entry(SteamEntries, int32_t, SteamLeaderboardEntry*) { return false; }
SteamApiCall steamapi_stats_upload_score(SteamLeaderboard, int32_t, int32_t) { return 0; }

SteamApiCall steamapi_ugc_create_item(uint32_t, int32_t) { return 0; }
SteamUgcUpdate steamapi_ugc_start_item_update(uint32_t, SteamItemId) { return 0; }
bool steamapi_ugc_set_item_title(SteamUgcUpdate, const char*) { return false; }
bool steamapi_ugc_set_item_description(SteamUgcUpdate, const char*) { return false; }
bool steamapi_ugc_set_item_content(SteamUgcUpdate, const char*) { return false; }
bool steamapi_ugc_set_item_preview(SteamUgcUpdate, const char*) { return false; }
bool steamapi_ugc_set_item_visibility(SteamUgcUpdate, int32_t) { return false; }
SteamApiCall steamapi_ugc_submit_item_update(SteamUgcUpdate, const char*) { return 0; }
uint32_t steamapi_ugc_num_subscribed_items() { return 0; }
// Agrees with the count of 0 above and writes no ids, so the caller's array must not be read
// beyond the returned number.
uint32_t steamapi_ugc_subscribed_items(SteamItemId*, uint32_t) { return 0; }
uint32_t steamapi_ugc_item_state(SteamItemId) { return 0; }
// Folder, size and time stay unwritten; they mean something only after true.
bool steamapi_ugc_item_install_info(SteamItemId, uint64_t*, char*, uint32_t, uint32_t*) { return false; }
