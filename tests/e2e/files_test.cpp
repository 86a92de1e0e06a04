// Script functions of folders and files: cd, ls, mkdir, folder, namefind, rm,
// isfile, isfolder, pref_path, desktop_path, file, encfile and afile.
#include <gtest/gtest.h>
#include <zlib.h>

#include "harness.h"

namespace {

// Uses EXPECT because ASSERT cannot return from a function with a result. The caller's log checks
// therefore still run after a bad exit code.
GameRun run_ok(Game& game) {
    GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return run;
}

// cd returns the current folder whether or not the move worked, so both failed moves still give
// "sub/". Going up from there returns the empty string, the same value as at the start.
TEST(Folders, ChangeAndListTheCurrentFolder) {
    Game game(R"lua(
        log('[' .. cd() .. ']')
        log(cd('sub'))
        log(cd('nope'))
        log(cd(''))
        log(file('x.txt'))
        local names = ls()
        log(#names .. ':' .. concat(names, ','))
        log(#ls('missing'))
        log(#ls('inner', true))
        log(cd('..'))
        stop()
    )lua");
    // x.txt exists in both folders with different text, which shows that file() reads from the
    // current one. The file z also brings the folder inner into being. The listings count "." and
    // "..": five names in sub, three in inner.
    game.disk("x.txt", "root x").disk("sub/x.txt", "sub x").disk("sub/y.txt", "").disk("sub/inner/z", "");
    const GameRun run = run_ok(game);
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . []",
                                                "  . Moved to directory: sub/",
                                                "  . sub/",
                                                "  . Directory 'nope' not found from sub/",
                                                "  . sub/",
                                                "  . Directory '' not found from sub/",
                                                "  . sub/",
                                                "  . sub x",
                                                "  . 5:.,..,inner,x.txt,y.txt",
                                                "  . Directory 'missing' not found from sub/",
                                                "  . 0",
                                                "  . 3",
                                                "  . ",
                                            }))
        << run.log;
}

// The Lua literal 'a/b\\c' is the path a/b\c, so the two mkdir calls differ only in a separator.
// An empty path counts as a folder but not as a file. Failed removals and a missing folder only
// warn, so the script reaches its stop().
TEST(Folders, MakeQueryAndRemove) {
    Game game(R"lua(
        mkdir('a/b\\c')
        mkdir('a/b/c')
        log(tostr(isfolder('a/b/c')) .. tostr(isfile('a/b/c')) .. tostr(isfolder('')) .. tostr(isfile('')))
        log(tostr(isfile('keep.txt')) .. tostr(isfile('sub/gone.txt')))
        rm('')
        rm('missing.txt')
        rm('sub/gone.txt')
        cd('sub')
        rm('keep.txt')
        log(tostr(isfile('../keep.txt')))
        folder('not/there')
        stop()
    )lua");
    game.disk("keep.txt", "k").disk("sub/gone.txt", "g");
    const GameRun run = run_ok(game);
    // The second keep.txt removal fails because the script has moved into sub; the true after it
    // shows that the file one level up was left alone.
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . truefalsetruefalse",
                                                "  . truetrue",
                                                " !! Couldn't remove file '': file wasn't found.",
                                                " !! Couldn't remove file 'missing.txt': No such file or directory",
                                                "  . Removed file 'sub/gone.txt'.",
                                                " !! Couldn't remove file 'keep.txt': No such file or directory",
                                                "  . true",
                                                " !! Could not open folder at 'not/there': path doesn't exist.",
                                            }))
        << run.log;
    // These paths start at the game's folder, regardless of the script's last cd.
    EXPECT_TRUE(game.exists("a/b/c"));
    EXPECT_TRUE(game.exists("keep.txt"));
    EXPECT_FALSE(game.exists("sub/gone.txt"));
}

// namefind returns an absolute path, so the script compares or cuts out just the last part. When
// every number is taken it warns and returns an empty string.
TEST(Folders, FindFreeNames) {
    Game game(R"lua(
        local name = namefind('shot', '.png')
        log(name:sub(-#'/shot002.png') == '/shot002.png' and name:sub(1, 1) == '/' and 'absolute 002' or name)
        log('[' .. namefind('d', '.png', 1) .. ']')
        log(namefind('d', '.png', 2.9):match('[^/]*$'))
        log('[' .. namefind('d', '.png', 0) .. ']')
        log(namefind('n'):match('[^/]*$'))
        stop()
    )lua");
    // With 000 and 001 taken, the next free name is shot002.png.
    game.disk("shot000.png", "").disk("shot001.png", "");
    // d0 to d9 use up all one-digit numbers. Asking for 2.9 digits is cut to 2, and d00 is still
    // free. Leaving the count out gives three digits, as n000 shows.
    for (int i = 0; i < 10; ++i) game.disk("d" + std::to_string(i) + ".png", "");
    const GameRun run = run_ok(game);
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . absolute 002",
                                                " !! Could not find a free name for 'd': all 1-digit numbers are already taken.",
                                                "  . []",
                                                "  . d00.png",
                                                " !! Could not find a free name for 'd': all 0-digit numbers are already taken.",
                                                "  . []",
                                                "  . n000",
                                            }))
        << run.log;
}

TEST(Folders, PreferenceAndDesktopFolders) {
    Game game("log(pref_path()) log(desktop_path()) stop()");
    // Neither name may act as a path: ".." becomes "_" and the slash in the developer's name
    // becomes "_", so the result stays exactly two folders below share.
    game.title("..").developer("Studio/One");
    const GameRun run = run_ok(game);
    const std::string home = game.path("home");
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . " + home + "/.local/share/Studio_One/_/", "  . " + home + "/Desktop"}))
        << run.log;
    // Asking for the preference path also creates the folder.
    EXPECT_TRUE(game.exists("home/.local/share/Studio_One/_"));
}

// Covers the text-mode rules: line ends are converted both ways, a string is cut at its first zero
// byte, nil writes an empty file, and an empty file reads back as nil. Numbers work as both name
// and content.
TEST(Files, PlainFilesReadAndWrite) {
    Game game(R"lua(
        file('w.txt', 'a\nb')
        log(file('w.txt'))
        file('z.txt', 'before\0after')
        log(file('z.txt'))
        file('e.txt', nil)
        log(tostr(file('e.txt')))
        log(tostr(file('missing.txt')))
        log(file('packed.txt'))
        log(file('emptypacked.txt'))
        log(file('crlf.txt'))
        file(12, 34)
        log(file(12))
        stop()
    )lua");
    // A packed file wins over one on disk with the same name, unless the packed one is empty; then
    // the disk copy is read.
    game.packed("packed.txt", "from the pack").packed("emptypacked.txt", "");
    // The byte \x1a ends a text read, so the final z must not show up. The C++ escape stops before
    // that z because z is not a hex digit.
    game.disk("packed.txt", "from disk").disk("emptypacked.txt", "disk instead").disk("crlf.txt", "x\r\ny\x1az");
    const GameRun run = run_ok(game);
    // A logged text with a line break fills two log lines, and only the first has the prefix;
    // hence the bare "b" and "y".
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . Successfully wrote 'w.txt'.",
                                                "  . a", "b",
                                                "  . before",
                                                "  . nil",
                                                " !! Could not open file 'missing.txt': No such file or directory.",
                                                "  . nil",
                                                "  . Loading packed.txt",
                                                "  . from the pack",
                                                "  . disk instead",
                                                "  . x", "y",
                                                "  . Successfully wrote '12'.",
                                                "  . 34",
                                            }))
        << run.log;
    EXPECT_EQ(game.read("w.txt"), "a\r\nb");  // text mode
    // The cut happens on writing, so "after" is not in the file at all.
    EXPECT_EQ(game.read("z.txt"), "before");
    EXPECT_EQ(game.read("e.txt"), "");
}

// Unlike reading a missing file, which warns and gives nil, a failed write is an error that ends
// the script. The folder must not be created along the way.
TEST(Files, WritingIntoAMissingFolderStopsTheScript) {
    Game game("file('nowhere/x.txt', 'x') log('not reached')");
    const GameRun run = run_ok(game);
    EXPECT_NE(run.log.find("ERR Could not create file 'nowhere/x.txt': No such file or directory."), std::string::npos)
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
    EXPECT_FALSE(game.exists("nowhere"));
}

TEST(Files, CompressedFiles) {
    Game game(R"lua(
        encfile('c.bin', 'abc')
        log(encfile('c.bin'))
        log(tostr(encfile('bad.bin')))
        log(tostr(encfile('missing.bin')))
        stop()
    )lua");
    // The explicit length of 11 is needed because the text starts with zero bytes, which would
    // otherwise end it at once. The first four bytes claim a size of 3, but what follows is no
    // zlib stream, so decoding fails with -3, zlib's data error.
    game.disk("bad.bin", std::string("\0\0\0\x03garbage", 11));
    const GameRun run = run_ok(game);
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . Successfully wrote 'c.bin'.",
                                                "  . abc",
                                                " !! Failed to decode 'bad.bin' with error code -3",
                                                "  . nil",
                                                " !! Could not open file 'missing.bin': No such file or directory.",
                                                "  . nil",
                                            }))
        << run.log;
    // Pins the stored bytes exactly: a four-byte size, high byte first (3 for "abc"), then the
    // compressed data. Here too the length, 15, must be given because of the zero bytes.
    EXPECT_EQ(game.read("c.bin"), std::string("\x00\x00\x00\x03\x78\x01\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 15));
}

// afile: writes land in the background; the returned function says whether
// the path still has a write pending until the poll that reports the last one.
TEST(Files, AsynchronousWrites) {
    // The first write of save.txt is under way when the second is asked for, so the second has to
    // wait, and the third takes its place. The limit of 2000 frames ends a run whose write never
    // finishes; it would then log "done true" and fail the check below.
    Game game(R"lua(
        local frames = 0
        local w
        function _init()
            w = afile('save.txt', 'first')
            afile('save.txt', 'second')
            afile('save.txt', 'third')
            afile('c.bin', 'packed data', true)
            afile('missing/x.txt', 'lost')
            log('pending ' .. tostr(w()))
        end
        function _update()
            frames = frames + 1
            if not w() or frames > 2000 then
                log('done ' .. tostr(w()) .. ' ' .. file('save.txt') .. ' ' .. encfile('c.bin'))
                stop()
            end
        end
    )lua");
    const GameRun run = run_ok(game);
    // The background writer's messages name files by full path, unlike those of file().
    const std::string key = game.path("save.txt");
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Calling _writing with save.txt", "  . pending true"})) << run.log;
    // Only the start of the message is matched, as the rest of the line is not fixed here. A
    // failed background write warns and does not stop the script.
    EXPECT_NE(run.log.find(" !! Writing to '" + game.path("missing/x.txt") + "' failed after "), std::string::npos)
        << run.log;
    // Checks in one line that the write is no longer pending, that the last text won and that the
    // compressed file reads back.
    EXPECT_EQ(count_lines(run.log, "  . done false third packed data"), 1) << run.log;
    // Two writes of save.txt: the first and the third; the second never lands.
    size_t successes = 0;
    // Each comparison adds 0 or 1, and matching just the prefix leaves open what follows "over".
    for (const std::string& line : lines_of(run.log))
        successes += line.rfind("  . Successfully wrote '" + key + "' over ", 0) == 0;
    EXPECT_EQ(successes, 2u) << run.log;
    EXPECT_EQ(game.read("save.txt"), "third");
}

}  // namespace
