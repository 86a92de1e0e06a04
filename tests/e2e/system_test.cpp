// Script functions of the core: log, hex, require, execute, assert, config,
// clipboard, url, the native random generator and the script conventions.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Runs a script whose main chunk logs values, then stops; returns the log.
std::string run_logged(Game& game) {
    // The exit code is an expectation, not an assertion, so the log is returned even after a bad
    // exit and the caller's own checks still report.
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return run.log;
}

// Appends stop() on a line of its own, so a script may end in a line comment and still stop. A
// script error also leaves exit code 0, as RequireFailureStopsTheScript shows, so callers must
// look for log lines to know how far the script got.
std::string run_logged(const std::string& script) {
    Game game(script + "\nstop()");
    return run_logged(game);
}

// An absent argument logs like nil. 2^53 is 9007199254740992; fourteen significant digits round it
// to 9.0071992547410e+15, and the trailing zero is dropped. wlog differs from log in its prefix, "
// !! " instead of "  . ".
TEST(System, LogFormatsEveryValue) {
    const std::string log = run_logged("log(nil) log() log(true) log({}) log(12) log('x') wlog(false) log(2^53)");
    EXPECT_TRUE(has_lines_in_order(log, {"  . [nil]", "  . [nil]", "  . true", "  . [table]", "  . 12", "  . x",
                                         " !! false", "  . 9.007199254741e+15"}))
        << log;
}

// The second argument set to false drops the padding to two digits, which shows for 0 (0x00
// against 0x0) but not for 255. The third set to false drops the 0x prefix.
TEST(System, Hex) {
    const std::string log = run_logged(
        "log(hex(255)) log(hex(255, false)) log(hex(0)) log(hex(0, false)) log(hex(-1)) log(hex(4096, true, false))"
        " log(hex(2.9)) log(hex(1e300)) log(hex(0/0))");
    // Numbers pass through a 32-bit integer: -1 wraps to 0xFFFFFFFF and 2.9 loses its fraction.
    // 1e300 and NaN have no integer value, and both must give 0x80000000.
    EXPECT_TRUE(has_lines_in_order(log, {"  . 0xFF", "  . 0xFF", "  . 0x00", "  . 0x0", "  . 0xFFFFFFFF",
                                         "  . 1000", "  . 0x02", "  . 0x80000000", "  . 0x80000000"}))
        << log;
}

// lib.lua counts its own runs in a global: the first require returns 1 and 'x', the second returns
// 2, hence "1x2". A result cached after the first call would give "1x1". 'ondisk' also shows that
// the .lua ending is added when it is left out.
TEST(System, RequireRunsItsFileEveryTime) {
    Game game(R"lua(
        local a, b = require('lib.lua')
        local c = require('lib.lua')
        log(a .. b .. c)
        log(require('ondisk'))
        log(require('both.lua'))
        stop()
    )lua");
    game.packed("lib.lua", "count = (count or 0) + 1 return count, 'x'");
    game.disk("ondisk.lua", "return 'from disk'");
    game.packed("both.lua", "return 'packed wins'");
    game.disk("both.lua", "return 'disk'");
    const std::string log = run_logged(game);
    EXPECT_TRUE(has_lines_in_order(log, {"  . 1x2", "  . from disk", "  . packed wins"})) << log;
}

// A missing file raises an error that ends the main chunk, yet the process still exits with 0. The
// report names the file with the ending that was added.
TEST(System, RequireFailureStopsTheScript) {
    Game game("require('missing') log('not reached')");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.log.find("ERR Could not find 'missing.lua'."), std::string::npos) << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

// Unlike a missing file, an error inside the required file is logged and not passed on to the
// caller. The call then yields no values at all, not a nil, so the table built from it has length
// 0.
TEST(System, RequireWithRuntimeErrorReturnsNothingAndTheCallGoesOn) {
    Game game("local r = {require('bad.lua')} log('results ' .. #r)");
    game.packed("bad.lua", "error('inside')");
    const GameRun run = game.run();
    EXPECT_NE(run.log.find("ERR [string \"bad.lua\"]:1: inside"), std::string::npos) << run.log;
    EXPECT_EQ(count_lines(run.log, "  . results 0"), 1) << run.log;
}

// Lua's truth rule applies: 0 and the empty string pass, and only false or nil would fail. The
// empty entry in the expected lines is the blank line between the message and the traceback.
TEST(System, ExecuteAndAssert) {
    Game game(R"lua(
        execute("log('executed')")
        assert(1, 'fine') assert(0) assert('', 'x')
        log('asserts passed')
        assert(false, 'it broke')
        log('not reached')
    )lua");
    const GameRun run = game.run();
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . executed", "  . asserts passed", "ERR Assert failed: it broke",
                                             "", "Stack traceback: "}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

// The global string table is hidden from scripts, so dump is reached through the metatable of a
// string value. What matters is that the dumped function never logs and that an error is reported;
// the wording of the error is left open.
TEST(System, BytecodeIsRefusedEverywhere) {
    Game game(R"lua(
        local bc = ('').dump(function() log('native') end)
        execute(bc)
    )lua");
    game.packed("compiled.lua", "");
    const GameRun run = game.run();
    EXPECT_EQ(count_lines(run.log, "  . native"), 0);
    EXPECT_NE(run.log.find("ERR "), std::string::npos) << run.log;
}

// The warning comes before the logged nil because config('key') is evaluated as an argument before
// log runs.
TEST(System, ConfigOnlyWarns) {
    const std::string log = run_logged("log(config('key')) config('key', 'value') log('done')");
    EXPECT_TRUE(has_lines_in_order(log, {" !! 'config()' is not available in exports.", "  . [nil]",
                                         " !! 'config()' is not available in exports.", "  . done"}))
        << log;
    // The ordered check would accept further warnings in between; this count allows one for each
    // call.
    EXPECT_EQ(count_lines(log, " !! 'config()' is not available in exports."), 2);
}

// The number 12 is stored as text, so reading it back logs "12".
TEST(System, ClipboardRoundTrip) {
    const std::string log = run_logged("clipboard('abc') log(clipboard()) clipboard(12) log(clipboard())");
    EXPECT_TRUE(has_lines_in_order(log, {"  . abc", "  . 12"})) << log;
}

// A refusal is a warning and not a script error, so the calls after it still run.
TEST(System, UrlRefusesAnythingButWebAndMail) {
    const std::string log = run_logged("url('file:///etc/passwd') url('/bin/sh') log('went on')");
    EXPECT_TRUE(has_lines_in_order(
        log, {" !! Refusing to open 'file:///etc/passwd': only http, https and mailto addresses are opened.",
              " !! Refusing to open '/bin/sh': only http, https and mailto addresses are opened.", "  . went on"}))
        << log;
}

// Time 0 is 1970-01-01 00:00:00, a Thursday: seconds, minutes and hours 0, day 1, month 1, year
// 1970, weekday 4 counted from Sunday as 0, which join to 0001119704. gtime(1.9) drops the
// fraction and gives second 1. The table t is still referenced when mem() is read again, so its
// 200000 entries cannot have been collected.
TEST(System, QueriesAndMemory) {
    const std::string log = run_logged(R"lua(
        local p, b, s = sysbat() log(type(p) .. type(b) .. type(s))
        local before = mem() local t = {} for i = 1, 200000 do t[i] = i end
        log(mem() > before)
        log(type(ltime())) log(select == nil)
        local s, mi, h, d, mo, y, w = gtime(0) log(s .. mi .. h .. d .. mo .. y .. w)
        log(gtime(1.9)) log(fpslimit(60))
    )lua");
    EXPECT_TRUE(has_lines_in_order(log, {"  . numberbooleannumber", "  . true", "  . number", "  . true",
                                         "  . 000111970" "4", "  . 1"}))
        << log;
}

// These exact numbers pin the generator's sequence: a change to its algorithm or seeding changes
// what seeded games produce. Seed 1.9 is cut to 1 and repeats the first value, 487840268. Given a
// table, rnd picks an element, or nil when the table is empty.
TEST(System, NativeGeneratorForFixedSeeds) {
    const std::string log = run_logged(R"lua(
        _O.srand(1) log(_O.rnd()) log(_O.rnd()) log(_O.rnd())
        _O.srand(0) log(_O.rnd())
        _O.srand(1.9) log(_O.rnd())
        log(_O.rnd({})) log(_O.rnd({'a'})) log(_O.irnd())
        log(_o_rnd == nil) log(type(_O.irnd))
    )lua");
    EXPECT_TRUE(has_lines_in_order(log, {"  . 487840268", "  . 1746397606", "  . -1921687624", "  . -867503753",
                                         "  . 487840268", "  . [nil]", "  . a", "  . 0", "  . true",
                                         "  . function"}))
        << log;
}

TEST(System, SandboxAndPreludeArgumentErrors) {
    Game game(R"lua(log(print == nil) log(string == nil) log(pcall == nil) log(os == nil) log(('abc'):upper())
log(mid(5, 1)) log(sgn(0)) log(#split('a,b,,c', ','))
add(nil, 1))lua");
    const GameRun run = game.run();
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . false", "  . true", "  . true", "  . true", "  . ABC", "  . 1",
                                             "  . 1", "  . 3",
                                             "ERR [string \"main.lua\"]:3: bad argument #1 to 'add' "
                                             "(table expected, got nil)"}))
        << run.log;
}

// _S holds the script's functions and also itself, so _S._S must be the same table.
TEST(System, ScriptConventions) {
    const std::string log = run_logged(R"lua(
        log(IN_EXPORT) log(is_table == nil) log(_S.log == log) log(_S._S == _S)
        hex('12') hex({}) logdupe({})
    )lua");
    EXPECT_TRUE(has_lines_in_order(log, {"  . true", "  . true", "  . true", "  . true"})) << log;
}

}  // namespace
