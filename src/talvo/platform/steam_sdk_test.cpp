// The test build's Steam layer: see steam_fake.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>

#include "talvo/platform/steam_fake.h"

namespace {

// Owns the bytes that a SteamCallbackMsg points to while the message is open.
struct Message {
    int32_t callback_id = 0;
    std::vector<uint8_t> param;
};

// An asynchronous call whose result is already computed. It stays listed after its announcement
// until a fetch succeeds, so a failed fetch can be tried again.
struct Call {
    SteamApiCall handle = 0;
    int32_t callback_id = 0;
    std::vector<uint8_t> result;
    bool io_failure = false;
    bool held = false;
    // Keeps later dispatch frames from announcing the call a second time.
    bool announced = false;
    bool fail_fetch = false;
};

struct Dispatch {
    std::vector<Call> calls;       // made and not yet fetched
    std::deque<Message> queue;
    // The message handed out last. It is moved out of the queue to here so that its param pointer
    // holds until it is freed or the next message is taken.
    Message current;
    bool current_open = false;
    SteamApiCall next_call = 1;
    SteamApiCall last_call = 0;
    // No kind of handle starts at 0, since a board with handle 0 counts as one that has not been
    // found yet.
    SteamLeaderboard next_board = 500;
    SteamEntries next_entries = 900;
    SteamUgcUpdate next_update = 700;
    // Rows as they were when the download was asked for; later uploads do not change them. They
    // are kept until a reset.
    std::map<SteamEntries, std::vector<SteamLeaderboardEntry>> downloads;
};

// Must be defined above environment_read, whose initializer writes into it: globals of one file
// are initialized in the order they are defined.
FakeSteam model;
Dispatch dispatch;

// The test runtime may be told by its environment that a client is running.
[[maybe_unused]] const bool environment_read = [] {
    const char* value = std::getenv("TALVO_TEST_ONLINE");
    if (value && std::string_view(value) == "1") model.init_result = 0;
    return true;
}();

// Copies the record's memory, padding included, so the size is exactly sizeof(Record), which is
// what a fetch is checked against. The record must be trivially copyable.
template <typename Record>
std::vector<uint8_t> bytes_of(const Record& record) {
    std::vector<uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

void record(std::string line) { model.calls.push_back(std::move(line)); }

// Each asynchronous operation ends here. The result and the model's failure switches are captured
// now, so changing the model later does not alter a call already made. Nothing is posted yet; that
// is left to steamapi_dispatch_run_frame.
template <typename Result>
SteamApiCall issue(int32_t callback_id, const Result& result) {
    Call call;
    call.handle = dispatch.next_call++;
    call.callback_id = callback_id;
    call.result = bytes_of(result);
    // The completion message reports the shortened size too, and a fetch that asks for the full
    // record is refused.
    if (model.short_results) call.result.pop_back();
    call.io_failure = model.io_failure;
    call.held = model.hold;
    dispatch.last_call = call.handle;
    dispatch.calls.push_back(std::move(call));
    return dispatch.last_call;
}

// The pointer leads into dispatch.calls, so it is good only until a call is added or erased.
Call* find_call(SteamApiCall handle) {
    for (Call& c : dispatch.calls)
        if (c.handle == handle) return &c;
    return nullptr;
}

void post(int32_t callback_id, std::vector<uint8_t> param) {
    dispatch.queue.push_back(Message{callback_id, std::move(param)});
}

// Carries two ids: the message's own is the completion id, while the record inside names the kind
// of result to fetch.
void post_completed(const Call& call) {
    post(kSteamApiCallCompleted, bytes_of(SteamApiCallCompletedMsg{call.handle, call.callback_id,
                                                                   static_cast<uint32_t>(call.result.size())}));
}

FakeBoard* board_by_handle(SteamLeaderboard handle) {
    for (auto& [name, board] : model.boards)
        if (board.handle == handle) return &board;
    return nullptr;
}

// With sort 2, 50 beats 40; with any other value 40 beats 50. Equal scores are not better, which
// the sort in the upload needs for a valid order.
bool better(const FakeBoard& board, int32_t a, int32_t b) { return board.sort == 2 ? a > b : a < b; }

const FakeItem* find_item(SteamItemId id) {
    for (const FakeItem& item : model.subscribed)
        if (item.id == id) return &item;
    return nullptr;
}

}  // namespace

FakeSteam& fake_steam() { return model; }

void fake_steam_reset() {
    // Assigns over the same object, so references from fake_steam() stay good, but pointers to its
    // names do not. init_result goes back to 2 even when the environment announced a client.
    // Handles count from their start again, so old ones must not be used.
    model = FakeSteam{};
    dispatch = Dispatch{};
}

SteamApiCall fake_steam_last_call() { return dispatch.last_call; }

void fake_steam_release() {
    // Only lifts the hold; the next dispatch frame does the announcing. While model.hold stays on,
    // calls made afterwards are held again.
    for (Call& c : dispatch.calls) c.held = false;
}

void fake_steam_fail_fetch(SteamApiCall handle) {
    // A handle that is unknown or already fetched is ignored.
    if (Call* c = find_call(handle)) c->fail_fetch = true;
}

void fake_steam_announce(SteamApiCall handle) {
    // Posts past the held and announced flags, because a dispatch frame skips a call it has
    // announced. It does not set announced, so a call still waiting for its first announcement
    // will get that one as well.
    if (const Call* c = find_call(handle)) post_completed(*c);
}

void fake_steam_post_call_completed(SteamApiCall call, int32_t callback_id, uint32_t result_size) {
    // The handle, id and size need not belong to a call that was made, so a test can send a
    // completion the engine cannot match.
    post(kSteamApiCallCompleted, bytes_of(SteamApiCallCompletedMsg{call, callback_id, result_size}));
}

void fake_steam_post_overlay(bool shown) {
    post(kSteamGameOverlayActivated, bytes_of(SteamOverlayActivatedMsg{static_cast<uint8_t>(shown ? 1 : 0)}));
}

void fake_steam_post_item_installed() { post(kSteamItemInstalled, {}); }

void fake_steam_post_message(int32_t callback_id, const std::vector<uint8_t>& param) { post(callback_id, param); }

std::vector<std::string> fake_steam_calls(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : model.calls)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// Start and stop.

int32_t steamapi_init(const char*) {
    record("Init");
    return model.init_result;
}

void steamapi_shutdown() { record("Shutdown"); }
void steamapi_release_current_thread_memory() { record("ReleaseCurrentThreadMemory"); }

// Manual dispatch.

SteamPipe steamapi_pipe() { return 1; }
void steamapi_dispatch_init() { record("ManualDispatch_Init"); }

void steamapi_dispatch_run_frame(SteamPipe) {
    for (Call& c : dispatch.calls) {
        // Calls are announced in the order they were made. A held one is passed over without
        // holding up those behind it.
        if (c.announced || c.held) continue;
        c.announced = true;
        post_completed(c);
    }
}

bool steamapi_dispatch_next_callback(SteamPipe, SteamCallbackMsg* message) {
    // Counted even when the queue is empty. The next message is still delivered, and the pointer
    // given out with the unfreed one is no longer valid.
    if (dispatch.current_open) ++model.protocol_errors;
    if (dispatch.queue.empty()) return false;
    dispatch.current = std::move(dispatch.queue.front());
    dispatch.queue.pop_front();
    dispatch.current_open = true;
    message->callback_id = dispatch.current.callback_id;
    message->param = dispatch.current.param.data();
    message->param_size = static_cast<uint32_t>(dispatch.current.param.size());
    return true;
}

void steamapi_dispatch_free_last_callback(SteamPipe) {
    // Also counts a free before any message was taken, or after the queue came up empty with
    // nothing open.
    if (!dispatch.current_open) ++model.protocol_errors;
    dispatch.current_open = false;
    dispatch.current = Message{};
}

bool steamapi_dispatch_call_result(SteamPipe, SteamApiCall handle, void* buffer, uint32_t size, int32_t callback_id,
                                   bool* io_failure) {
    Call* call = find_call(handle);
    if (!call) return false;
    // Fails once and leaves the call listed, so the next fetch of the same handle can succeed.
    if (call->fail_fetch) {
        call->fail_fetch = false;
        return false;
    }
    // A wrong id or size leaves the call listed too, and neither the buffer nor the failure flag
    // is written.
    if (call->callback_id != callback_id || call->result.size() != size) return false;
    std::memcpy(buffer, call->result.data(), size);
    *io_failure = call->io_failure;
    // Erased only after the copy, since call points into this vector. A simulated io failure also
    // gets here: the fetch returns true, and only the flag tells. A second fetch of the handle
    // returns false.
    std::erase_if(dispatch.calls, [&](const Call& c) { return c.handle == handle; });
    return true;
}

// User, utils and friends.

SteamId steamapi_user_steam_id() { return model.steam_id; }
uint32_t steamapi_utils_server_real_time() { return model.server_time; }
const char* steamapi_friends_persona_name() { return model.persona.c_str(); }

const char* steamapi_friends_friend_persona_name(SteamId user) {
    // The user's own id gives the persona even when friend_names lists it. The returned text
    // belongs to the model and lasts until that string changes or the model is reset.
    if (user == model.steam_id) return model.persona.c_str();
    const auto found = model.friend_names.find(user);
    return found == model.friend_names.end() ? "[unknown]" : found->second.c_str();
}

void steamapi_friends_overlay_to_web_page(const char* url) {
    record(std::string("ActivateGameOverlayToWebPage ") + url);
    model.overlay_pages.emplace_back(url);
}

// Statistics and achievements.

bool steamapi_stats_request_current() {
    record("RequestCurrentStats");
    return true;
}

namespace {
// Logs the attempt before it can be refused, so tests see failed reads too. On failure the output
// is untouched. Whole-number and float statistics live in separate maps, so a name set as one
// cannot be read as the other.
template <typename Value>
bool get_value(const char* what, const std::map<std::string, Value>& values, const char* name, Value* out) {
    record(std::string(what) + " " + name);
    if (model.refused.count(name)) return false;
    const auto found = values.find(name);
    if (found == values.end()) return false;
    *out = found->second;
    return true;
}

// The value is readable at once; steamapi_stats_store only logs that it was asked.
template <typename Value>
bool set_value(const char* what, std::map<std::string, Value>& values, const char* name, Value value) {
    record(std::string(what) + " " + name);
    if (model.refused.count(name)) return false;
    values[name] = value;
    return true;
}
}  // namespace

bool steamapi_stats_get_int(const char* name, int32_t* value) { return get_value("GetStat", model.stat_ints, name, value); }
bool steamapi_stats_get_float(const char* name, float* value) {
    return get_value("GetStat", model.stat_floats, name, value);
}
bool steamapi_stats_set_int(const char* name, int32_t value) { return set_value("SetStat", model.stat_ints, name, value); }
bool steamapi_stats_set_float(const char* name, float value) {
    return set_value("SetStat", model.stat_floats, name, value);
}
bool steamapi_stats_get_achievement(const char* name, bool* achieved) {
    return get_value("GetAchievement", model.achievements, name, achieved);
}
bool steamapi_stats_set_achievement(const char* name) {
    return set_value("SetAchievement", model.achievements, name, true);
}
bool steamapi_stats_clear_achievement(const char* name) {
    // Clearing stores false and does not remove the name, so a later get succeeds with false,
    // whereas a name never set makes the get fail.
    return set_value("ClearAchievement", model.achievements, name, false);
}

bool steamapi_stats_store() {
    record("StoreStats");
    return true;
}

// Leaderboards.

SteamApiCall steamapi_stats_find_leaderboard(const char* name) {
    record(std::string("FindLeaderboard ") + name);
    const auto found = model.boards.find(name);
    // A missing board still gets a call that completes; its record simply says found 0 with board
    // 0.
    SteamLeaderboardFoundResult result{};
    if (found != model.boards.end()) {
        // Boards put into the model by a test may have no handle yet; the first find assigns one,
        // and later finds return the same.
        if (found->second.handle == 0) found->second.handle = dispatch.next_board++;
        result.board = found->second.handle;
        result.found = 1;
    }
    return issue(kSteamLeaderboardFound, result);
}

SteamApiCall steamapi_stats_find_or_create_leaderboard(const char* name, int32_t sort, int32_t display) {
    record("FindOrCreateLeaderboard " + std::string(name) + " " + std::to_string(sort) + " " +
           std::to_string(display));
    // A board that exists keeps its own sort and display, whatever is asked for here.
    if (!model.boards.count(name)) {
        FakeBoard board;
        board.sort = sort;
        board.display = display;
        model.boards[name] = board;
    }
    // The find assigns the handle and issues the call. It also logs, so one find-or-create leaves
    // two lines.
    return steamapi_stats_find_leaderboard(name);
}

int32_t steamapi_stats_leaderboard_entry_count(SteamLeaderboard handle) {
    const FakeBoard* board = board_by_handle(handle);
    return board ? static_cast<int32_t>(board->rows.size()) : 0;
}

SteamApiCall steamapi_stats_download_entries(SteamLeaderboard handle, int32_t request, int32_t start, int32_t end) {
    record("DownloadLeaderboardEntries " + std::to_string(request) + " " + std::to_string(start) + " " +
           std::to_string(end));
    std::vector<SteamLeaderboardEntry> rows;
    if (const FakeBoard* board = board_by_handle(handle)) {
        const int64_t count = static_cast<int64_t>(board->rows.size());
        // Ranks count from 1 and both ends are included: 1 to 10 becomes rows 0 to 9. The 64-bit
        // type keeps the subtraction and the sums below from overflowing.
        int64_t first = static_cast<int64_t>(start) - 1, last = static_cast<int64_t>(end) - 1;
        if (request == 1) {
            int64_t own = -1;
            for (int64_t i = 0; i < count; ++i)
                if (board->rows[i].user == model.steam_id) own = i;
            // Around the user, start and end are offsets from the user's row: row 5 with -2 and 2
            // gives rows 3 to 7. A user without a row gets an empty range.
            first = own < 0 ? count : own + start;
            last = own < 0 ? -1 : own + end;
        }
        // Walking the rows that exist clips the range: 1 to 100 on a board of 3 gives 3 rows.
        for (int64_t i = 0; i < count; ++i) {
            const SteamLeaderboardEntry& row = board->rows[i];
            // A friends request ignores start and end and takes the user and everyone in
            // friend_names.
            const bool take = request == 2 ? (row.user == model.steam_id || model.friend_names.count(row.user) > 0)
                                           : i >= first && i <= last;
            if (take) rows.push_back(row);
        }
    }
    const SteamEntries entries = dispatch.next_entries++;
    const int32_t count = static_cast<int32_t>(rows.size());
    dispatch.downloads[entries] = std::move(rows);
    return issue(kSteamLeaderboardScoresDownloaded, SteamScoresDownloadedResult{entries, count});
}

bool steamapi_stats_downloaded_entry(SteamEntries entries, int32_t index, SteamLeaderboardEntry* entry) {
    const auto found = dispatch.downloads.find(entries);
    if (found == dispatch.downloads.end() || index < 0 || index >= static_cast<int32_t>(found->second.size()))
        return false;
    // The index counts within the download, not on the board, so the same index fails in each
    // download.
    if (model.unreadable_entries.count(index)) return false;
    *entry = found->second[index];
    return true;
}

SteamApiCall steamapi_stats_upload_score(SteamLeaderboard handle, int32_t method, int32_t score) {
    record("UploadLeaderboardScore " + std::to_string(method) + " " + std::to_string(score));
    SteamScoreUploadedResult result{};
    FakeBoard* board = board_by_handle(handle);
    if (board && !model.upload_fails) {
        auto own = std::find_if(board->rows.begin(), board->rows.end(),
                                [](const SteamLeaderboardEntry& row) { return row.user == model.steam_id; });
        // The better score is kept whatever the method says: on an ascending board with 40, an
        // upload of 50 changes nothing and 30 replaces it.
        if (own == board->rows.end())
            board->rows.push_back(SteamLeaderboardEntry{model.steam_id, 0, score});
        else if (better(*board, score, own->score))
            own->score = score;
        // Stable, so on rows already in rank order a score that ties with others lands behind
        // them.
        std::stable_sort(board->rows.begin(), board->rows.end(),
                         [&](const SteamLeaderboardEntry& a, const SteamLeaderboardEntry& b) {
                             return better(*board, a.score, b.score);
                         });
        // One moved row shifts others, so all ranks are written anew. An upload that did not
        // improve the score still succeeds and reports the rank of the score that was kept.
        for (size_t i = 0; i < board->rows.size(); ++i) {
            board->rows[i].global_rank = static_cast<int32_t>(i + 1);
            if (board->rows[i].user == model.steam_id) result.global_rank_new = board->rows[i].global_rank;
        }
        result.success = 1;
    }
    return issue(kSteamLeaderboardScoreUploaded, result);
}

// Workshop items.

SteamApiCall steamapi_ugc_create_item(uint32_t app, int32_t file_type) {
    record("CreateItem " + std::to_string(app) + " " + std::to_string(file_type));
    SteamItemCreatedResult result{};
    result.result = model.create_result;
    result.needs_legal_agreement = model.create_needs_legal ? 1 : 0;
    // A failed creation reports item 0 and uses up no id. A new item is not added to the
    // subscribed ones.
    if (model.create_result == kSteamResultOk) result.item = model.next_item_id++;
    return issue(kSteamItemCreated, result);
}

SteamUgcUpdate steamapi_ugc_start_item_update(uint32_t app, SteamItemId item) {
    record("StartItemUpdate " + std::to_string(app) + " " + std::to_string(item));
    // The handle is not tracked: the setters below ignore it and only log their values, which do
    // not reach the model.
    return dispatch.next_update++;
}

bool steamapi_ugc_set_item_title(SteamUgcUpdate, const char* title) {
    record(std::string("SetItemTitle ") + title);
    return true;
}

bool steamapi_ugc_set_item_description(SteamUgcUpdate, const char* description) {
    record(std::string("SetItemDescription ") + description);
    return true;
}

bool steamapi_ugc_set_item_content(SteamUgcUpdate, const char* folder) {
    record(std::string("SetItemContent ") + folder);
    return true;
}

bool steamapi_ugc_set_item_preview(SteamUgcUpdate, const char* file) {
    record(std::string("SetItemPreview ") + file);
    return true;
}

bool steamapi_ugc_set_item_visibility(SteamUgcUpdate, int32_t visibility) {
    record("SetItemVisibility " + std::to_string(visibility));
    return true;
}

SteamApiCall steamapi_ugc_submit_item_update(SteamUgcUpdate, const char* change_note) {
    // Without a note the line ends at the name; an empty note leaves a space after it, so the log
    // tells the two apart.
    record(change_note ? std::string("SubmitItemUpdate ") + change_note : std::string("SubmitItemUpdate"));
    SteamItemSubmittedResult result{};
    result.result = model.submit_result;
    result.needs_legal_agreement = model.submit_needs_legal ? 1 : 0;
    return issue(kSteamItemUpdateSubmitted, result);
}

uint32_t steamapi_ugc_num_subscribed_items() { return static_cast<uint32_t>(model.subscribed.size()); }

uint32_t steamapi_ugc_subscribed_items(SteamItemId* ids, uint32_t max) {
    uint32_t n = 0;
    for (const FakeItem& item : model.subscribed) {
        // With more items than room, the first max are given in the model's order. Checking before
        // the write also covers a max of 0.
        if (n == max) break;
        ids[n++] = item.id;
    }
    return n;
}

uint32_t steamapi_ugc_item_state(SteamItemId id) {
    const FakeItem* item = find_item(id);
    // An item that is not subscribed looks the same as one whose state is 0.
    return item ? item->state : 0;
}

bool steamapi_ugc_item_install_info(SteamItemId id, uint64_t* size_on_disk, char* folder, uint32_t folder_size,
                                    uint32_t* timestamp) {
    record("GetItemInstallInfo " + std::to_string(id));
    const FakeItem* item = find_item(id);
    if (!item || !item->info_ok) return false;
    // Like a library that fills the buffer to the last byte, a folder as long
    // as the buffer is written without a terminating zero.
    const size_t n = std::min<size_t>(item->folder.size(), folder_size);
    std::memcpy(folder, item->folder.data(), n);
    // With a buffer of 8, "/mods/a" (7 bytes) is ended by a zero, while "/mods/ab" fills all 8 and
    // is not; a longer folder is cut to 8.
    if (n < folder_size) folder[n] = '\0';
    if (size_on_disk) *size_on_disk = 0;
    if (timestamp) *timestamp = 0;
    return true;
}
