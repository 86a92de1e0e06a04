// The developer console in the runtime: nothing starts it, so whatever reaches
// it (printing, folder listings, errors, a stopped script, window geometry,
// the frame's update, shut-down) leaves no trace of it.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(Console, EveryConsoleOperationStaysInert) {
    Game game(R"lua(
        print('printed')
        cd('.')
        ls()
        newwin('game', 100, 50, 2, 'resize', 'fixed')
        function _window_resize(name, w, h) log('resize ' .. name .. ' ' .. w .. ' ' .. h) end
        winspec('smode', 'resize', 4, 5)
        frames = 0
        function _update()
            frames = frames + 1
            if frames == 3 then error('boom') end
        end
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // A resize of a game window still reaches its hook: the console keeps no geometry.
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . resize game 200 100", "  . Initiating shutdown.", "  . Ending Log."}))
        << run.log;
    EXPECT_NE(run.log.find("ERR [string \"main.lua\"]:11: boom"), std::string::npos) << run.log;
    for (const char* trace : {"talvo_console", "__talvo_console", "Console was shut down.", "Good bye", "TALVO\xAD"})
        EXPECT_EQ(run.log.find(trace), std::string::npos) << trace;
    EXPECT_EQ(run.out.find("printed"), std::string::npos);
}

}  // namespace
