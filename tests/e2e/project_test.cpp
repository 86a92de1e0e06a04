// The packed project at run time: lookups by exact key, duplicates, empty
// entries, and data files that cannot be used.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Runs games whose scripts sit in a packed data file, and checks which bytes a lookup returns and
// what happens when the file is unusable. Packed entries and loose disk files are set up on the
// Game before run(), and the scripts log what require() gave them. A bad data file must end the
// program with status 1 before the script runs, so those checks read the program's output instead
// of the log file.
TEST(PackedProject, UnusableDataFileEndsTheProgram) {
    const struct {
        const char* name;
        bool missing;
        std::string bytes;
        const char* message;  // expected start of the error text
    } cases[] = {
        {"missing", true, "", "ERR Could not read packed project 'data.tvo': No such file or directory."},
        {"short", false, "abc", "ERR Could not read packed project 'data.tvo': the file is shorter than 8 bytes."},
        {"garbage", false, std::string(64, '\x5a'), "ERR Failed to uncompress export data with error code "},
    };
    for (const auto& c : cases) {
        Game game("log('never')");
        if (c.missing)
            game.no_data_file();
        else
            game.raw_data_file(c.bytes);
        const GameRun run = game.run();
        EXPECT_EQ(run.exit_code, 1) << c.name;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_EQ(run.out.find("never"), std::string::npos) << c.name;
        // The program ends through its shut-down, before the log file existed.
        EXPECT_EQ(count_lines(run.out, "  . All systems shut down."), 1) << c.name;
        EXPECT_FALSE(game.exists("log.txt")) << c.name;
    }
}

// Four entries are packed but three are listed: the repeated key keeps its place in the list and
// takes the later content. The empty entry and the name in other case both fall through to the
// disk.
TEST(PackedProject, LookupsAreExactAndTheLastDuplicateWins) {
    Game game(R"lua(
        log(require('dup.lua'))
        log(require('empty.lua'))
        log(require('Dup.lua'))
        stop()
    )lua");
    game.packed("dup.lua", "return 'first'").packed("dup.lua", "return 'second'");
    game.packed("empty.lua", "");
    game.disk("empty.lua", "return 'empty entry falls to disk'");
    game.disk("Dup.lua", "return 'case counts'");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Found 3 files: main.lua, dup.lua, empty.lua", "  . Loading dup.lua",
                                             "  . second", "  . Loading empty.lua", "  . empty entry falls to disk",
                                             "  . Loading Dup.lua", "  . case counts"}))
        << run.log;
}

// The order inside the script matters: the packed file is read between srand(1) and rnd(), so the
// draw must no longer follow from the seed 1.
TEST(PackedProject, ReadingAPackedFileReseedsTheNativeGenerator) {
    Game game("_O.srand(1) require('x.lua') log(_O.rnd()) stop()");
    game.packed("x.lua", "return 1");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines(run.log, "  . 487840268"), 0) << run.log;
}

}  // namespace
