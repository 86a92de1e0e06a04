// The script functions steam, steamlb, steamws and discord in a furnished Lua
// state, over the fake Steam and Discord layers: argument reading, results,
// id texts, and the callbacks kept in reserved globals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online_fixture.h"
#include "talvo/core/script.h"
#include "talvo/core/script_api.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

class OnlineApiTest : public OnlineTest {
protected:
    // The base is constructed first and destroyed last, so the Lua state opens and closes within
    // the life of the online fixture.
    OnlineApiTest() { scr_open(); }
    ~OnlineApiTest() override { scr_close(); }

    // The results of a Lua expression, each as the log functions write it; a
    // script error gives one text "error: " and its message.
    std::vector<std::string> call(const std::string& expression) {
        lua_State* L = scr_state();
        // Results start above this height. Counting from it and cutting the stack back to it lets
        // one call follow another without leftovers.
        const int base = lua_gettop(L);
        std::vector<std::string> results;
        // The short-circuit keeps a chunk that failed to compile from being run. Either failure
        // leaves its message on top of the stack, where the next line reads it.
        if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            results.push_back("error: " + scr_format_value(L, -1));
        } else {
            for (int i = base + 1; i <= lua_gettop(L); ++i) results.push_back(scr_format_value(L, i));
        }
        lua_settop(L, base);
        return results;
    }

    // Runs statements; they must not fail.
    void run(const std::string& code) { ASSERT_THAT(call("(function() " + code + " end)()"), IsEmpty()) << code; }

    // For an expression that should give exactly one result. Any other number gives "?", so the
    // comparison fails with a readable text and nothing is read past the end.
    std::string value(const std::string& expression) {
        const auto results = call(expression);
        return results.size() == 1 ? results[0] : "?";
    }
};

// steam

TEST_F(OnlineApiTest, SteamBeforeStartingGivesNeutralValues) {
    struct Case {
        const char* expression;
        std::vector<std::string> results;
    };
    // An empty list means no result at all, which differs from an empty text: steamlb('rank')
    // returns nothing, while steamws('error') returns "".
    const Case cases[] = {
        {"steam()", {"false"}},
        {"steam('time')", {"0"}},
        {"steam('username')", {""}},
        {"steam('get_achievement', 'A')", {"false"}},
        {"steam('get_stat_int', 'S')", {"0"}},
        {"steam('get_stat_float', 'S')", {"0"}},
        {"steam('set_achievement', 'A')", {}},
        {"steam('detect_overlay')", {}},
        {"steamlb('size', 'B')", {"-1"}},
        {"steamlb('rank', 'B')", {}},
        {"steamlb('ready', 'B')", {"false"}},
        {"steamlb('request', 'B', 'friends', 1, 10)", {"0"}},
        {"steamlb('retrieve', 1)", {}},
        {"#steamws('subbed')", {"0"}},
        {"steamws('updating')", {"false"}},
        {"steamws('error')", {""}},
        {"discord()", {"false"}},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.expression), c.results) << c.expression;
    // Being off is a normal state: none of these calls warns, and none gets as far as the Steam
    // layer.
    EXPECT_EQ(log.text(), "");
    EXPECT_THAT(fake_steam().calls, IsEmpty());
}

TEST_F(OnlineApiTest, UnknownActionsWarnExceptForTheWorkshop) {
    struct Case {
        const char* expression;
        const char* line;  // "" for none
    };
    // A missing action and nil both read as an empty name in the warning. The activity case has a
    // known action but a text where the table belongs, and it gets a warning of its own.
    const Case cases[] = {
        {"steam('achievement')", " !! 'achievement' is not a known steam API action.\n"},
        {"steam(nil)", " !! '' is not a known steam API action.\n"},
        {"steamlb('top', 'B')", " !! 'top' is not a valid parameter for steamlb.\n"},
        {"steamlb()", " !! '' is not a valid parameter for steamlb.\n"},
        {"steamws('publish')", ""},
        {"discord('presence')", " !! 'presence' is not a known discord API action.\n"},
        {"discord('activity', 'name')", " !! discord activity modifier should be a table.\n"},
    };
    for (const Case& c : cases) {
        // Clearing before each case lets the whole log be compared, which also proves that nothing
        // else was written.
        log.clear();
        EXPECT_THAT(call(c.expression), IsEmpty()) << c.expression;
        EXPECT_EQ(log.text(), c.line);
    }
}

TEST_F(OnlineApiTest, InitReadsTheAppIdAsLow32Bits) {
    // The number is cut to an integer and its low 32 bits are kept: 480.9 gives 480, -1 gives
    // 4294967295 and 2^32 + 7 gives 7. Without an argument the id is 0.
    const std::pair<const char*, const char*> cases[] = {
        {"steam('init')", "CreateItem 0 0"},
        {"steam('init', 480.9)", "CreateItem 480 0"},
        {"steam('init', '480')", "CreateItem 480 0"},
        {"steam('init', -1)", "CreateItem 4294967295 0"},
        {"steam('init', 2^32 + 7)", "CreateItem 7 0"},
    };
    for (const auto& [init, create] : cases) {
        // Each case needs a bridge that is off and a fake without recorded calls, or the next init
        // and the check of a single CreateItem would depend on the case before.
        stm_clear();
        fake_steam_reset();
        fake_steam().init_result = 0;
        EXPECT_EQ(call(init), std::vector<std::string>{"true"});
        // The app id is seen only through a later call that carries it, so the test creates an
        // item to read it back.
        run("steamws('new', 'T', 'D', 'p', 'mod')");
        EXPECT_THAT(fake_steam_calls("CreateItem"), ElementsAre(create)) << init;
    }
    EXPECT_EQ(value("steam()"), "true");
}

TEST_F(OnlineApiTest, StatisticValuesAreTruncatedOrRounded) {
    start_steam();
    // Fractions are cut towards zero, so -3.9 gives -3 and not the floor -4.
    run("steam('set_stat_int', 'S', 3.9)");
    EXPECT_EQ(fake_steam().stat_ints["S"], 3);
    run("steam('set_stat_int', 'S', -3.9)");
    EXPECT_EQ(fake_steam().stat_ints["S"], -3);
    run("steam('set_stat_float', 'F', 0.1)");
    // The value is stored as a float, whose largest value is about 3.4e38, so 1e300 turns into
    // infinity.
    run("steam('set_stat_float', 'G', 1e300)");
    EXPECT_EQ(log.text(),
              "  . Setting Steam stat S to 3\n"
              "  . Setting Steam stat S to -3\n"
              "  . Setting Steam stat F to 0.100000\n"
              "  . Setting Steam stat G to inf\n");
    EXPECT_EQ(value("steam('get_stat_int', 'S')"), "-3");
    // The float nearest to 0.1 is about 0.100000001490116, and Lua shows 14 significant digits of
    // it, so the result differs from the number that was set.
    EXPECT_EQ(value("steam('get_stat_float', 'F')"), "0.10000000149012");
    run("steam('set_achievement', 'A')");
    EXPECT_EQ(value("steam('get_achievement', 'A')"), "true");
    run("steam('clear_achievement', 'A')");
    EXPECT_EQ(value("steam('get_achievement', 'A')"), "false");
    fake_steam().persona = "Ada";
    EXPECT_EQ(value("steam('username')"), "Ada");
    EXPECT_EQ(value("steam('time')"), std::to_string(fake_steam().server_time));
}

TEST_F(OnlineApiTest, TheOverlayCallbackNeedsAStartedBridge) {
    run("shown = {} steam('detect_overlay', function(s) shown[#shown + 1] = tostr(s) end)");
    // While the bridge is off the function is still stored in its global, but nothing is
    // registered with Steam.
    EXPECT_EQ(value("type(___steamoverlay_foo)"), "function");
    start_steam();  // clears the bridge's callback; the global stays
    fake_steam_post_overlay(true);
    stm_dispatch();
    // The event had no callback to go to, although the global still held the function.
    EXPECT_EQ(value("#shown"), "0");

    // Passing the stored function again after the start registers it. The events then arrive in
    // the order in which they were posted.
    run("steam('detect_overlay', ___steamoverlay_foo)");
    fake_steam_post_overlay(true);
    fake_steam_post_overlay(false);
    stm_dispatch();
    EXPECT_EQ(value("concat(shown, ',')"), "true,false");

    // Anything that is not a function takes the callback away: the global becomes nil, and the
    // event posted next leaves the count at 2.
    run("steam('detect_overlay', 'not a function')");
    EXPECT_EQ(value("___steamoverlay_foo"), "[nil]");
    fake_steam_post_overlay(true);
    stm_dispatch();
    EXPECT_EQ(value("#shown"), "2");
}

TEST_F(OnlineApiTest, ACallbackErrorIsReportedAndTheCallbackStays) {
    start_steam();
    // Level 0 keeps Lua from putting the source position before the message, so the log line is
    // exactly "ERR boom". Two events give two lines, because the first error does not remove the
    // callback.
    run("steam('detect_overlay', function() error('boom', 0) end)");
    fake_steam_post_overlay(true);
    fake_steam_post_overlay(false);
    stm_dispatch();
    EXPECT_EQ(log.text(), "ERR boom\nERR boom\n");

    // A reserved global that no longer holds a function is skipped.
    run("___steamoverlay_foo = 5");
    log.clear();
    fake_steam_post_overlay(true);
    stm_dispatch();
    EXPECT_EQ(log.text(), "");
    // Neither the failed calls nor the skipped one may leave values behind, or the stack would
    // grow with each event.
    EXPECT_EQ(lua_gettop(scr_state()), 0);
}

// steamlb

TEST_F(OnlineApiTest, LeaderboardRowsReachTheScriptOnce) {
    start_steam();
    fake_steam().persona = "Me";
    fake_steam().friend_names = {{11, "Ann"}};
    // A row holds the user's id, the rank and the score. The second row has the player's own id,
    // so the script should see it under the persona name and with "you" set.
    fake_steam().boards["B"].rows = {{11, 1, 300}, {fake_steam().steam_id, 2, 200}};
    run("steamlb('init', 'B')");
    // The search for a board is answered later, so the board is not ready until a dispatch has
    // delivered the answer.
    EXPECT_EQ(value("steamlb('ready', 'B')"), "false");
    stm_dispatch();
    EXPECT_TRUE(log.has("  . Found leaderboard 'B'."));
    EXPECT_EQ(value("steamlb('ready', 'B')"), "true");
    // Once the board is found its size is known, but the player's rank still reads 0 although a
    // row for them exists.
    EXPECT_EQ(value("steamlb('rank', 'B')"), "0");
    EXPECT_EQ(value("steamlb('size', 'B')"), "2");

    // Both ends of the range lose their fraction, as the recorded call shows with 1 and 10. The
    // result is the number to retrieve the rows with.
    EXPECT_EQ(value("steamlb('request', 'B', 'global', 1.9, 10.9)"), "1");
    EXPECT_THAT(fake_steam_calls("Download"), ElementsAre("DownloadLeaderboardEntries 0 1 10"));
    // The rows are not there before the dispatch, and asking too early does not use up the
    // request.
    EXPECT_THAT(call("steamlb('retrieve', 1)"), IsEmpty());
    stm_dispatch();
    // The rows are kept in a global because they are handed over once: the same request gives
    // nothing when it is retrieved again below.
    run("rows = steamlb('retrieve', 1)");
    EXPECT_EQ(value("#rows"), "2");
    EXPECT_EQ(value("rows[1].username .. ' ' .. rows[1].score .. ' ' .. rows[1].rank .. ' ' .. tostr(rows[1].you)"),
              "Ann 300 1 false");
    EXPECT_EQ(value("rows[2].username .. ' ' .. rows[2].score .. ' ' .. rows[2].rank .. ' ' .. tostr(rows[2].you)"),
              "Me 200 2 true");
    EXPECT_THAT(call("steamlb('retrieve', 1)"), IsEmpty());

    // The word is matched exactly: 'time' with true ends in 2 2, while 'Time' with a capital and
    // no further argument ends in 1 1.
    run("steamlb('init', 'C', 'time', true)");
    run("steamlb('init', 'D', 'Time')");
    EXPECT_THAT(fake_steam_calls("FindOrCreate"),
                ElementsAre("FindOrCreateLeaderboard C 2 2", "FindOrCreateLeaderboard D 1 1"));

    run("steamlb('submit', 'B', 120.7)");
    EXPECT_THAT(fake_steam_calls("Upload"), ElementsAre("UploadLeaderboardScore 1 120"));
}

// steamws

TEST_F(OnlineApiTest, WorkshopIdsAreDecimalTextOf64Bits) {
    start_steam();
    struct Case {
        const char* id;
        const char* started;  // the update started, or null for a script error
    };
    // Leading blanks are skipped and digits are read up to the first other character, so '  42x'
    // gives 42. The largest id is 2^64 - 1, and one more is refused, as are signs and texts
    // without digits. Text matters for large ids, since a double holds whole numbers exactly only
    // up to 2^53.
    const Case cases[] = {
        {"'  42x'", "StartItemUpdate 480 42"},
        {"'\\t7'", "StartItemUpdate 480 7"},
        {"42", "StartItemUpdate 480 42"},
        {"'18446744073709551615'", "StartItemUpdate 480 18446744073709551615"},
        {"'18446744073709551616'", nullptr},
        {"'abc'", nullptr},
        {"''", nullptr},
        {"'-1'", nullptr},
        {"'+1'", nullptr},
        {"nil", nullptr},
    };
    for (const Case& c : cases) {
        // The update of the previous case may still be in flight and its calls are on record, so
        // each case starts again from a cleared bridge.
        stm_clear();
        start_steam();
        // This marker shows whether the call touched the callback. A refused id must leave it in
        // place, which means that the id is checked before the function is stored.
        run("__steamws_new = 'kept'");
        const auto results = call(std::string("steamws('update', ") + c.id + ", 'T', 'D', 'p', 'mod', function() end)");
        if (c.started) {
            EXPECT_THAT(results, IsEmpty()) << c.id;
            EXPECT_THAT(fake_steam_calls("StartItemUpdate"), ElementsAre(c.started)) << c.id;
            EXPECT_EQ(value("type(__steamws_new)"), "function");
        } else {
            ASSERT_EQ(results.size(), 1u) << c.id;
            // The message begins with the argument in quotes, which differs from case to case, so
            // only its end is compared. The exact form is checked once after the loop.
            EXPECT_THAT(results[0], ::testing::EndsWith("is not a valid workshop item id.")) << c.id;
            EXPECT_THAT(fake_steam().calls, IsEmpty()) << c.id;
            EXPECT_EQ(value("__steamws_new"), "kept") << c.id;
        }
    }
    EXPECT_EQ(call("steamws('update', 'abc')"), std::vector<std::string>{"error: 'abc' is not a valid workshop item id."});
}

TEST_F(OnlineApiTest, ANewItemReachesTheFunctionGivenLast) {
    // While off only the global changes.
    run("steamws('new', 'T', 'D', 'p', 'mod', function() end)");
    EXPECT_EQ(value("type(__steamws_new)"), "function");
    // Leaving out the function clears the one stored earlier, so an old callback cannot receive
    // the result of a new item.
    run("steamws('new', 'T', 'D', 'p', 'mod')");
    EXPECT_EQ(value("__steamws_new"), "[nil]");

    start_steam();
    run("got = {} steamws('new', 'T', 'D', 'p', 'mod', function(id) got[#got + 1] = 'first ' .. id end)");
    // Busy: the second function is told "0" at once and becomes the one told
    // the result of the upload in flight.
    run("steamws('new', 'U', 'D', 'p', 'mod', function(id) got[#got + 1] = 'second ' .. id .. ' ' .. "
        "tostr(steamws('updating')) end)");
    // The refusal reaches the callback inside the call itself, with no dispatch in between, and
    // the first upload is still running at that moment.
    EXPECT_EQ(value("concat(got, ',')"), "second 0 true");
    // Reading the error also clears it, so the second read gives an empty text.
    EXPECT_EQ(value("steamws('error')"), "Cannot process a new item while 'T' is still uploading.");
    EXPECT_EQ(value("steamws('error')"), "");
    EXPECT_EQ(value("steamws('updating')"), "true");
    // One dispatch is not enough: the item is created first and its content is sent afterwards,
    // and each step waits for its own answer.
    stm_dispatch();
    stm_dispatch();
    // The function that began with "first" is not called at all, because there is one global for
    // the callback and the second call replaced it.
    EXPECT_EQ(value("concat(got, ',')"), "second 0 true,second 1000 true");
    EXPECT_EQ(value("steamws('updating')"), "false");
}

TEST_F(OnlineApiTest, AnErrorInTheBusyCallbackEndsTheScriptCallAndKeepsTheUpload) {
    start_steam();
    run("steamws('new', 'T', 'D', 'p', 'mod')");
    // As in a game: the script call is a protected call of the host, which the
    // callback's error report unwinds.
    scr_execute("steamws('new', 'U', 'D', 'p', 'mod', function() error('refused', 0) end) after = true");
    // The error unwinds the whole script call, so the assignment after steamws is not reached.
    EXPECT_EQ(value("after"), "[nil]");
    EXPECT_NE(log.text().find("\nERR refused\n"), std::string::npos) << log.text();
    // The error text is set before the callback runs, so it is still there after the callback has
    // failed.
    EXPECT_EQ(value("steamws('error')"), "Cannot process a new item while 'T' is still uploading.");
    EXPECT_TRUE(stm_is_uploading());
    stm_dispatch();
    stm_dispatch();
    EXPECT_FALSE(stm_is_uploading());
    // Only the first item gets a title. The refused one did not reach the Steam layer, and the
    // upload in flight ran to its end.
    EXPECT_THAT(fake_steam_calls("SetItemTitle"), ElementsAre("SetItemTitle T"));
}

TEST_F(OnlineApiTest, InstallEventsAndSubscribedFolders) {
    start_steam();
    // Each entry has an id, its state bits, a folder and a flag. Only the installed item adds a
    // folder to the list, and the other one makes 'downloading' true.
    fake_steam().subscribed = {{1, kSteamItemInstalledBit, "/w/1", true}, {2, kSteamItemDownloadingBit, "", true}};
    EXPECT_EQ(value("concat(steamws('subbed'), ',')"), "/w/1");
    EXPECT_EQ(value("steamws('downloading')"), "true");

    // The count goes up by one for each call plus the number of arguments received, so a total of
    // 2 after two events proves that both calls came without arguments.
    run("installs = 0 steamws('on_install', function(...) installs = installs + 1 + #{...} end)");
    fake_steam_post_item_installed();
    fake_steam_post_item_installed();
    stm_dispatch();
    EXPECT_EQ(value("installs"), "2");
    // As with new items, leaving out the function removes the callback, and later install events
    // are dropped.
    run("steamws('on_install')");
    EXPECT_EQ(value("__steamws_install"), "[nil]");
    fake_steam_post_item_installed();
    stm_dispatch();
    EXPECT_EQ(value("installs"), "2");
}

// discord

TEST_F(OnlineApiTest, DiscordIdsAreSignedDecimalTextOf64Bits) {
    struct Case {
        const char* arguments;
        int64_t id;
        uint64_t flags;
    };
    // Unlike workshop ids these are signed, so '+7' and '-5x' are accepted and both ends of the
    // 64-bit range are valid. Only true as the next argument asks for the default flags, while nil
    // counts as left out.
    const Case started[] = {
        {"'123'", 123, kDiscordCreateNoRequireDiscord},
        {"'123', true", 123, kDiscordCreateDefault},
        {"'123', nil", 123, kDiscordCreateNoRequireDiscord},
        {"' -5x'", -5, kDiscordCreateNoRequireDiscord},
        {"'+7'", 7, kDiscordCreateNoRequireDiscord},
        {"'9223372036854775807'", INT64_MAX, kDiscordCreateNoRequireDiscord},
        {"'-9223372036854775808'", INT64_MIN, kDiscordCreateNoRequireDiscord},
        {"99", 99, kDiscordCreateNoRequireDiscord},
    };
    for (const Case& c : started) {
        fake_discord().creates.clear();
        // The fake refuses creation unless a test sets its result, hence "false". The bridge
        // therefore stays off and the next case can try to create again.
        EXPECT_EQ(call(std::string("discord('init', ") + c.arguments + ")"), std::vector<std::string>{"false"});
        EXPECT_THAT(fake_discord().creates, ElementsAre(Pair(c.id, c.flags))) << c.arguments;
    }
    fake_discord().creates.clear();
    // The empty entry stands for a call without an id, for which the loop leaves out the comma.
    // The number is 2^63, one more than the largest signed value.
    const char* refused[] = {"'x1'", "", "'9223372036854775808'", "'-'", "true", "' '"};
    for (const char* arguments : refused) {
        const std::string expression =
            std::string("discord('init'") + (*arguments ? ", " : "") + arguments + ")";
        const auto results = call(expression);
        ASSERT_EQ(results.size(), 1u) << expression;
        EXPECT_THAT(results[0], ::testing::EndsWith("is not a valid Discord id.")) << expression;
    }
    // The id is checked first, so a refused one does not get as far as the Discord layer.
    EXPECT_THAT(fake_discord().creates, IsEmpty());
    EXPECT_EQ(call("discord('init', 'x1')"), std::vector<std::string>{"error: 'x1' is not a valid Discord id."});
}

TEST_F(OnlineApiTest, DiscordActivityFieldsArePublishedOneByOne) {
    fake_discord().create_result = kDiscordResultOk;
    EXPECT_EQ(value("discord('init', '42')"), "true");
    EXPECT_EQ(value("discord()"), "true");
    // A second init while the bridge runs gives "false" and does not restart it.
    EXPECT_EQ(value("discord('init', '42')"), "false");
    log.clear();

    run("discord('activity', {name = 'N', type = 'Watching'})");
    // Two fields give two publications. The order of pairs() is not defined, so only the second
    // one is sure to hold both the name and the type.
    ASSERT_EQ(fake_discord().published.size(), 2u);
    EXPECT_EQ(fake_discord().published[1].name, "N");
    EXPECT_EQ(fake_discord().published[1].type, 3);

    struct Case {
        const char* table;
        const char* warning;  // "" for none
    };
    // The cases share one activity that keeps its fields, so the checks after the loop see what
    // all of them have set together.
    const Case cases[] = {
        {"{details = 'L'}", ""},
        {"{type = 'playing'}", ""},
        {"{start = false}", ""},
        {"{foo = 1}", " !! 'foo' is not a known parameter for Discord activity.\n"},
        {"{[1] = 'x'}", " !! '1' is not a known parameter for Discord activity.\n"},
        {"{appid = ' 77'}", ""},
        {"{largeimg = 'li', largetxt = 'lt', smallimg = 'si', smalltxt = 'st'}", ""},
    };
    for (const Case& c : cases) {
        log.clear();
        const size_t before = fake_discord().published.size();
        // The table is stored and its keys are counted in Lua, so the number of expected
        // publications follows the case. An unknown key warns but still counts as one.
        run(std::string("t = ") + c.table + " n = 0 for _ in pairs(t) do n = n + 1 end discord('activity', t)");
        EXPECT_EQ(log.text(), c.warning) << c.table;
        EXPECT_EQ(fake_discord().published.size(), before + std::stoul(value("n"))) << c.table;
    }
    const DiscordActivity& a = fake_discord().published.back();
    EXPECT_EQ(a.name, "N");
    EXPECT_EQ(a.details, "L");
    // The type is still the one for 'Watching': 'playing' without its capital is not recognized
    // and changes nothing, and it gives no warning either.
    EXPECT_EQ(a.type, 3);
    EXPECT_GT(a.timestamps.start, 0);
    EXPECT_EQ(a.application_id, 77);
    EXPECT_EQ(a.assets.small_text, "st");

    // A value that is not text replaces the name with an empty one instead of leaving the old
    // name.
    run("discord('activity', {name = true})");
    EXPECT_EQ(fake_discord().published.back().name, "");

    // A malformed application id ends the call before anything is set.
    const size_t before = fake_discord().published.size();
    EXPECT_EQ(call("discord('activity', {name = 'Z', appid = 'zz', details = 'Z'})"),
              std::vector<std::string>{"error: 'zz' is not a valid Discord id."});
    // Table order is not defined, so the id must be checked before the loop over the fields.
    // Otherwise the name or the details could have been published already.
    EXPECT_EQ(fake_discord().published.size(), before);
    run("discord('activity', {})");
    EXPECT_EQ(fake_discord().published.size(), before);
    run("discord('activity', {state = 'S'})");
    // The activity still has the empty name and the details "L", so the failed call did not store
    // its 'Z' for a later publication either.
    EXPECT_EQ(fake_discord().published.back().name, "");
    EXPECT_EQ(fake_discord().published.back().details, "L");
}

TEST_F(OnlineApiTest, DiscordActivityWhileOffOnlyWarns) {
    // Field names are checked even while the bridge is off. The valid name is ignored without a
    // word, and only the unknown key gives a line.
    run("discord('activity', {name = 'A', bogus = 1})");
    EXPECT_EQ(log.text(), " !! 'bogus' is not a known parameter for Discord activity.\n");
    EXPECT_THAT(fake_discord().published, IsEmpty());
}

}  // namespace
