// The Steam bridge over the fake Steam layer: start and stop, the dispatch of
// messages and finished calls, achievements and statistics, leaderboards and
// workshop items.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online_fixture.h"
#include "talvo/files/path.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class SteamTest : public OnlineTest {};

// Script callbacks stand-ins: what the bridge told them.
std::vector<bool> overlay_calls;
// The callbacks are free functions without a context argument, so they can only record into
// globals.
int install_calls = 0;
std::vector<uint64_t> item_results;
bool uploading_seen_in_callback = false;

void on_overlay(bool shown) { overlay_calls.push_back(shown); }
void on_install() { ++install_calls; }
void on_item(uint64_t id) {
    item_results.push_back(id);
    // Asked from inside the callback, because the order matters: the bridge reports the result
    // first and ends the upload afterwards.
    uploading_seen_in_callback = stm_is_uploading();
}

class SteamCallbacksTest : public SteamTest {
protected:
    // The globals outlive a test, while googletest builds a new fixture object for each one, so
    // the constructor is where they are reset.
    SteamCallbacksTest() {
        overlay_calls.clear();
        install_calls = 0;
        item_results.clear();
        uploading_seen_in_callback = false;
    }
};

// Start and stop.

TEST_F(SteamTest, WithoutAClientEverythingStaysOffAndSteamIsNotAsked) {
    EXPECT_FALSE(stm_init(480));
    EXPECT_EQ(log.text(), " !! Could not initialize Steam API.\n");
    log.clear();
    // The failed start has made calls of its own; they are dropped so that the final check covers
    // just the functions below.
    fake_steam().calls.clear();

    EXPECT_FALSE(stm_is_initialized());
    EXPECT_EQ(stm_server_time(), 0u);
    EXPECT_EQ(stm_user_name(), "");
    EXPECT_FALSE(stm_get_achievement("A"));
    EXPECT_EQ(stm_get_stat_int("S"), 0);
    EXPECT_EQ(stm_get_stat_float("F"), 0.0f);
    stm_set_achievement("A");
    stm_clear_achievement("A");
    stm_set_stat_int("S", 1);
    stm_set_stat_float("F", 1);
    stm_find_leaderboard("B");
    stm_find_or_create_leaderboard("B", "time", true);
    stm_upload_score("B", 10);
    EXPECT_FALSE(stm_leaderboard_ready("B"));
    // A rank or size of -1 means there is no ready board. A ready board on which the player has no
    // entry gives rank 0 instead.
    EXPECT_EQ(stm_leaderboard_rank("B"), -1);
    EXPECT_EQ(stm_leaderboard_size("B"), -1);
    EXPECT_EQ(stm_download_entries("B", "global", 1, 10), 0u);
    EXPECT_EQ(stm_lookup_leaderboard("B"), nullptr);
    stm_new_item("T", "D", "p.png", "mod", on_item);
    stm_update_item(42, "T", "D", "p.png", "mod", on_item);
    EXPECT_FALSE(stm_is_uploading());
    EXPECT_FALSE(stm_is_downloading());
    EXPECT_THAT(stm_installed_items(), IsEmpty());
    EXPECT_EQ(stm_take_error(), "");
    fake_steam_post_overlay(true);
    stm_dispatch();
    // Stopping a bridge that never started is silent too: the log stays empty, without the shut
    // down line.
    stm_shutdown();

    EXPECT_THAT(fake_steam().calls, IsEmpty());
    EXPECT_EQ(log.text(), "");
}

TEST_F(SteamTest, StartsAndStopsOnce) {
    // 0 is the result that counts as success; the restart test below uses 2 for a failure.
    fake_steam().init_result = 0;
    fake_steam().persona = "Ada";
    fake_steam().server_time = 1234567;
    EXPECT_TRUE(stm_init(480));
    // ElementsAre fixes both the order and the full list: statistics are requested as part of the
    // start, so a game need not ask for them before using the getters.
    EXPECT_THAT(fake_steam().calls, ElementsAre("Init", "RequestCurrentStats", "ManualDispatch_Init"));
    EXPECT_TRUE(log.has("  . Steam API initialized."));
    EXPECT_TRUE(stm_is_initialized());
    EXPECT_EQ(stm_user_name(), "Ada");
    EXPECT_EQ(stm_server_time(), 1234567u);

    log.clear();
    stm_shutdown();
    // The second stop must neither log nor reach Steam, which the exact log text and the single
    // Shutdown call below show.
    stm_shutdown();
    EXPECT_EQ(log.text(), "  . Steam API shut down.\n");
    EXPECT_THAT(fake_steam_calls("Shutdown"), ElementsAre("Shutdown"));
    EXPECT_FALSE(stm_is_initialized());
}

TEST_F(SteamTest, AFailedRestartTurnsSteamOff) {
    start_steam();
    // The bridge is already running here. A failed second start does not fall back to the earlier
    // session: the initialized state is lost and the user name is empty again.
    fake_steam().init_result = 2;
    EXPECT_FALSE(stm_init(480));
    EXPECT_FALSE(stm_is_initialized());
    EXPECT_EQ(stm_user_name(), "");
}

// Dispatch.

TEST_F(SteamCallbacksTest, OverlayAndInstallMessagesReachTheirCallbacks) {
    start_steam();
    stm_set_overlay_callback(on_overlay);
    stm_set_install_callback(on_install);
    fake_steam_post_overlay(true);
    // A message number the bridge does not handle, placed between two that it does: it must be
    // skipped without holding up those behind it.
    fake_steam_post_message(12345, {1, 2, 3});
    fake_steam_post_overlay(false);
    fake_steam_post_item_installed();
    fake_steam_post_item_installed();
    fake_steam_post_message(kSteamGameOverlayActivated, {});  // no byte: read as closed
    stm_dispatch();
    // One dispatch drains the whole queue in order: true and false come from the two posted
    // overlay messages, the last false from the one with an empty payload.
    EXPECT_THAT(overlay_calls, ElementsAre(true, false, false));
    EXPECT_EQ(install_calls, 2);

    // With no callback set, messages are still taken from the queue and simply dropped, so the
    // counts stay at 3 and 2.
    stm_set_overlay_callback(nullptr);
    stm_set_install_callback(nullptr);
    fake_steam_post_overlay(true);
    fake_steam_post_item_installed();
    stm_dispatch();
    EXPECT_EQ(overlay_calls.size(), 3u);
    EXPECT_EQ(install_calls, 2);
}

TEST_F(SteamCallbacksTest, StartingClearsTheOverlayCallbackButNotTheInstallCallback) {
    stm_set_overlay_callback(on_overlay);
    stm_set_install_callback(on_install);
    // The order is the point: an overlay callback has to be set after the start, while an install
    // callback may be set before it and survives.
    start_steam();
    fake_steam_post_overlay(true);
    fake_steam_post_item_installed();
    stm_dispatch();
    EXPECT_THAT(overlay_calls, IsEmpty());
    EXPECT_EQ(install_calls, 1);
}

TEST_F(SteamTest, CallsNobodyAwaitsOrThatCannotBeFetchedChangeNothing) {
    start_steam();
    // Indexing the map is enough to add an empty board, so the fake layer can find it. The same
    // bare statement is used in the tests below.
    fake_steam().boards["B"];
    // A finished call the bridge never made, and one it made but does not await.
    fake_steam_post_call_completed(98765, kSteamLeaderboardFound, sizeof(SteamLeaderboardFoundResult));
    // Goes straight to the Steam function, past the bridge, so the find succeeds but its result
    // belongs to no call the bridge has noted.
    steamapi_stats_find_leaderboard("B");
    stm_dispatch();
    EXPECT_FALSE(stm_leaderboard_ready("B"));

    // A result that cannot be fetched leaves the call awaited.
    stm_find_leaderboard("B");
    // Must be read right after the find, while that is still the latest call.
    const SteamApiCall call = fake_steam_last_call();
    fake_steam_fail_fetch(call);
    stm_dispatch();
    EXPECT_FALSE(stm_leaderboard_ready("B"));
    // Announces the same call again. Since the bridge kept it on its list, this dispatch can fetch
    // the result without a new find.
    fake_steam_announce(call);
    stm_dispatch();
    EXPECT_TRUE(stm_leaderboard_ready("B"));
    // The exact text shows that the first, unfetchable round logged nothing; it was not treated as
    // a failed find.
    EXPECT_EQ(log.text(), "  . Found leaderboard 'B'.\n");
}

TEST_F(SteamTest, AResultTooShortToReadCountsAsAnIoFailure) {
    start_steam();
    fake_steam().boards["B"];
    // Unlike a result that cannot be fetched, a short one ends the call: the find fails and the
    // warning is logged.
    fake_steam().short_results = true;
    stm_find_leaderboard("B");
    stm_dispatch();
    EXPECT_FALSE(stm_leaderboard_ready("B"));
    EXPECT_TRUE(log.has(" !! Failed to load leaderboard 'B'."));
}

// Achievements and statistics.

TEST_F(SteamTest, ChangesAreStoredAndLogged) {
    start_steam();
    struct Case {
        void (*change)();
        const char* line;
    };
    const Case cases[] = {
        {[] { stm_set_achievement("A"); }, "  . Setting Steam achievement: A"},
        {[] { stm_clear_achievement("A"); }, "  . Clearing Steam achievement: A"},
        {[] { stm_set_stat_int("S", -3); }, "  . Setting Steam stat S to -3"},
        {[] { stm_set_stat_float("F", 0.1f); }, "  . Setting Steam stat F to 0.100000"},
        {[] { stm_set_stat_float("F", 2.5f); }, "  . Setting Steam stat F to 2.500000"},
    };
    for (const Case& c : cases) {
        fake_steam().calls.clear();
        log.clear();
        c.change();
        EXPECT_EQ(log.text(), std::string(c.line) + "\n");
        // Each change makes exactly two Steam calls, the change itself and then StoreStats, so
        // nothing waits for a later flush. The log is compared whole, with floats printed to six
        // decimals: 0.1f gives 0.100000.
        ASSERT_EQ(fake_steam().calls.size(), 2u) << c.line;
        EXPECT_EQ(fake_steam().calls[1], "StoreStats") << c.line;
    }
    // The fake layer holds what the last case for each name wrote: 2.5 replaced 0.1, and the clear
    // came after the set.
    EXPECT_EQ(fake_steam().stat_ints["S"], -3);
    EXPECT_EQ(fake_steam().stat_floats["F"], 2.5f);
    EXPECT_FALSE(fake_steam().achievements["A"]);
}

TEST_F(SteamTest, RefusedChangesWarnAndAreNotStored) {
    start_steam();
    // The fake layer turns down any change to a name in this set. The bridge then warns in place
    // of the usual line and skips StoreStats, as there is nothing new to store.
    fake_steam().refused = {"X"};
    stm_set_achievement("X");
    stm_clear_achievement("X");
    stm_set_stat_int("X", 7);
    stm_set_stat_float("X", 0.5f);
    EXPECT_EQ(log.text(),
              " !! Could not set Steam achievement 'X'.\n"
              " !! Could not clear Steam achievement 'X'.\n"
              " !! Could not set stat 'X' to int 7\n"
              " !! Could not set stat 'X' to double 0.500000\n");
    EXPECT_THAT(fake_steam_calls("StoreStats"), IsEmpty());
}

TEST_F(SteamTest, GettersGiveValuesOrWarnAndGiveZero) {
    start_steam();
    fake_steam().achievements = {{"Won", true}, {"Lost", false}};
    fake_steam().stat_ints["S"] = 12;
    fake_steam().stat_floats["F"] = 1.25f;
    EXPECT_TRUE(stm_get_achievement("Won"));
    EXPECT_FALSE(stm_get_achievement("Lost"));
    EXPECT_EQ(stm_get_stat_int("S"), 12);
    EXPECT_EQ(stm_get_stat_float("F"), 1.25f);
    // The false for 'Lost' is a real value and logs nothing. For an unknown name the getter gives
    // the same false, so only the warning tells the two apart.
    EXPECT_EQ(log.text(), "");

    EXPECT_FALSE(stm_get_achievement("None"));
    EXPECT_EQ(stm_get_stat_int("None"), 0);
    EXPECT_EQ(stm_get_stat_float("None"), 0.0f);
    EXPECT_EQ(log.text(),
              " !! Could not get Steam achievement 'None'.\n"
              " !! Could not get stat 'None'.\n"
              " !! Could not get stat 'None'.\n");
}

// Leaderboards.

TEST_F(SteamTest, AFoundBoardIsReadyInTheNextFrame) {
    start_steam();
    // A row is user id, rank and score. Neither row belongs to the player, which is why the rank
    // below is 0 although the size is 2.
    fake_steam().boards["B"].rows = {{1, 1, 50}, {2, 2, 40}};
    stm_find_leaderboard("B");
    stm_find_leaderboard("B");  // already being looked for
    EXPECT_THAT(fake_steam().calls, ElementsAre("FindLeaderboard B"));
    // The answer is taken in only by stm_dispatch, so until then the board counts as unknown even
    // though Steam already has it.
    EXPECT_FALSE(stm_leaderboard_ready("B"));
    EXPECT_EQ(stm_leaderboard_rank("B"), -1);
    EXPECT_EQ(stm_leaderboard_size("B"), -1);

    stm_dispatch();
    EXPECT_TRUE(stm_leaderboard_ready("B"));
    EXPECT_EQ(log.text(), "  . Found leaderboard 'B'.\n");
    EXPECT_EQ(stm_leaderboard_rank("B"), 0);
    EXPECT_EQ(stm_leaderboard_size("B"), 2);
    const Leaderboard* board = stm_lookup_leaderboard("B");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->name, "B");
    EXPECT_EQ(board->handle, fake_steam().boards["B"].handle);
}

TEST_F(SteamTest, AFailedFindForgetsTheBoardAndItsScore) {
    start_steam();
    // Giving a score to an unknown board starts the find by itself and keeps the score waiting.
    // Steam has no such board here, so board and score are both dropped.
    stm_upload_score("Nope", 99);
    stm_dispatch();
    EXPECT_EQ(log.text(), " !! Failed to load leaderboard 'Nope'.\n");
    EXPECT_EQ(stm_lookup_leaderboard("Nope"), nullptr);

    // A later find starts afresh; the lost score is not uploaded.
    fake_steam().boards["Nope"];
    // This sends a second FindLeaderboard only because the failed board was forgotten; a board
    // still being looked for would have swallowed the request.
    stm_find_leaderboard("Nope");
    stm_dispatch();
    EXPECT_TRUE(stm_leaderboard_ready("Nope"));
    EXPECT_THAT(fake_steam_calls("FindLeaderboard"), ElementsAre("FindLeaderboard Nope", "FindLeaderboard Nope"));
    EXPECT_THAT(fake_steam_calls("Upload"), IsEmpty());

    // An io failure is a failed find too.
    fake_steam().boards["Io"];
    // The board exists this time; it is the call itself that fails, and the bridge treats that
    // like a board not found.
    fake_steam().io_failure = true;
    stm_find_leaderboard("Io");
    stm_dispatch();
    EXPECT_TRUE(log.has(" !! Failed to load leaderboard 'Io'."));
    EXPECT_FALSE(stm_leaderboard_ready("Io"));
}

TEST_F(SteamTest, FindOrCreateChoosesSortAndDisplay) {
    start_steam();
    struct Case {
        const char* display;
        bool descending;
        const char* call;
    };
    // The first number is the sort order, 2 for descending and 1 for ascending. The second is the
    // display: 2 for "time", 3 for "msec" and 1, a plain number, for anything else. The match is
    // case-sensitive, so "Time" gives 1.
    const Case cases[] = {
        {"time", true, "FindOrCreateLeaderboard B0 2 2"},
        {"Time", false, "FindOrCreateLeaderboard B1 1 1"},
        {"msec", false, "FindOrCreateLeaderboard B2 1 3"},
        {"", true, "FindOrCreateLeaderboard B3 2 1"},
    };
    for (int i = 0; i < 4; ++i) {
        fake_steam().calls.clear();
        // Each case uses a name of its own, since a board already being looked for would send no
        // call.
        stm_find_or_create_leaderboard("B" + std::to_string(i), cases[i].display, cases[i].descending);
        EXPECT_EQ(fake_steam().calls.at(0), cases[i].call);
    }
    stm_dispatch();
    EXPECT_TRUE(stm_leaderboard_ready("B3"));
}

TEST_F(SteamTest, AScoreGivenBeforeTheBoardIsKnownIsUploadedOnceFound) {
    start_steam();
    fake_steam().boards["B"];
    fake_steam().boards["Z"];
    stm_upload_score("B", 100);
    stm_upload_score("B", 120);  // replaces the waiting score
    stm_upload_score("Z", 0);    // never uploaded
    // Two scores for B start a single find. Z is looked for as well, although its score of 0 is
    // not going to be sent.
    EXPECT_THAT(fake_steam().calls, ElementsAre("FindLeaderboard B", "FindLeaderboard Z"));

    // Two dispatches are needed: the first takes in the found board and sends the waiting score,
    // the second takes in the upload result and with it the rank. Hence rank 0 here and 1 after
    // the next one. The upload call shows the board handle, 1, and the score, 120.
    stm_dispatch();
    EXPECT_THAT(fake_steam_calls("Upload"), ElementsAre("UploadLeaderboardScore 1 120"));
    EXPECT_EQ(stm_leaderboard_rank("B"), 0);
    stm_dispatch();
    EXPECT_EQ(stm_leaderboard_rank("B"), 1);
    EXPECT_EQ(stm_lookup_leaderboard("B")->score, 120);
    EXPECT_EQ(stm_leaderboard_rank("Z"), 0);

    // A ready board uploads at once; a failed upload keeps the rank.
    fake_steam().boards["B"].rows.insert(fake_steam().boards["B"].rows.begin(), SteamLeaderboardEntry{7, 1, 5});
    stm_upload_score("B", 90);
    EXPECT_THAT(fake_steam_calls("Upload"), ElementsAre("UploadLeaderboardScore 1 120", "UploadLeaderboardScore 1 90"));
    stm_dispatch();
    // The other user's row was put in front of the player's, so the new result brings rank 2.
    EXPECT_EQ(stm_leaderboard_rank("B"), 2);
    fake_steam().upload_fails = true;
    log.clear();
    stm_upload_score("B", 80);
    stm_dispatch();
    EXPECT_EQ(log.text(), " !! Failed to submit score.\n");
    EXPECT_EQ(stm_leaderboard_rank("B"), 2);
    // The score is the last one given, not the last one Steam accepted: after the failed upload it
    // reads 80 while the rank still dates from the 90.
    EXPECT_EQ(stm_lookup_leaderboard("B")->score, 80);
}

TEST_F(SteamTest, DownloadsAreNumberedAndTheirRowsTakenOnce) {
    start_steam();
    fake_steam().persona = "Me";
    fake_steam().friend_names = {{11, "Ann"}};
    fake_steam().boards["B"].rows = {{11, 1, 300}, {fake_steam().steam_id, 2, 200}, {12, 3, 100}};
    // 0 means that no download was started, and it uses up no number: the first real one below is
    // 1.
    EXPECT_EQ(stm_download_entries("B", "global", 1, 10), 0u);  // not ready yet
    stm_find_leaderboard("B");
    stm_dispatch();

    struct Case {
        const char* kind;
        const char* call;
    };
    // The first number is the kind of request: 2 for friends, 1 for rows around the player and 0
    // for global. An unknown kind, such as "Friends" with a capital, falls back to global. The
    // other two numbers are the range passed in.
    const Case cases[] = {
        {"friends", "DownloadLeaderboardEntries 2 1 10"},
        {"relative", "DownloadLeaderboardEntries 1 1 10"},
        {"Friends", "DownloadLeaderboardEntries 0 1 10"},
        {"global", "DownloadLeaderboardEntries 0 1 10"},
    };
    uint32_t expected_id = 1;
    for (const Case& c : cases) {
        fake_steam().calls.clear();
        // The four downloads run side by side under ids 1 to 4, so each list can be taken
        // separately later.
        EXPECT_EQ(stm_download_entries("B", c.kind, 1, 10), expected_id++);
        EXPECT_THAT(fake_steam().calls, ElementsAre(c.call));
    }
    EXPECT_FALSE(stm_take_entries(1).has_value());

    // Index 2 is the third row. A row that cannot be read is left out, and the rest of the list is
    // still delivered.
    fake_steam().unreadable_entries = {2};
    stm_dispatch();
    const auto friends = stm_take_entries(1);
    ASSERT_TRUE(friends.has_value());
    ASSERT_EQ(friends->size(), 2u);
    EXPECT_EQ((*friends)[0].name, "Ann");
    EXPECT_EQ((*friends)[0].score, 300);
    EXPECT_EQ((*friends)[0].rank, 1);
    EXPECT_FALSE((*friends)[0].you);
    // The player's own row is marked by comparing user ids.
    EXPECT_EQ((*friends)[1].name, "Me");
    EXPECT_TRUE((*friends)[1].you);
    // Taking a list removes it, so a caller must keep what it gets.
    EXPECT_FALSE(stm_take_entries(1).has_value());

    // Id 4 is the "global" request, the last of the four cases.
    const auto global = stm_take_entries(4);
    ASSERT_TRUE(global.has_value());
    ASSERT_EQ(global->size(), 2u);  // the third row could not be read
    EXPECT_EQ((*global)[1].rank, 2);

    // An io failure brings an empty list.
    fake_steam().io_failure = true;
    // The id is handed out before the failure is known. The empty list that arrives for it lets a
    // caller who polls see that the download is over, as opposed to no value, which means nothing
    // has arrived.
    const uint32_t failed = stm_download_entries("B", "global", 1, 10);
    stm_dispatch();
    const auto none = stm_take_entries(failed);
    ASSERT_TRUE(none.has_value());
    EXPECT_THAT(*none, IsEmpty());
}

// Workshop items.

TEST_F(SteamCallbacksTest, ANewItemIsCreatedThenSubmitted) {
    start_steam();
    stm_new_item("T", "D", "shots/p.png", "mod", on_item);
    EXPECT_TRUE(stm_is_uploading());
    EXPECT_EQ(log.text(), "  . Creating new Steam Workshop item...\n");
    // The arguments are the app id, 480, and the item type, 0.
    EXPECT_THAT(fake_steam().calls, ElementsAre("CreateItem 480 0"));

    log.clear();
    // The first dispatch only delivers the creation result: the new id, 1000, is used to start the
    // update, and the upload goes on. The callback hears nothing until the second dispatch brings
    // the result of the submission.
    stm_dispatch();
    EXPECT_EQ(log.text(),
              "  . Steam Workshop item created with id 1000, now updating it.\n"
              "  . Updating Steam Workshop item...\n");
    EXPECT_THAT(item_results, IsEmpty());
    EXPECT_TRUE(stm_is_uploading());

    log.clear();
    stm_dispatch();
    EXPECT_EQ(log.text(), "  . Steam Workshop item updated!\n");
    EXPECT_THAT(item_results, ElementsAre(1000u));
    EXPECT_TRUE(uploading_seen_in_callback);
    EXPECT_FALSE(stm_is_uploading());
    // The setters have to lie between StartItemUpdate and SubmitItemUpdate. Content and preview
    // paths were given relative and reach Steam as absolute ones. Memory is released once for each
    // of the two results, the second time after the item's page was opened.
    EXPECT_THAT(fake_steam().calls,
                ElementsAre("CreateItem 480 0", "StartItemUpdate 480 1000", "SetItemTitle T", "SetItemDescription D",
                            "SetItemContent " + path_make_absolute("mod"),
                            "SetItemPreview " + path_make_absolute("shots/p.png"), "SetItemVisibility 0",
                            "SubmitItemUpdate", "ReleaseCurrentThreadMemory",
                            "ActivateGameOverlayToWebPage steam://url/CommunityFilePage/1000",
                            "ReleaseCurrentThreadMemory"));
    EXPECT_EQ(stm_take_error(), "");
}

TEST_F(SteamCallbacksTest, AnUpdateSubmitsAtOnce) {
    start_steam();
    // With an id already known there is no creation step, so a single dispatch finishes the
    // upload.
    stm_update_item(42, "T", "D", "p.png", "mod", on_item);
    EXPECT_EQ(log.text(), "  . Updating Steam Workshop item...\n");
    EXPECT_EQ(fake_steam().calls.at(0), "StartItemUpdate 480 42");
    stm_dispatch();
    EXPECT_THAT(item_results, ElementsAre(42u));
}

TEST_F(SteamCallbacksTest, OneUploadAtATime) {
    start_steam();
    // An upload without a callback is allowed; it has to finish below without calling anything.
    stm_new_item("T", "D", "p", "mod", nullptr);
    stm_new_item("U", "D", "p", "mod", on_item);
    // The refusal is reported at once, inside stm_new_item and without a dispatch, as item id 0.
    EXPECT_THAT(item_results, ElementsAre(0u));
    // The message names the upload in flight, not the refused one. Taking it empties the text, so
    // a second read gives nothing.
    EXPECT_EQ(stm_take_error(), "Cannot process a new item while 'T' is still uploading.");
    EXPECT_EQ(stm_take_error(), "");
    stm_update_item(7, "V", "D", "p", "mod", on_item);
    EXPECT_EQ(stm_take_error(), "Cannot process another item while 'T' is still uploading.");
    EXPECT_THAT(item_results, ElementsAre(0u, 0u));
    // Refusals are not logged; a script learns of them from the id 0 and the error text.
    EXPECT_EQ(log.text(), "  . Creating new Steam Workshop item...\n");
    EXPECT_THAT(fake_steam_calls("CreateItem"), ElementsAre("CreateItem 480 0"));

    // The upload in flight is untouched and finishes.
    stm_dispatch();
    stm_dispatch();
    EXPECT_FALSE(stm_is_uploading());
    // The refused titles U and V must not have replaced the T that was waiting for its id.
    EXPECT_THAT(fake_steam_calls("SetItemTitle"), ElementsAre("SetItemTitle T"));
}

TEST_F(SteamCallbacksTest, CreationFailuresKeepTheirText) {
    struct Case {
        int32_t code;
        const char* error;  // what steamws("error") then gives
    };
    const Case cases[] = {
        {14, "The user already has a Steam Workshop item with that name."},
        {21, "The user is not currently logged into Steam."},
        {2, ""},  // not in the table: the text stays as it was
    };
    start_steam();
    for (const Case& c : cases) {
        item_results.clear();
        log.clear();
        fake_steam().create_result = c.code;
        stm_new_item("T", "D", "p", "mod", on_item);
        stm_dispatch();
        // For code 2 the line is only the marker with nothing after it: the text stays as it was,
        // and stm_take_error in the round before had emptied it.
        EXPECT_EQ(log.text(), "  . Creating new Steam Workshop item...\n !! " + std::string(c.error) + "\n");
        EXPECT_THAT(item_results, ElementsAre(0u));
        EXPECT_FALSE(stm_is_uploading());
        EXPECT_EQ(stm_take_error(), c.error);
    }
    EXPECT_THAT(fake_steam_calls("StartItemUpdate"), IsEmpty());
    // One release for each of the three rounds: a creation that fails with a result code still
    // releases, unlike an io failure.
    EXPECT_EQ(fake_steam_calls("ReleaseCurrentThreadMemory").size(), 3u);
}

TEST_F(SteamCallbacksTest, UpdateFailuresKeepTheirText) {
    struct Case {
        int32_t code;
        const char* error;
    };
    // Updates have their own table of texts: code 2 has one here, while a failed creation gives
    // none for it.
    const Case cases[] = {
        {2, "Generic failure."},
        {33, "Failed to aquire UGC Lock."},
        {15, "The user doesn't own a license for the provided app ID."},
    };
    start_steam();
    for (const Case& c : cases) {
        item_results.clear();
        log.clear();
        fake_steam().submit_result = c.code;
        stm_update_item(5, "T", "D", "p", "mod", on_item);
        stm_dispatch();
        EXPECT_EQ(log.text(), "  . Updating Steam Workshop item...\n !! " + std::string(c.error) + "\n");
        EXPECT_THAT(item_results, ElementsAre(0u));
        EXPECT_EQ(stm_take_error(), c.error);
    }
    // The item's page is opened only after a successful update.
    EXPECT_THAT(fake_steam().overlay_pages, IsEmpty());
}

TEST_F(SteamCallbacksTest, AnIoFailureIsSilent) {
    start_steam();
    fake_steam().io_failure = true;
    stm_new_item("T", "D", "p", "mod", on_item);
    // Drops the line about creating the item, so that the check sees only what the dispatch logs.
    log.clear();
    stm_dispatch();
    EXPECT_EQ(log.text(), "");
    EXPECT_THAT(item_results, ElementsAre(0u));
    EXPECT_FALSE(stm_is_uploading());
    // The text can still be taken by the script, although nothing was logged. That differs from a
    // failure reported by a result code, which does both.
    EXPECT_EQ(stm_take_error(), "IO Failure.");
    EXPECT_THAT(fake_steam_calls("ReleaseCurrentThreadMemory"), IsEmpty());
}

TEST_F(SteamCallbacksTest, TheLegalAgreementOpensInTheOverlay) {
    start_steam();
    // The need for the agreement does not stop the upload: the page opens on the first dispatch,
    // the update goes on, and the item's own page follows on the second.
    fake_steam().create_needs_legal = true;
    stm_new_item("T", "D", "p", "mod", on_item);
    stm_dispatch();
    stm_dispatch();
    ASSERT_EQ(fake_steam().overlay_pages.size(), 2u);
    EXPECT_EQ(fake_steam().overlay_pages[0], "https://steamcommunity.com/sharedfiles/workshoplegalagreement");
    EXPECT_EQ(fake_steam().overlay_pages[1], "steam://url/CommunityFilePage/1000");
    EXPECT_THAT(item_results, ElementsAre(1000u));
}

TEST_F(SteamTest, InstalledItemsAreListedByFolder) {
    start_steam();
    const std::string full(256, 'f');  // fills the buffer, no terminating zero
    fake_steam().subscribed = {
        {1, kSteamItemInstalledBit, "/items/one", true},
        {2, 0, "/items/two", true},
        {3, kSteamItemInstalledBit | 1, "/items/three", false},
        {4, kSteamItemInstalledBit, full + "overflow", true},
        {5, kSteamItemInstalledBit, std::string("/items/f\0ive", 12), true},
    };
    // Items 1, 4 and 5 remain. Item 2 lacks the installed bit, and item 3 has it but its last
    // field is false. Item 4's path is cut at 256 characters without reading past the buffer, and
    // item 5's ends at its zero byte.
    EXPECT_THAT(stm_installed_items(), ElementsAre("/items/one", full, "/items/f"));
    EXPECT_FALSE(stm_is_downloading());
    // This is item 3, which the list above leaves out: one subscribed item with the downloading
    // bit is enough, whether or not its folder is listed.
    fake_steam().subscribed[2].state |= kSteamItemDownloadingBit;
    EXPECT_TRUE(stm_is_downloading());
}

}  // namespace
