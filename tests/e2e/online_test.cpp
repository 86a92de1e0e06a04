// Steam and Discord through the real executable: the shipped runtime finds
// neither, the test runtime is told by TALVO_TEST_ONLINE that both run.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Runs small Lua games as separate processes and judges them by exit code and log. A script calls
// the online functions and logs what they return, so a result, a warning and their order can be
// checked as text. The tests go from a runtime where starting either service fails, to one where
// both start and answers come in over several frames, to bad ids that stop the script. Two of the
// three ask for the shipped runtime by clearing test_build; the frame test leaves that option
// alone.
TEST(Online, TheShippedRuntimeFindsNoSteamOrDiscord) {
    Game game(R"lua(
        log('steam ' .. tostr(steam()))
        log('init ' .. tostr(steam('init', 480)))
        log('after ' .. tostr(steam()) .. ' ' .. steam('time') .. ' [' .. steam('username') .. ']')
        log('discord ' .. tostr(discord('init', '123')) .. ' ' .. tostr(discord('init', '123', true)))
        discord('activity', {name = 'A'})
        steamlb('init', 'B')
        log('size ' .. steamlb('size', 'B'))
        steamws('new', 'T', 'D', 'p', 'mod', function(id) log('never') end)
        log('error [' .. steamws('error') .. ']')
        stop()
    )lua");
    RunOptions options;
    // The shipped runtime gets the variable too, on purpose: if it obeyed it, init would log true
    // and the lines below would fail.
    options.test_build = false;
    options.env = {{"TALVO_TEST_ONLINE", "1"}};  // read by the test runtime only
    const GameRun run = game.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // A failed init warns before it returns false, so the warning comes ahead of the script's own
    // line. Both Discord warnings precede the single discord line because its two calls run before
    // the joined text is logged.
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . steam false", " !! Could not initialize Steam API.", "  . init false",
                                             "  . after false 0 []", " !! Could not initialize Discord API.",
                                             " !! Could not initialize Discord API.", "  . discord false false",
                                             "  . size -1", "  . error []"}))
        << run.log;
    // With no successful init there is nothing to shut down.
    EXPECT_EQ(run.log.find("Steam API shut down."), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("never"), std::string::npos) << run.log;
}

// Follows answers from frame to frame. The score 120 is submitted before the board is found, yet
// it must not be lost: frame 1 sees ready false, frame 2 ready true with rank 0, frame 3 rank 1,
// and frame 4 retrieves the rows requested in frame 3.
TEST(Online, ResultsArriveInLaterFrames) {
    Game game(R"lua(
        log('init ' .. tostr(steam('init', 480)))
        log('discord ' .. tostr(discord('init', '123')))
        discord('activity', {name = 'N', start = true})
        steam('set_achievement', 'WIN')
        log('achieved ' .. tostr(steam('get_achievement', 'WIN')))
        steamlb('init', 'B', 'number', true)
        steamlb('submit', 'B', 120)
        steamws('new', 'Mod', 'Desc', 'p.png', 'mod', function(id)
            log('published ' .. id .. ' ' .. tostr(steamws('updating')))
        end)
        frame = 0
        function _update()
            frame = frame + 1
            if frame == 1 then log('ready ' .. tostr(steamlb('ready', 'B'))) end
            if frame == 2 then log('ready ' .. tostr(steamlb('ready', 'B')) .. ' rank ' .. steamlb('rank', 'B')) end
            if frame == 3 then
                log('rank ' .. steamlb('rank', 'B'))
                request = steamlb('request', 'B', 'global', 1, 10)
            end
            if frame == 4 then
                local rows = steamlb('retrieve', request)
                log('rows ' .. #rows .. ' ' .. rows[1].username .. ' ' .. rows[1].score .. ' ' .. tostr(rows[1].you))
                stop()
            end
        end
    )lua");
    RunOptions options;
    options.env = {{"TALVO_TEST_ONLINE", "1"}};
    const GameRun run = game.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(
        run.log, {"  . Steam API initialized.", "  . init true", "  . OK", "  . discord true",
                  "  . Setting Steam achievement: WIN", "  . achieved true", "  . Creating new Steam Workshop item...",
                  "  . ready false", "  . Found leaderboard 'B'.",
                  "  . Steam Workshop item created with id 1000, now updating it.",
                  "  . Updating Steam Workshop item...", "  . ready true rank 0", "  . Steam Workshop item updated!",
                  "  . published 1000 true", "  . rank 1", "  . rows 1 Player 120 true", "  . Steam API shut down."}))
        << run.log;
    // The ordered check above would accept a second shutdown line, so the count is checked apart.
    EXPECT_EQ(count_lines(run.log, "  . Steam API shut down."), 1);
}

TEST(Online, AnIdWithoutANumberIsAScriptError) {
    const std::pair<const char*, const char*> cases[] = {
        {"steamws('update', 'abc', 'T', 'D', 'p', 'mod')", "ERR [string \"main.lua\"]:1: 'abc' is not a valid workshop item id."},
        {"discord('init', 'x1')", "ERR [string \"main.lua\"]:1: 'x1' is not a valid Discord id."},
    };
    for (const auto& [call, error] : cases) {
        Game game(std::string(call) + "\nlog('not reached')");
        RunOptions options;
        // Init fails in this runtime, so the id has to be checked before the service is needed, or
        // the script error would not appear.
        options.test_build = false;
        const GameRun run = game.run(options);
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_NE(run.log.find(error), std::string::npos) << run.log;
        // The error must end the script at its first line, though the program still exits with 0.
        EXPECT_EQ(count_lines(run.log, "  . not reached"), 0) << run.log;
    }
}

}  // namespace
