// Fonts, text and banks in a running game: the built-in font drawn and read
// back, fonts and banks from the packed project and the disk, what the reset
// between runs keeps, errors that stop the script, chunks taking their fonts
// and banks with them.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

// Runs small Lua scripts in a separate game process and judges them by the lines they leave in its
// log. The two helpers supply font file contents, which a test places in the packed project or on
// disk before calling run(). Expected lines must appear in the given order, though others may
// stand between them. A script error still ends with exit code 0, so the tests look for its ERR
// line and check that nothing after it was logged.
std::string face_bytes() {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/tests/data/fonts/DejaVuSansMono.ttf", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A strip of two 3-wide cells (a full block, then a single top-left pixel) on
// a 4-row image whose last row is the guide row.
std::string strip_bytes() {
    // Columns 0, 4 and 8 stay blank and part the cells, which take columns 1 to 3 and 5 to 7.
    const unsigned w = 9, h = 4;
    std::vector<unsigned char> rgba(w * h * 4, 0);
    auto ink = [&](unsigned x, unsigned y) {
        for (int k = 0; k < 4; ++k) rgba[(y * w + x) * 4 + k] = 255;
    };
    for (unsigned x = 1; x <= 3; ++x)
        for (unsigned y = 0; y < 4; ++y) ink(x, y);
    // The guide row spans all three columns, although the glyph above it has ink in just one, so
    // the cell's width can't be told from that ink.
    for (unsigned x = 5; x <= 7; ++x) ink(x, 3);
    ink(5, 0);
    std::vector<unsigned char> png;
    // lodepng returns 0 on success. An ASSERT macro can't be used here, because it needs a
    // function returning void.
    EXPECT_EQ(lodepng::encode(png, rgba, w, h, LCT_RGBA, 8), 0u);
    return {png.begin(), png.end()};
}

}  // namespace

TEST(Fonts, BuiltInFontDrawsAndMeasures) {
    // Each character advances 6 pixels, so 'A' printed at x 2 returns 8 and 'hello' measures 30.
    // In a box 14 wide, 'aa aa' wraps into two lines of height 12, which makes bprint return 10 +
    // 2 * 12 = 34. Row 28 lies in the second line, so its pixel proves the wrap.
    Game game(R"lua(
        log(fntspec('name') .. ' ' .. fntspec('charcount') .. ' ' .. fntspec('space') .. ' ' .. fntspec('h'))
        newsrf(40, 30, 's') target('s') cls(0)
        log(print('A', 2, 1, 7) .. ' ' .. pget(4, 2) .. ' ' .. pget(3, 3) .. ' ' .. pget(4, 3))
        log(strwidth('hello') .. ' ' .. bprint('aa aa', 0, 10, 14, 3) .. ' ' .. pget(0, 28))
        print('to the console')
        stop()
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . FreeType library was initialized.",
                                             "  . The 95 glyphs font 'default' was created.",
                                             "  . GFX system initialized.", "  . default 95 6 12",
                                             "  . 8 7 7 0", "  . 30 34 3"}))
        << run.log;
}

TEST(Fonts, FontsFromThePackedProjectAndTheDisk) {
    // Each strip glyph advances 4 pixels, its 3 columns plus a gap, so 'ab' returns 8 and 'b'
    // starts at x 4. The string from expfnt() goes back into newfnt() to show that an exported
    // font can be loaded again.
    Game game(R"lua(
        log(newfnt('fonts/mono.ttf', 16, 'm') .. ' ' .. newfnt('fonts/mono.ttf', 16, 'm'))
        font('m') log(fntspec('h') .. ' ' .. (fntspec('charcount') > 3000 and 'many' or 'few'))
        log(newfnt('disk.otf', 12, 'd'))
        log(newfnt('strip.png', 'ab', 'st') .. ' ' .. newfnt('strip.png', 'ab', 'st'))
        font('st') newsrf(10, 5, 's') target('s') cls(0)
        log(print('ab', 0, 0, 7) .. ' ' .. pget(0, 0) .. pget(2, 2) .. pget(4, 0) .. pget(5, 0))
        local data = expfnt()
        log(data)
        log(newfnt(data, 'copy'))
        stop()
    )lua");
    game.packed("fonts/mono.ttf", face_bytes()).disk("disk.otf", face_bytes()).packed("strip.png", strip_bytes());
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(
        run.log, {"  . Using previously loaded 'm' font, no change detected on 'fonts/mono.ttf' file.", "  . m m",
                  "  . 16 many", "  . d", "  . The 2 glyphs font 'st' was loaded from strip.png", "  . st st",
                  "  . 8 7770", "  . 3|61=0303000|62=0101002|FF0101", "  . The 2 glyphs font 'copy' was created.",
                  "  . copy"}))
        << run.log;
    // Loading the same file under the same name must reuse the font, not replace it.
    EXPECT_EQ(count_lines(run.log, "  . Replacing previous 'm' font."), 0);
}

TEST(Fonts, BanksFromDataStringsAndFiles) {
    Game game(R"lua(
        local function yes(v) return v and 'made' or 'refused' end
        log(yes(newbnk('p', 'levels/packed.bnk')) .. ' ' .. expbnk())
        log(yes(newbnk('d', 'levels/both.bnk')) .. ' ' .. expbnk())
        newbnk('g', 3, 2, 2) bset(2, 1, 0xBEEF) bset('p', 0, 0, 0x10)
        log(bget(2, 1) .. ' ' .. bget(2, 1, 1) .. ' ' .. bget('p', 0, 0) .. ' ' .. expbnk())
        local w, h, d = bnksize()
        log(w .. ' ' .. h .. ' ' .. d .. ' ' .. bank())
        newbnk('bad', '1:2')
        log('not reached')
    )lua");
    // The same key exists in both places with different bytes; BB in the log shows that the disk
    // file wins over the packed one.
    game.packed("levels/packed.bnk", "1:1:2:CDAB")
        .packed("levels/both.bnk", "1:1:1:AA")
        .disk("levels/both.bnk", "1:1:1:BB");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Cells are stored low byte first: 0xBEEF reads back as 48879, its byte 1 is 0xBE or 190, and
    // the export ends in EFBE. Writing to 'p' by name leaves 'g' the current bank, as the export
    // and bank() show.
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . made 1:1:2:CDAB", "  . made 1:1:1:BB",
                                             "  . 48879 190 16 3:2:2:00000000000000000000EFBE", "  . 3 2 2 g",
                                             "ERR Couldn't make bank 'bad': data string is misformatted."}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

// The reset before a run deletes the banks and keeps every font with its
// properties and the current font.
TEST(Fonts, RunKeepsFontsAndDeletesBanks) {
    // The script runs twice and uses the current font's name to tell the passes apart. If the
    // reset lost font 'm', the else branch would call run() again without end.
    Game game(R"lua(
        if fntspec('name') == 'm' then
            log('again ' .. fntspec('dy') .. ' ' .. fntspec('fallback') .. ' [' .. bank() .. ']')
            stop()
        else
            newfnt('5|41=0101000|FF', 'm') font('m') fntspec('dy', 3) fntspec('fallback', 'default')
            newbnk('b', 2, 2)
            run()
        end
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Deleted bank 'b'.", "  . again 3 default []",
                                             "  . Deleted font 'default'.", "  . Deleted font 'm'."}))
        << run.log;
}

TEST(Fonts, DeletingAChunkDeletesItsFontsAndBanks) {
    // The font and bank belong to the chunk that is current when they are made. The script
    // switches to another chunk before deleting 'c'.
    Game game(R"lua(
        newchk(16, 'c')
        newfnt('5|41=0101000|FF', 'f') font('f') newbnk('b', 2, 2)
        chunk('_talvo_') delchk('c')
        log(fntspec('name') .. ' [' .. bank() .. ']')
        font('f')
        log('not reached')
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Deleted font 'f'.", "  . Deleted bank 'b'.",
                                             "  . Deleted memory chunk 'c'.", "  . default []",
                                             "ERR Cannot use inexistant font 'f'."}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

TEST(Fonts, TextErrorsStopTheScript) {
    // With no font left, measuring text quietly gives 0, while drawing it at a position is an
    // error that ends the script.
    Game game(R"lua(
        delfnt('default')
        log(strwidth('abc'))
        print('x', 0, 0)
        log('not reached')
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Deleted font 'default'.", "  . 0",
                                             "ERR Attempt to draw text but no font is set."}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}
