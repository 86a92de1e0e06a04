// The developer tools from a script in this build: help, man, changelog and
// mantxt with the empty manual, and export stopping before it reads the
// export info.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// help() returns no values, so the table built from it has length 0. man takes the number 12 as
// text, and changelog() without an argument returns an empty string, logged between brackets to
// make it visible. The script reads manual.txt back in the same run, so mantxt must have finished
// writing before it returns.
TEST(Tools, HelpManualAndChangelogShowTheirFixedTexts) {
    Game game(R"lua(
        log(#{help()})
        log(man())
        log(man('circ'))
        log(man(12))
        log('[' .. changelog() .. ']')
        mantxt()
        log(file('manual.txt'))
        changelog('v1')
        log('not reached')
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Only the first line of a logged text carries the "  . " prefix, so later lines of the manual
    // are expected bare. The last entry shows that 'v1' is looked up without its v.
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . 0",
                                                "  .   Welcome to TALVO!",
                                                "These are the existing categories:",
                                                "  . circ is not a known function or category.",
                                                "  . 12 is not a known function or category.",
                                                "  . []",
                                                "  . Successfully wrote 'manual.txt'.",
                                                "  . TALVO v0.0.7d",
                                                "\tVersion Changelog",
                                                "ERR 1 version could not be found in the changelog. Known versions are:",
                                            }))
        << run.log;
    // An unknown version raises an error, which ends the script in place of a stop() call.
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
    // Text mode: CR LF on disk.
    EXPECT_EQ(game.read("manual.txt"),
              "TALVO v0.0.7d\r\n\r\n  Welcome to TALVO!\r\n  TALVO is a 2D game engine designed for making small "
              "neo-retro games and programs.\r\n\r\n\r\n\r\n-------------------------------\r\n\tVersion Changelog\r\n"
              "- - - - - - - - - - - - - - - -\r\n\r\n");
}

TEST(Tools, ExportStopsWithoutAPackageEvenWithAnExportInfoBeside) {
    Game game("export('all') log('not reached')");
    // This info does name a package, so the error expected below shows that export takes nothing
    // from it.
    game.disk("main_export_info", "> package: game\ninclude : lua : main.lua\n");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(count_lines(run.log, "ERR Can't export without a package name in export info."), 1) << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
    // The error must come before any output folder is created.
    EXPECT_FALSE(game.exists("game_exports"));
    EXPECT_FALSE(game.exists("project_exports"));
}

}  // namespace
