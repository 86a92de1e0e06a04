#pragma once
// The engine's one connection to Steam. It stays off until a script starts it;
// while off every operation gives a neutral value without asking Steam. Once
// on, the frame pumps Steam's callbacks: finished asynchronous calls go to the
// handler registered for them, the overlay and item-installed events to the
// callbacks scripts installed. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Bridge.
bool stm_init(uint32_t app_id);
void stm_shutdown();
bool stm_is_initialized();
uint32_t stm_server_time();  // Unix seconds
std::string stm_user_name();
void stm_dispatch();

using StmOverlayCallback = void (*)(bool shown);
using StmInstallCallback = void (*)();
using StmItemCallback = void (*)(uint64_t item_id);
// Null clears; kept while off too.
void stm_set_overlay_callback(StmOverlayCallback callback);
void stm_set_install_callback(StmInstallCallback callback);

// Achievements and statistics: one Steam call each, every change stored at once.
void stm_set_achievement(const std::string& name);
void stm_clear_achievement(const std::string& name);
bool stm_get_achievement(const std::string& name);
void stm_set_stat_int(const std::string& name, int32_t value);
void stm_set_stat_float(const std::string& name, float value);
int32_t stm_get_stat_int(const std::string& name);
float stm_get_stat_float(const std::string& name);

// Leaderboards by name. A board is entered by a find, looked up by Steam, and
// ready once found; a score given before that is uploaded when it is found.
struct Leaderboard {
    std::string name;
    uint64_t handle = 0;
    bool ready = false;
    int32_t score = 0;  // the last score given; before ready, the one waiting (0: none)
    int32_t rank = 0;   // from the last successful upload
};

struct LeaderboardEntry {
    std::string name;
    int32_t score = 0;
    int32_t rank = 0;
    bool you = false;
};

void stm_find_leaderboard(const std::string& name);
void stm_find_or_create_leaderboard(const std::string& name, const std::string& display, bool descending);
void stm_upload_score(const std::string& name, int32_t score);
bool stm_leaderboard_ready(const std::string& name);
int32_t stm_leaderboard_rank(const std::string& name);  // -1 unless ready
int32_t stm_leaderboard_size(const std::string& name);  // -1 unless on and ready
// 0 when refused; ids grow from 1 for the whole run.
uint32_t stm_download_entries(const std::string& name, const std::string& kind, int32_t start, int32_t end);
// The rows of a finished download, handed over once.
std::optional<std::vector<LeaderboardEntry>> stm_take_entries(uint32_t request_id);
const Leaderboard* stm_lookup_leaderboard(const std::string& name);

// Workshop items: one upload in flight at a time. The result callback learns
// the item id on success and 0 otherwise; a failure leaves its text to take.
void stm_new_item(const std::string& title, const std::string& description, const std::string& preview,
                  const std::string& folder, StmItemCallback callback);
void stm_update_item(uint64_t item_id, const std::string& title, const std::string& description,
                     const std::string& preview, const std::string& folder, StmItemCallback callback);
void stm_submit_item_update();
bool stm_is_uploading();
bool stm_is_downloading();
std::vector<std::string> stm_installed_items();
std::string stm_take_error();

// Back to the state at program start, Steam left alone (tests).
void stm_clear();
