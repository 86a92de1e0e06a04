// Saves as a game makes them: killed in the middle, over the file-size limit,
// through links and dot-dot parts, and text that must read back as written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Checks that saves on disk are whole, whether the game is killed, hits a size limit, writes
// through links or stores odd line ends. The helpers find leftover temporary files by their name
// prefix and turn the stored forms, text and compressed, back into what the script wrote.
// whole_save() then rebuilds the expected save from the number in its first line, so a test need
// not know which save it will find.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".talvo-", 0) == 0) found.push_back(entry.path().string());
    return found;
}

// Text mode read back: CR LF becomes LF.
std::string from_text(std::string bytes) {
    std::string out;
    // Only the CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb", and a lone or
    // final CR stays.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
    return out;
}

// The compressed format: a big-endian length, then a zlib stream.
bool decompress(const std::string& bytes, std::string* out) {
    // Without this check the size minus 4 below would wrap around to a huge number.
    if (bytes.size() < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // Each byte is widened before the shift, since a high first byte shifted as int would reach
    // the sign bit. The bytes 00 1E 84 80 give 2000000.
    uLongf length = uLongf{b[0]} << 24 | uLongf{b[1]} << 16 | uLongf{b[2]} << 8 | b[3];
    out->assign(length, '\0');
    // length goes in as the room available and comes out as the bytes written, so a stream shorter
    // than its header says is refused even with Z_OK.
    return uncompress(reinterpret_cast<Bytef*>(out->data()), &length, b + 4, bytes.size() - 4) == Z_OK &&
           length == out->size();
}

// The saves of the game below: save n is "begin n", a filler whose length
// depends on n, and "end n", so a save is whole only when all of it matches.
constexpr const char* kSavingGame = R"lua(
    if EXE_ARGS[1] == 'again' then
        file('other.txt', 'the folder is written again')
        stop()
        return
    end
    local function rep(c, count)
        local s = c
        while #s * 2 <= count do s = s .. s end
        return s .. sub(s, 1, count - #s)
    end
    local fillers = {}
    for k = 0, 6 do fillers[k] = rep('s', 2000000 + k * 1000) end
    local n = 0
    function _update()
        n = n + 1
        local save = 'begin ' .. n .. '\n' .. fillers[n % 7] .. '\nend ' .. n .. '\n'
        file('f.sav', save)
        encfile('e.sav', save)
        afile('a.sav', save)
        if EXE_ARGS[1] == 'once' then stop() end
    end
)lua";

// "" when the save is whole, else what is wrong with it.
std::string whole_save(const std::string& text) {
    const size_t first = text.find('\n');
    if (first == std::string::npos || text.compare(0, 6, "begin ") != 0) return "no beginning";
    const std::string n = text.substr(6, first - 6);
    // Must match the script's fillers: save 9 uses number 9 % 7 = 2, so 2002000 letters.
    // Consecutive saves differ in length, so a mix of two cannot pass.
    const size_t filler = 2000000 + static_cast<size_t>(std::stoi(n) % 7) * 1000;
    const std::string expected = "begin " + n + "\n" + std::string(filler, 's') + "\nend " + n + "\n";
    return text == expected ? "" : "save " + n + " is not whole (" + std::to_string(text.size()) + " bytes)";
}

// The same Game is kept through all kills of a pass, so a later run saves over files left by
// earlier ones. Each run counts from 1 again; a file may hold an older save, but it must be whole.
TEST(Saves, AGameKilledWhileSavingLeavesEachSaveOldOrNewAndWhole) {
    std::random_device device;
    const unsigned seed = device();
    // A failure names the seed, which repeats the chosen moments, though not the exact timing of
    // the machine.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
        Game game(kSavingGame);
        RunOptions options;
        if (named) options.env.emplace_back("TALVO_TEST_NAMED_TEMPORARIES", "1");
        // A run that saves once tells when saving begins on this build and machine.
        options.args = {"once"};
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(game.run(options).exit_code, 0);
        // This time covers the whole run, start and exit included, so saving begins somewhere
        // inside it.
        const double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        options.args.clear();
        // If the single run took 0.4 seconds, kills fall between 0.2 and 1.2 seconds, which
        // spreads them over the first saves and later ones.
        std::uniform_real_distribution<double> moment(once / 2, once / 2 + 1.0);
        int saves_seen = 0, kills_leaving_temporaries = 0;
        for (int kill = 0; kill < 8; ++kill) {
            options.kill_after_seconds = moment(random);
            const GameRun run = game.run(options);
            // Confirms that the kill ended the run, and not an exit or crash of its own.
            ASSERT_EQ(run.signal, SIGKILL) << run.out;
            // Adds 0 or 1 for each kill. The sum is printed and not checked, because whether a
            // kill lands inside a save is chance.
            kills_leaving_temporaries += !temporaries_in(game.dir()).empty();
            for (const char* name : {"f.sav", "e.sav", "a.sav"}) {
                // A kill can come before a file was first made, so absence is allowed here; the
                // total after the loop guards against testing nothing.
                if (!game.exists(name)) continue;
                ++saves_seen;
                std::string text;
                if (std::string(name) == "e.sav")
                    ASSERT_TRUE(decompress(game.read(name), &text)) << name << " after kill " << kill;
                else
                    text = from_text(game.read(name));
                EXPECT_EQ(whole_save(text), "") << name << " after kill " << kill;
            }
        }
        EXPECT_GT(saves_seen, 0) << "no save was ever made: the kills came too early";
        // Each run clears what the runs before it left, so only the kill itself counts.
        std::cout << (named ? "named" : "unnamed") << " temporaries: " << kills_leaving_temporaries
                  << " of 8 kills left some\n";
        // Starting from fresh options also drops the kill time, so this last run can finish.
        options = {};
        options.args = {"again"};
        if (named) options.env.emplace_back("TALVO_TEST_NAMED_TEMPORARIES", "1");
        const GameRun again = game.run(options);
        EXPECT_EQ(again.exit_code, 0) << again.out;
        EXPECT_EQ(game.read("other.txt"), "the folder is written again");
        // A normal run after the kills must leave no temporaries, including those of the killed
        // runs.
        EXPECT_EQ(temporaries_in(game.dir()), std::vector<std::string>{});
    }
}

// Doubling takes big to 131072 bytes, twice the limit. The 1500 log lines have at least 55 bytes
// each, over 82000 together, so the log outgrows it as well. Once the asynchronous write is over,
// file() raises an error, and that ends the game without a stop().
TEST(Saves, OverTheFileSizeLimitEveryWriteFailsAloneAndTheGameEndsNormally) {
    constexpr long kLimit = 64 * 1024;
    Game game(R"lua(
        local big = 'x'
        while #big < 100000 do big = big .. big end
        local writing = afile('big_async.txt', big)
        file('small.txt', 'fits')
        for i = 1, 1500 do log('line ' .. i .. ' of a log that grows past the file-size limit') end
        function _update()
            if not writing() then file('big.txt', big) end
        end
    )lua");
    game.disk("big.txt", "the old big file");
    RunOptions options;
    options.file_size_limit = kLimit;
    const GameRun run = game.run(options);
    // By default the system kills a process that writes past its file-size limit with a signal; 0
    // shows that the game outlived it.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const std::string async_key = game.dir() + "/big_async.txt";
    // The number of frames depends on timing, so the text before and after it is searched
    // separately.
    EXPECT_NE(run.out.find(" !! Writing to '" + async_key + "' failed after "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" frame(s): File too large.\n"), std::string::npos) << run.out;
    // These lines are looked for in the output, since the log file is cut off before the last of
    // them.
    EXPECT_TRUE(has_lines_in_order(run.out, {"  . Successfully wrote 'small.txt'.",
                                             "  . line 1500 of a log that grows past the file-size limit",
                                             "ERR Could not create file 'big.txt': File too large.",
                                             "  . Initiating shutdown.", "  . Ending Log."}))
        << run.out;
    // The log stopped at the limit; the program did not.
    EXPECT_LE(static_cast<long>(run.log.size()), kLimit);
    EXPECT_EQ(run.log.find("Ending Log."), std::string::npos);
    EXPECT_EQ(game.read("small.txt"), "fits");
    // A failed save must leave the old content alone, and a file that did not exist before must
    // not appear half written.
    EXPECT_EQ(game.read("big.txt"), "the old big file");
    EXPECT_FALSE(game.exists("big_async.txt"));
    EXPECT_EQ(temporaries_in(game.dir()), std::vector<std::string>{});
}

// Both functions must resolve a name the same way, by following the folders and not by shortening
// the text.
TEST(Saves, FileAndAfileWriteTheSameFileForTheSameName) {
    Game game(R"lua(
        file('lnk/../f.txt', 'by file')
        afile('lnk/../a.txt', 'by afile')
        file('lnk/../both.txt', 'first by file')
        afile('lnk/../both.txt', 'then by afile')
        afile('nosuch/../x.txt', 'x')
        function _update()
            file('nosuch/../y.txt', 'y')
        end
    )lua");
    fs::create_directories(game.path("elsewhere/inner"));
    // The link's target is relative to the link's own folder. So lnk/../f.txt leads to
    // elsewhere/f.txt, the parent of inner.
    fs::create_directory_symlink("elsewhere/inner", game.path("lnk"));
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Through the link, ".." is the parent of the folder it leads to.
    EXPECT_EQ(game.read("elsewhere/f.txt"), "by file");
    EXPECT_EQ(game.read("elsewhere/a.txt"), "by afile");
    EXPECT_EQ(game.read("elsewhere/both.txt"), "then by afile");
    // Cancelling "lnk/.." or "nosuch/.." as text would put these files in the game's folder.
    for (const char* name : {"f.txt", "a.txt", "both.txt", "x.txt", "y.txt"}) EXPECT_FALSE(game.exists(name)) << name;
    // Through a missing folder, both fail alike.
    EXPECT_NE(run.log.find(" !! Writing to '" + game.dir() + "/nosuch/../x.txt' failed after "), std::string::npos)
        << run.log;
    // afile() reports its failure later as a warning, while file() raises a script error at once,
    // which also ends this game.
    EXPECT_NE(run.log.find(" frame(s): No such file or directory.\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("ERR Could not create file 'nosuch/../y.txt': No such file or directory."),
              std::string::npos)
        << run.log;
}

// Writing puts a CR before each LF and reading takes one away. Text 4, "a\r\r\nb", thus has three
// CRs on disk and two again when read. The script waits until all asynchronous writes are over
// before it compares.
TEST(Saves, TextReadsBackAsWrittenThroughFileAndAfile) {
    Game game(R"lua(
        local texts = {'a\nb', 'a\r\nb', 'a\rb', 'a\r\r\nb', '\n\n', 'end\r', '\r\n\r\n'}
        local writing = {}
        for i, text in ipairs(texts) do
            file('f' .. i .. '.txt', text)
            writing[i] = afile('a' .. i .. '.txt', text)
        end
        function _update()
            for i = 1, #texts do
                if writing[i]() then return end
            end
            for i, text in ipairs(texts) do
                log('file ' .. i .. ((file('f' .. i .. '.txt') == text) and ' same' or ' differs'))
                log('afile ' .. i .. ((file('a' .. i .. '.txt') == text) and ' same' or ' differs'))
            end
            stop()
        end
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // The bound 7 is the number of texts in the script and has to grow with that list.
    for (int i = 1; i <= 7; ++i)
        for (const char* writer : {"file", "afile"})
            EXPECT_EQ(count_lines(run.log, "  . " + std::string(writer) + " " + std::to_string(i) + " same"), 1)
                << writer << " " << i << "\n"
                << run.log;
    // On disk, every LF is CR LF.
    EXPECT_EQ(game.read("f4.txt"), "a\r\r\r\nb");
    EXPECT_EQ(game.read("a1.txt"), "a\r\nb");
}

}  // namespace
