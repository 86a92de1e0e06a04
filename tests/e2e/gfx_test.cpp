// Graphics from a running game: palette, surfaces, data strings, PNG images,
// drawing state, screenshots, the reset between runs and shut-down.
#include <gtest/gtest.h>
#include <lodepng.h>

#include "harness.h"

namespace {

// Checks graphics by running scripts in a game without a window and reading back pixels, data
// strings and log lines. Images go in as PNG bytes built here and come out as screenshots that are
// decoded again. Some tests follow a surface's lifetime through the reset between runs, the
// deletion of its memory chunk and shut-down. Scripts that don't end in an error call stop(),
// which lets the process finish.
std::string png_bytes(unsigned w, unsigned h, const std::vector<unsigned char>& rgb) {
    std::vector<unsigned char> png;
    EXPECT_EQ(lodepng::encode(png, rgb, w, h, LCT_RGB, 8), 0u);
    return {png.begin(), png.end()};
}

}  // namespace

TEST(Gfx, StartsAndShutsDown) {
    Game game("newsrf(2, 2, 'kept') stop()");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // The script leaves its surface behind, so its deletion must fall between the start of
    // shut-down and the end of the graphics system.
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . GFX system initialized.", "  . All systems initialized.",
                                             "  . Created the 2 x 2 surface 'kept'.", "  . Initiating shutdown.",
                                             "  . Deleted surface 'kept'.", "  . GFX system shut down."}))
        << run.log;
}

TEST(Gfx, ScriptDrawsAndReadsBack) {
    // The camera moves the pset at (1, 0) to (0, 0), hence the A in the export. With the clip set,
    // pget(2, 1) gives 0 although the export shows 5 there. cls fills the whole surface despite
    // clip and pattern. Bit 1 of the pattern then picks the second colour, 6, for pixel (1, 0),
    // and (0, 0) gets 5.
    Game game(R"lua(
        log(#palette() .. ' ' .. palette()[34] .. ' ' .. rgb(255, 255, 255))
        local name = newsrf('h3:012345')
        target(name)
        local w, h = srfsize()
        log(srfname() .. ' ' .. w .. ' ' .. h)
        pal(1, 9) blend(9, 4, 7)
        pset(1, 1, 1)            -- over 4: remapped to 9, blended to 7
        camera(1, 0) pset(1, 0, 0x0A) camera()
        log(pget(1, 1) .. ' ' .. pget(0, 0))
        clip(0, 0, 1, 1)
        log(pget(2, 1))
        log(expsrf())
        fillp(0x0002) cls(2) clip() color(5, 6) pset(1, 0) pset(0, 0)
        log(expsrf())
        stop()
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . 34 16777215 -1", "  . 1 3 2", "  . 7 10", "  . 0",
                                             "  . h3:A12375", "  . h3:562222"}))
        << run.log;
}

TEST(Gfx, PngFromThePackedProjectAndPalettes) {
    // The image's palette is taken before the image itself, so red becomes colour 0 and white
    // colour 1, and the pixels read 0110. Lua tables count from 1, so p[1] holds colour 0.
    Game game(R"lua(
        log(palette('pico8') .. ' ' .. palette('img.png'))
        local p = palette()
        log(p[1] .. ' ' .. p[2])
        log(newsrf('img.png', 'img'))
        target('img') log(expsrf())
        palette('nope')
        log('not reached')
    )lua");
    game.packed("img.png", png_bytes(2, 2, {255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0}));
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . 16 2", "  . 16711680 16777215",
                                             "  . Correctly loaded 'img.png' into 'img' surface.", "  . img",
                                             "  . h2:0110", "ERR 'nope' isn't a preset palette."}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

TEST(Gfx, ScreenshotWithoutWindow) {
    // One number after the name is a scale, two are a width and height: the 4 by 4 surface gives 8
    // by 8 for 2, and 3 by 1 for 3, 1.
    Game game(R"lua(
        newsrf('h4:0123012301230123', 's') target('s')
        srfshot('shot') srfshot('big', 2) srfshot('odd', 3, 1)
        stop()
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    struct Expect {
        const char* file;
        unsigned w, h;
    };
    // At double size, source column 1 covers columns 2 and 3, so column 2 is sampled there and
    // column 1 in the other images.
    for (const Expect& e : {Expect{"shot.png", 4, 4}, Expect{"big.png", 8, 8}, Expect{"odd.png", 3, 1}}) {
        ASSERT_TRUE(game.exists(e.file)) << e.file << run.log;
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng::decode(rgba, w, h, game.path(e.file)), 0u);
        EXPECT_EQ(w, e.w);
        EXPECT_EQ(h, e.h);
        // Pixel (1, 0) shows colour 1 of the default palette, 0x4C006B.
        EXPECT_EQ(rgba[4 * (e.w / 4 > 1 ? 2 : 1) + 0], 0x4C) << e.file;
    }
    EXPECT_NE(run.log.find("  . Saved srfshot at "), std::string::npos) << run.log;
}

TEST(Gfx, ResetKeepsOnlySurfacesNeverTargeted) {
    // A width of 0 means that 'kept' doesn't exist yet, which marks the first pass. That pass
    // leaves camera, pattern, palette and blend changed. Had the blend survived, drawing 1 over 1
    // in the second pass would read back 5, not 1.
    Game game(R"lua(
        local w = srfsize('kept')
        if w == 0 then
            newsrf('h2:1234', 'kept') newsrf(2, 2, 'drawn')
            target('drawn') target()
            camera(3, 3) fillp(1) pal(2, 3) blend(1, 1, 5)
            run()
        else
            target('kept')
            log(w .. ' ' .. srfsize('drawn') .. ' ' .. expsrf() .. ' ' .. srfname())
            local cx, cy = pget(0, 0), pget(5, 5)
            pset(0, 0, 1) log(cx .. ' ' .. pget(0, 0) .. ' ' .. pget(5, 5))
            stop()
        end
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Deleted surface 'drawn'.", "  . 2 0 h2:1234 kept", "  . 1 1 0"}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . Deleted surface 'kept'."), 1);
}

TEST(Gfx, SurfaceErrorsStopTheScript) {
    // The failed newsrf already ends the script, so neither log call nor the target call is
    // reached.
    Game game("newsrf(-1, 4, 'neg') log('goes on') target('missing') log('not reached')");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.log.find("ERR Could not create surface 'neg': memory req failed."), std::string::npos) << run.log;
    EXPECT_EQ(count_lines(run.log, "  . goes on"), 0);
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}

TEST(Gfx, DeletingAChunkDeletesTheSurfacesInIt) {
    // After the chunk is gone, the target falls back to a surface named 'pixel', which can still
    // be drawn on and read.
    Game game(R"lua(
        newchk(16, 'A') newsrf('h2:1234', 's') target('s')
        chunk('_talvo_') delchk('A')
        log(srfname() .. ' ' .. srfsize('s'))
        pset(0, 0, 3) log(pget(0, 0))
        stop()
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Deleted surface 's'.", "  . Deleted memory chunk 'A'.",
                                             "  . pixel 0", "  . 3"}))
        << run.log;
}
