// The memory script functions as a game sees them: argument conversions,
// results, and which misuse only warns and which stops the script.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// One 16-byte chunk carries most of the steps, so each line of the script builds on the bytes left
// by earlier ones and reordering them changes the expected log. Reads and writes at -1 must
// neither stop the script nor log an error.
TEST(Chunks, ScriptFunctionsConvertTheirNumbers) {
    Game game(R"lua(
        log(tostr(newchk(16, 'a')))
        local name, size, used, free = chkinfo()
        log(name .. ' ' .. size .. ' ' .. used .. ' ' .. free)
        log(peek(-1)) poke(-1, 9)
        poke(0, 300) log(peek(0))
        poke(0, -1) log(peek(0))
        poke(0, 70000) log(peek(0))
        poke4(0, -1) log(peek4(0) .. ' ' .. peek(0))
        poke2(0, 74565) log(peek(0) .. ' ' .. peek(1))
        write(0, 'DEAD') log(read(0, 2) .. ' ' .. read(0, 2, true))
        log('[' .. read(0, 0) .. '][' .. read(16, 1) .. ']')
        write(0, '01020304') memsbs(0, 4, {[1] = 2, [2] = 3}) log(read(0, 4))
        write(0, '01020304') memsbs(0, 4, 1, 9) log(read(0, 4))
        write(0, '01020304') memcpy(1, 0, 3) log(read(0, 4))
        wipe(7) memset(3, -1, '1') log(read(0, 16))
        wipe() log(read(0, 16))
        newchk(4, 5) log(chkinfo())
        write(0, 'ABCDEF01') chunk('a') transfer(1, 5, 1, 99) log(read(0, 5))
        stop()
    )lua");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // 300 keeps its low byte, 44, while 70000 reads back as 0 and not as its low byte 112. poke2
    // stores 74565 (0x12345) as 0x2345, low byte first: 69, 35. The table given to memsbs is
    // applied once per byte, so 01 becomes 02 and is not carried on to 03. The overlapping memcpy
    // gives 01010203, as if the source had been copied aside. transfer's 99 is cut to the three
    // bytes left in chunk '5'.
    EXPECT_TRUE(has_lines_in_order(run.log, {
        "  . Created new memory chunk 'a'.",
        "  . true",
        "  . a 16 0 16",
        "  . 0",
        "  . 44",
        "  . 255",
        "  . 0",
        "  . -1 255",
        "  . 69 35",
        "  . DEAD ED",
        "  . [][]",
        "  . 02030304",
        "  . 09020304",
        "  . 01010203",
        "  . 07070701010101010101010101010101",
        "  . 00000000000000000000000000000000",
        "  . Created new memory chunk '5'.",
        "  . 5",
        "  . 00CDEF0100",
    })) << run.log;
    EXPECT_EQ(count_lines(run.log, "ERR "), 0);
}

// Follows which chunk is current: a failed chunk('nope') leaves 'a' selected, and deleting the
// current 'b' falls back to '_talvo_'. That is why modchk(0) names '_talvo_' in its error.
TEST(Chunks, WarningsGoOnAndErrorsStopTheScript) {
    Game game(R"lua(
        newchk(16, 'a')
        chunk('nope')
        log(chkinfo())
        newchk(8, 'b')
        delchk('b')
        log(chkinfo())
        modchk(0)
        log('not reached')
    )lua");
    const GameRun run = game.run();
    // A script stopped by an error still shuts down in order, so the exit code stays 0 and the
    // remaining chunks are deleted.
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {
        " !! Attempt to use inexistant chunk 'nope'.",
        "  . a",
        "  . Deleted memory chunk 'b'.",
        "  . _talvo_",
        "ERR Failed to resize '_talvo_' to 0 bytes.",
        "  . Initiating shutdown.",
        "  . Deleted memory chunk '_talvo_'.",
        "  . Deleted memory chunk 'a'.",
    })) << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

TEST(Chunks, ErrorsOfTheChunkFunctions) {
    // The -1 is reported as 4294967295, its unsigned 32-bit value.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"newchk(4, 'a') newchk(4, 'a')", "ERR There already exists a memory chunk with the name 'a'."},
        {"delchk('_talvo_')", "ERR The '_talvo_' chunk may only be freed internally, from shutting down."},
        {"delchk('ghost')", "ERR Could not delete inexistant chunk 'ghost'."},
        {"newchk(2^30 + 1, 'big')", "ERR Could not create memory chunk 'big': memory allocation failed."},
        {"newchk(4, 'a') modchk(-1)", "ERR Failed to resize 'a' to 4294967295 bytes."},
    };
    for (const auto& c : cases) {
        // An error ends the script, so each case needs a game of its own; the appended log call
        // shows that nothing ran after it.
        Game game(std::string(c.script) + " log('not reached')");
        const GameRun run = game.run();
        EXPECT_EQ(run.exit_code, 0) << c.script;
        EXPECT_EQ(count_lines(run.log, c.error), 1) << c.script << "\n" << run.log;
        EXPECT_EQ(count_lines(run.log, "  . not reached"), 0) << c.script;
    }
}

}  // namespace
