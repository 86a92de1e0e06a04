// Leaderboards: every Steam call here finishes in a later frame, so each call
// handle is tied to the board or download request it belongs to.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "talvo/core/log.h"
#include "talvo/online/steam.h"
#include "talvo/online/steam_internal.h"

namespace {

// Runs finds, score uploads and row downloads as pairs of a request and a later handler. A request
// notes its call handle in one of the pending maps, and on_found, on_uploaded or on_downloaded
// uses that handle to get back to the board name or request id. A board has to be found before it
// can be uploaded to or downloaded from; a score given earlier waits in the board and is sent by
// on_found. Downloaded rows stay in the shared state until stm_take_entries moves them out.
constexpr int32_t kSortAscending = 1;
constexpr int32_t kSortDescending = 2;
constexpr int32_t kDisplayNumeric = 1;
constexpr int32_t kDisplaySeconds = 2;
constexpr int32_t kDisplayMilliseconds = 3;
// These numbers go to Steam as they are, so they must keep the values of Steam's own enumeration.
constexpr int32_t kRequestGlobal = 0;
constexpr int32_t kRequestAroundUser = 1;
constexpr int32_t kRequestFriends = 2;
// Steam keeps the better score. On a descending board, 500 followed by 300 leaves 500 with Steam,
// while the board's score field here says 300.
constexpr int32_t kUploadKeepBest = 1;
// Limits only the memory reserved ahead, not the rows read: a count of 30 reserves 30, a count of
// 5000 reserves 1024 and the vector grows from there.
constexpr int32_t kRowsReserved = 1024;

struct Leaderboards {
    std::unordered_map<std::string, Leaderboard> boards;
    std::unordered_map<SteamApiCall, std::string> pending_finds;
    std::unordered_map<SteamApiCall, std::string> pending_uploads;
    std::unordered_map<SteamApiCall, uint32_t> downloads;
    std::unordered_map<uint32_t, std::vector<LeaderboardEntry>> rows;
    uint32_t next_request = 1;
} state;

Leaderboard* ready_board(const std::string& name) {
    const auto found = state.boards.find(name);
    return found != state.boards.end() && found->second.ready ? &found->second : nullptr;
}

void on_found(std::span<const uint8_t> bytes, bool io_failure, uint64_t call) {
    const auto pending = state.pending_finds.find(call);
    if (pending == state.pending_finds.end()) return;
    // The name is moved out before the erase, which destroys the map's own string.
    const std::string name = std::move(pending->second);
    state.pending_finds.erase(pending);
    SteamLeaderboardFoundResult result{};
    if (io_failure || !stm_read_result(bytes, &result) || !result.found) {
        log_warn("Failed to load leaderboard '" + name + "'.");
        // Removing the board lets a later find ask Steam again; left in place, find would take it
        // as already entered. A score waiting in it goes with it.
        state.boards.erase(name);
        return;
    }
    Leaderboard& board = state.boards[name];
    board.name = name;
    board.handle = result.board;
    // Must be set before the waiting score is sent. stm_upload_score would otherwise see a board
    // that is not ready and put the score back to wait. With 500 waiting, the board turns ready
    // and the call below uploads 500.
    board.ready = true;
    log_info("Found leaderboard '" + name + "'.");
    if (board.score > 0) stm_upload_score(name, board.score);
}

void on_uploaded(std::span<const uint8_t> bytes, bool io_failure, uint64_t call) {
    const auto pending = state.pending_uploads.find(call);
    std::string name;
    if (pending != state.pending_uploads.end()) {
        name = std::move(pending->second);
        state.pending_uploads.erase(pending);
    }
    SteamScoreUploadedResult result{};
    if (io_failure || !stm_read_result(bytes, &result) || !result.success) {
        log_warn("Failed to submit score.");
        return;
    }
    const auto board = state.boards.find(name);
    // A failed upload has returned above, so the rank of the last successful one stays.
    if (board != state.boards.end()) board->second.rank = result.global_rank_new;
}

void on_downloaded(std::span<const uint8_t> bytes, bool io_failure, uint64_t call) {
    const auto download = state.downloads.find(call);
    if (download == state.downloads.end()) return;
    const uint32_t id = download->second;
    // Nothing else reads the tie once its rows have come.
    state.downloads.erase(download);
    // The entry is made before the result is checked. A failed or empty download therefore yields
    // an empty list from stm_take_entries, which tells it apart from one still running.
    std::vector<LeaderboardEntry>& rows = state.rows[id];
    rows.clear();
    SteamScoresDownloadedResult result{};
    if (io_failure || !stm_read_result(bytes, &result) || result.count <= 0) return;
    // The count comes from outside: room is made only for what a page holds.
    rows.reserve(static_cast<size_t>(std::min(result.count, kRowsReserved)));
    for (int32_t i = 0; i < result.count; ++i) {
        SteamLeaderboardEntry entry{};
        // A row Steam cannot give is skipped, so the list may be shorter than the count.
        if (!steamapi_stats_downloaded_entry(result.entries, i, &entry)) continue;
        const char* name = steamapi_friends_friend_persona_name(entry.user);
        rows.push_back(LeaderboardEntry{name ? name : "", entry.score, entry.global_rank,
                                        entry.user == stm_own_steam_id()});
    }
}

// Enters the board and asks Steam for it, unless it is entered already.
template <typename Ask>
void find(const std::string& name, Ask ask) {
    if (!stm_is_initialized() || state.boards.count(name)) return;
    // Entered before Steam answers, not yet ready. This stops a second find for the same name and
    // gives stm_upload_score a place to leave a score.
    state.boards.emplace(name, Leaderboard{});
    const SteamApiCall call = ask();
    stm_await(call, on_found);
    state.pending_finds[call] = name;
}

}  // namespace

void stm_find_leaderboard(const std::string& name) {
    find(name, [&] { return steamapi_stats_find_leaderboard(name.c_str()); });
}

void stm_find_or_create_leaderboard(const std::string& name, const std::string& display, bool descending) {
    const int32_t sort = descending ? kSortDescending : kSortAscending;
    const int32_t shown = display == "time"   ? kDisplaySeconds
                          : display == "msec" ? kDisplayMilliseconds
                                              : kDisplayNumeric;
    find(name, [&] { return steamapi_stats_find_or_create_leaderboard(name.c_str(), sort, shown); });
}

void stm_upload_score(const std::string& name, int32_t score) {
    if (!stm_is_initialized()) return;
    if (Leaderboard* board = ready_board(name)) {
        board->score = score;
        const SteamApiCall call = steamapi_stats_upload_score(board->handle, kUploadKeepBest, score);
        stm_await(call, on_uploaded);
        state.pending_uploads[call] = name;
        return;
    }
    // Does nothing if a find for this board is already running, including one begun by
    // stm_find_or_create_leaderboard. Otherwise it looks the board up without creating it.
    stm_find_leaderboard(name);
    const auto entered = state.boards.find(name);
    // Only one score waits per board: 200 and then 350, both given before the board is found, lead
    // to a single upload of 350.
    if (entered != state.boards.end()) entered->second.score = score;
}

bool stm_leaderboard_ready(const std::string& name) { return ready_board(name) != nullptr; }

int32_t stm_leaderboard_rank(const std::string& name) {
    const Leaderboard* board = ready_board(name);
    // A ready board without a successful upload gives 0, the field's initial value.
    return board ? board->rank : -1;
}

int32_t stm_leaderboard_size(const std::string& name) {
    if (!stm_is_initialized()) return -1;
    const Leaderboard* board = ready_board(name);
    return board ? steamapi_stats_leaderboard_entry_count(board->handle) : -1;
}

uint32_t stm_download_entries(const std::string& name, const std::string& kind, int32_t start, int32_t end) {
    if (!stm_is_initialized()) return 0;
    const Leaderboard* board = ready_board(name);
    if (!board) return 0;
    const int32_t request = kind == "friends"    ? kRequestFriends
                            : kind == "relative" ? kRequestAroundUser
                                                 : kRequestGlobal;
    const SteamApiCall call = steamapi_stats_download_entries(board->handle, request, start, end);
    stm_await(call, on_downloaded);
    // Taken only once the request has been made, so refused calls use up no id. The id ties the
    // caller to rows that arrive under a different key, the call handle.
    const uint32_t id = state.next_request++;
    state.downloads[call] = id;
    return id;
}

std::optional<std::vector<LeaderboardEntry>> stm_take_entries(uint32_t request_id) {
    const auto found = state.rows.find(request_id);
    // Nothing under this id means the download is still running, was taken already or was never
    // made.
    if (found == state.rows.end()) return std::nullopt;
    std::vector<LeaderboardEntry> rows = std::move(found->second);
    state.rows.erase(found);
    return rows;
}

const Leaderboard* stm_lookup_leaderboard(const std::string& name) {
    const auto found = state.boards.find(name);
    // Boards still being looked up are returned too, so check ready before using the handle. The
    // pointer survives the entry of other boards, but not a failed find of this one or
    // stm_clear_leaderboards.
    return found == state.boards.end() ? nullptr : &found->second;
}

void stm_clear_leaderboards() { state = Leaderboards{}; }
