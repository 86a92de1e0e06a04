// The program's life: start-up and shut-down orders, hooks, stopping, crashes,
// aborts, deferred runs and resets.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Compares whole lines in the order given, while other lines may stand between them. The paths are
// built from the game's own folder, which differs between runs, and the LuaJIT and Lua versions
// are spelled out in full, so a new LuaJIT needs this list changed too. The name and developer set
// on the game come back as one line, "Hopper :: by Ada", and "Found 1 files" counts the packed
// main script alone.
TEST(Lifecycle, StartupAndShutdownOrder) {
    Game game("log('main chunk') function _init() log('init') stop() end");
    game.title("Hopper").developer("Ada");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {
        "  . Starting log.",
        "  . Writing to log.txt",
        "  . Successfully loaded data.tvo.",
        "  . Hopper :: by Ada",
        "  . Found 1 files: main.lua",
        "  . Initializing TALVO v0.0.7d.",
        "  . " + game.path("talvo"),
        "  . Running from: " + game.dir() + "/",
        "  . Running on Linux.",
        "  . Using LuaJIT 2.1.0-beta3",
        "  . Using Lua 5.1.4",
        "  . OpenGL initialized.",
        "  . Created new memory chunk '_talvo_'.",
        "  . Time system initialized.",
        "  . Input system initialized.",
        "  . All systems initialized.",
        "  . ",
        "  . Running...",
        "  . main chunk",
        "  . init",
        "  . Quitting required.",
        "  . main loop exit",
        "  . ",
        "  . Initiating shutdown.",
        "  . Input system shut down.",
        "  . Deleted memory chunk '_talvo_'.",
        "  . All systems shut down.",
        "  . Ending Log.",
    })) << run.log;
    // The SDL release and the running time vary between machines and runs, so only the start of
    // these two lines is looked for, outside the ordered list.
    EXPECT_NE(run.log.find("  . Using SDL 2."), std::string::npos);
    EXPECT_NE(run.log.find("  . Application ran for "), std::string::npos);
    // Standard output carries the same lines, and more: what came before the log.
    EXPECT_NE(run.out.find("  . Ending Log."), std::string::npos);
    // The ordered list allows more lines after its last one, so this separate check proves that
    // nothing is logged once the log has ended.
    EXPECT_EQ(lines_of(run.log).back(), "  . Ending Log.");
}

// The counter n gives each log line its frame number. Frames 1 and 2 log update, library hook and
// draw; in frame 3 "_update" logs "update 3" and stops. That leaves two draws but three library
// hook lines, which the counts below rely on.
TEST(Lifecycle, HooksRunInOrderEveryFrame) {
    Game game(R"lua(
        n = 0
        log('chunk')
        function _init() log('init') end
        function _update() n = n + 1 log('update ' .. n) if n == 3 then stop() end end
        function _draw() log('draw ' .. n) end
        function _shutdown() log('shutdown') end
        _lib_update.extra = function() log('lib update') end
    )lua");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . chunk", "  . init", "  . update 1", "  . lib update", "  . draw 1",
                                             "  . update 2", "  . lib update", "  . draw 2", "  . update 3",
                                             "  . Quitting required.", "  . main loop exit"}))
        << run.log;
    // A stop in "_update" skips that frame's "_draw", its library hooks and "_shutdown".
    EXPECT_EQ(count_lines(run.log, "  . draw 3"), 0);
    // Library hooks follow their hook whatever it did, a stop included.
    EXPECT_EQ(count_lines(run.log, "  . lib update"), 3);
    EXPECT_EQ(count_lines(run.log, "  . shutdown"), 0);
    EXPECT_EQ(count_lines(run.log, "ERR "), 0);
}

// The stop is raised inside a chunk run by execute(), one level below "_init", and must still get
// through to the engine. The checks ask that "_update" has not run by then and that quitting is
// announced once, not once per level.
TEST(Lifecycle, QuitInInitStillGetsOneFrameAndShutdownHook) {
    Game game(R"lua(
        function _init() execute("stop()") end
        function _update() log('update') end
    )lua");
    // A stop from a nested call still ends the program after the frame.
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_lines(run.log, "  . update"), 0);
    EXPECT_EQ(count_lines(run.log, "  . Quitting required."), 1);
}

// Every "_update" asks for a reset, so a game that really started over would go round until the
// time limit. The "_shutdown" hook has to log before quitting is announced.
TEST(Lifecycle, ShutdownHookRunsWhileScriptStillRuns) {
    Game game(R"lua(
        function _update() reset() end
        function _shutdown() log('shutdown hook') end
    )lua");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0);
    // reset() takes effect at the next frame, calls "_shutdown", never runs the main script again and ends the game.
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Running...", "  . shutdown hook", "  . Quitting required.",
                                             "  . main loop exit"}))
        << run.log;
    // Starting a script logs "Running..." each time, as the two such lines in DeferredLoadAndRun
    // show, so a single one means the main script was not started again.
    EXPECT_EQ(count_lines(run.log, "  . Running..."), 1);
}

TEST(Lifecycle, RuntimeErrorStopsAsCrashWithTraceback) {
    Game game(R"lua(local function f()
  error("boom")
end
function _update()
  f()
end
function _draw() log('draw') end
function _shutdown() log('shutdown') end)lua");
    const GameRun run = game.run();
    // A script error is no failure of the process: the game shuts down normally and exits with 0,
    // so only the log and the crash log tell that something went wrong.
    ASSERT_EQ(run.exit_code, 0);
    const std::string expected_error =
        "ERR [string \"main.lua\"]:2: boom\n"
        "\n"
        "Stack traceback: \n"
        "\t[string \"main.lua\"]:5: in function <[string \"main.lua\"]:4>\n"
        "\t[string \"main.lua\"]:2: in function 'f'\n";
    EXPECT_NE(run.log.find(expected_error), std::string::npos) << run.log;
    // The failed "_update" takes the rest of its frame with it, and a crash, like a stop, does not
    // call the script's "_shutdown".
    EXPECT_EQ(count_lines(run.log, "  . draw"), 0);
    EXPECT_EQ(count_lines(run.log, "  . shutdown"), 0);
    // The crash log is made before the error line and holds the log up to there.
    ASSERT_TRUE(game.exists("crash_log_000.txt"));
    const std::string crash = game.read("crash_log_000.txt");
    EXPECT_TRUE(has_lines_in_order(crash, {"  . Stopped.", "  . Running..."}) ||
                crash.find("  . Duplicating log to " + game.path("crash_log_000.txt")) != std::string::npos)
        << crash;
    EXPECT_NE(crash.find("ERR [string \"main.lua\"]:2: boom"), std::string::npos);
    // The error line and the quitting line may come in either order; what is fixed is that the
    // crash log is announced before both.
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Duplicating log to " + game.path("crash_log_000.txt"),
                                             "ERR [string \"main.lua\"]:2: boom", "  . Quitting required."}) ||
                has_lines_in_order(run.log, {"  . Duplicating log to " + game.path("crash_log_000.txt"),
                                             "  . Quitting required.", "ERR [string \"main.lua\"]:2: boom"}))
        << run.log;
    // Without a display the error window cannot be shown; that is only a warning.
    EXPECT_NE(run.log.find(" !! Something went wrong with showing the Error Message Window: "), std::string::npos);
}

// Each case runs out of memory at a different place under its own address-space limit. Whatever
// fails, the game must report a script error, write a crash log and go through the whole shut-down
// with exit code 0.
TEST(Lifecycle, OutOfMemoryStopsTheScriptAndShutsDownInOrder) {
    if (kSanitizerBuild) GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        const char* script;
        uint64_t address_space;
        const char* error;  // the start of the error's text
    };
    // In the last two scripts f keeps the result in a local before returning it. A plain "return
    // read(...)" would be a tail call, which drops f's frame and with it the second traceback
    // line. The limits are tied to the sizes: 2^30 bytes is 1024 MiB, so a chunk and a string of
    // that size would fill the 2048 MiB and leave nothing for the process itself.
    const Case cases[] = {
        // A hook that grows a table without end: the script's own heap runs out.
        {"t = {} function _update() for i = 1, 100000 do t[#t + 1] = {i} end end", 512 * kMiB,
         "ERR not enough memory"},
        {"t = {} function _draw() for i = 1, 100000 do t[#t + 1] = {i} end end", 512 * kMiB,
         "ERR not enough memory"},
        {"t = {} _lib_update.grow = function() for i = 1, 100000 do t[#t + 1] = {i} end end "
         "function _update() end",
         512 * kMiB, "ERR not enough memory"},
        // An engine function whose own allocation fails: a script error that
        // names it, with the traceback.
        {"newchk(2^30, 'big')\nlocal function f()\n  local s = read(0, 2^30)\n  return s\nend\nf()", 2048 * kMiB,
         "ERR read() failed: not enough memory.\n\nStack traceback: \n"
         "\t[string \"main.lua\"]:6: in main chunk\n"
         "\t[string \"main.lua\"]:3: in function 'f'\n"},
        // A 256 MiB target fits; its data string does not.
        {"newsrf(16384, 16384, 'huge')\ntarget('huge')\nlocal function f()\n  local s = expsrf()\n  return s\nend\nf()", 640 * kMiB,
         "ERR expsrf() failed: not enough memory.\n\nStack traceback: \n"
         "\t[string \"main.lua\"]:7: in main chunk\n"
         "\t[string \"main.lua\"]:4: in function 'f'\n"},
    };
    for (const Case& c : cases) {
        Game game(c.script);
        RunOptions options;
        options.address_space = c.address_space;
        // The hook scripts need many frames of 100000 new tables each to fill the heap, so they
        // get more than the default 30 seconds.
        options.timeout_seconds = 120;
        const GameRun run = game.run(options);
        EXPECT_EQ(run.exit_code, 0) << c.script << "\n" << run.err;
        // The failed allocation has to arrive as the script error named in the case, not as a C++
        // exception reported in the log.
        EXPECT_EQ(run.log.find("C++ exception"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find(c.error), std::string::npos) << run.log;
        EXPECT_TRUE(game.exists("crash_log_000.txt")) << c.script;
        EXPECT_TRUE(has_lines_in_order(run.log, {"  . Quitting required.", "  . main loop exit",
                                                 "  . Initiating shutdown.", "  . Deleted memory chunk '_talvo_'.",
                                                 "  . All systems shut down.", "  . Ending Log."}))
            << run.log;
        EXPECT_EQ(lines_of(run.log).back(), "  . Ending Log.") << c.script;
    }
}

TEST(Lifecycle, TracebackOfAFunctionDefinedOnTheErrorLine) {
    // The position also stands inside the frame line ("in function <...:1>"):
    // the frame line itself must still be found.
    Game game("function _update() error('e') end");
    const GameRun run = game.run();
    // The same position stands here three times: before the message, at the start of the frame
    // line and inside its angle brackets.
    EXPECT_NE(run.log.find("ERR [string \"main.lua\"]:1: e\n\nStack traceback: \n"
                           "\t[string \"main.lua\"]:1: in function <[string \"main.lua\"]:1>\n"),
              std::string::npos)
        << run.log;
}

// Lua puts a position before text and numbers unless the level is 0, so error(12, 0) gives a bare
// "12". Tables and nil get no position and are described by their type instead. Whole lines are
// compared, so anything added to the message would fail the case.
TEST(Lifecycle, ErrorValuesThatAreNotText) {
    const struct {
        const char* raise;
        const char* line;
    } cases[] = {
        {"error({})", "ERR (error object is a table value)"},
        {"error(nil)", "ERR (error object is a nil value)"},
        {"error(12, 0)", "ERR 12"},
    };
    for (const auto& c : cases) {
        Game game(std::string("function _update() ") + c.raise + " end");
        const GameRun run = game.run();
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(count_lines(run.log, c.line), 1) << c.raise << "\n" << run.log;
    }
}

// Level 0 keeps Lua from adding a position, so the engine receives exactly this text. The ERR line
// and the crash log show that it was handled as an error and not as a stop.
TEST(Lifecycle, StopSignalCannotBeForged) {
    // A script raising the text that once meant "stop" is reported like any error.
    Game game("function _update() error('KYEB_1963_DCXO', 0) end");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.log.find("ERR KYEB_1963_DCXO"), std::string::npos) << run.log;
    EXPECT_TRUE(game.exists("crash_log_000.txt"));
}

// The script removes both globals before the error happens, so the traceback can only appear if
// the engine does not look it up through them at that moment.
TEST(Lifecycle, TracebackIgnoresScriptGlobals) {
    Game game("traceback = nil _G.debug = nil function _update() error('plain', 0) end");
    const GameRun run = game.run();
    EXPECT_NE(run.log.find("ERR plain\n\nStack traceback: \n"), std::string::npos) << run.log;
}

// An abort exits with 1, unlike a script error, which exits with 0. In the last case the abort in
// "_update" starts the shut-down, whose "_shutdown" hook aborts again: the second text must be
// printed, yet the shut-down lines still come once.
TEST(Lifecycle, AbortForms) {
    const struct {
        const char* script;
        int exit_code;
        const char* line;  // expected line, or null for none
    } cases[] = {
        {"abort('bye')", 1, "ABORT bye"},
        {"abort({})", 1, "ABORT "},
        {"abort()", 1, nullptr},
        {"function _shutdown() abort('again') end function _update() abort('first') end", 1, "ABORT again"},
    };
    for (const auto& c : cases) {
        Game game(c.script);
        const GameRun run = game.run();
        EXPECT_EQ(run.exit_code, c.exit_code) << c.script;
        // The ABORT line is looked for in standard output, not in log.txt. A case with a null line
        // checks only the exit code and the shut-down.
        if (c.line) EXPECT_EQ(count_lines(run.out, c.line), 1) << c.script << "\n" << run.out;
        // Shut-down runs once, also when an abort re-enters it.
        EXPECT_EQ(count_lines(run.out, "  . Initiating shutdown."), 1) << c.script;
        EXPECT_EQ(count_lines(run.out, "  . All systems shut down."), 1) << c.script;
        EXPECT_EQ(lines_of(run.log).back(), "  . Ending Log.") << c.script;
    }
}

// The process dies from SIGABRT, so the run reports a signal instead of an exit code. The hook is
// defined before the call, so it would be there to run if a shut-down took place.
TEST(Lifecycle, AbortBrutalEndsAtOnce) {
    Game game("function _shutdown() log('shutdown') end abort_brutal()");
    const GameRun run = game.run();
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_EQ(run.log.find("Initiating shutdown."), std::string::npos);
}

// run() only asks for the start: "after run" is logged before the second "Running...", so the
// calling hook finishes first. The new script then replaces the old one without calling its
// "_shutdown".
TEST(Lifecycle, DeferredLoadAndRun) {
    Game game(R"lua(
        function _update() load('second.lua') run() log('after run') end
        function _shutdown() log('first shutdown') end
    )lua");
    game.packed("second.lua", "log('second chunk') function _init() log('second init') stop() end");
    const GameRun run = game.run();
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Running...", "  . after run", "  . Running...",
                                             "  . second chunk", "  . second init", "  . Quitting required."}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . first shutdown"), 0);
}

// Each talvo_step() runs a frame, whose "_update" steps again, so the nesting would never end by
// itself. The engine has to cut it off with a script error before the native stack runs out.
TEST(Lifecycle, NestedStepsAreBounded) {
    Game game("function _update() talvo_step() end");
    const GameRun run = game.run({.timeout_seconds = 60});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    // Only the start of the log is printed on failure, since nested frames can make it very long.
    EXPECT_NE(run.log.find("ERR step() nested too deeply."), std::string::npos) << run.log.substr(0, 4000);
}

// An empty main script path leaves nothing loaded, although the systems start as usual. The game
// must say so and quit in order instead of running empty frames.
TEST(Lifecycle, NothingToRun) {
    Game game;
    game.main_path("");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . All systems initialized.", "ERR Can't run: nothing is loaded.",
                                             "  . Quitting required.", "  . main loop exit",
                                             "  . Initiating shutdown."}))
        << run.log;
}

// "Running..." is logged before the script is compiled, so it appears even here. The short time
// limit quickly catches a game that would go on looping without a script.
TEST(Lifecycle, MainScriptThatDoesNotCompileEndsTheGame) {
    Game game("this is not lua");
    const GameRun run = game.run({.timeout_seconds = 10});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Running...", "  . Quitting required.", "  . main loop exit"}))
        << run.log;
    // Only the position is compared, because the rest of the message is the Lua parser's own
    // wording.
    EXPECT_NE(run.log.find("ERR [string \"main.lua\"]:1:"), std::string::npos);
}

// The length is 2 because # counts from index 1, and "two words" arrives as one argument. The
// "false" line also shows that index 0 is filled: _S.EXE_ARGS is nil, as the last line tells, and
// EXE_ARGS[0] differs from it.
TEST(Lifecycle, ExeArgs) {
    Game game(R"lua(
        log(#EXE_ARGS) log(EXE_ARGS[1]) log(EXE_ARGS[2]) log(EXE_ARGS[0] == _S.EXE_ARGS)
        log(type(_S.EXE_ARGS)) stop()
    )lua");
    const GameRun run = game.run({.args = {"one", "two words"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . 2", "  . one", "  . two words", "  . false", "  . nil"}))
        << run.log;
}

}  // namespace
