// Shapes and sprites from a running game: drawn, read back, and their messages.
#include <gtest/gtest.h>

#include "harness.h"

// Draws sprites and shapes on a surface of 6 by 4 pixels and compares its whole content as a data
// string, one hex digit per pixel, row by row after the width. A second script provokes the sheet
// messages, where warnings let it go on and an error ends it.
TEST(GfxShapesSprites, DrawnAndReadBack) {
    Game game(R"lua(
        newsrf('h4:1200340000560078', 'sheet')
        spritesheet('sheet') sprgrid(2, 2)
        log(spritesheet() .. ' ' .. sget(1, 1) .. ' ' .. sget(9, 9))
        newsrf(6, 4, 'canvas') target('canvas') cls(0)
        spr(0, 0, 0)
        spr(3, 2, 0, 1, 1, true)
        sspr(0, 0, 2, 2, 4, 0, 2, 4)
        rectfill(3, 3, 0, 2, 9)
        log(expsrf())
        cls(0) palt(0, false) aspr(0, 1, 1, 0.25) log(expsrf())
        cls(0) line(0, 0, 5, 3, 1) circ(3, 1, 0.5, 2) log(expsrf())
        cls(0) trifill(0, 0, 5, 0, 0, 3, 0x0304) log(expsrf() .. ' ' .. pget(0, 0))
        cls(0) camera(1, 1) clip(0, 0, 4, 2) ovalfill(0, 0, 6, 4, 5) log(expsrf())
        stop()
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // In the first canvas, sprite 3 (56 over 78) is mirrored to 65 over 87, sspr doubles each row
    // of sprite 0, and rectfill accepts its corners in reverse order. The quarter turn makes 12
    // over 34 into 31 over 42. In the last one, the camera shifts the oval but not the clip
    // rectangle.
    EXPECT_TRUE(has_lines_in_order(run.log, {
                                                "  . sheet 4 0",
                                                "  . h6:126512348712999934999934",
                                                "  . h6:310000420000000000000000",
                                                "  . h6:102200012200000110000001",
                                                "  . h6:444444444440444000400000 4",
                                                "  . h6:555500555500000000000000",
                                            }))
        << run.log;
}

TEST(GfxShapesSprites, SheetMessages) {
    Game game(R"lua(
        spr(0, 0, 0) spr(0, 0, 0, 1, 1) sspr(0, 0, 8, 8, 0, 0)
        sprgrid(0, 8)
        spritesheet('nope')
        log('not reached')
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Each match continues after the previous one, so the repeated text needs two separate log
    // lines.
    EXPECT_TRUE(has_lines_in_order(run.log, {" !! Attempt to draw from inexistent spritesheet.",
                                             " !! Attempting to draw from inexistant spritesheet.",
                                             " !! Attempt to draw from inexistent spritesheet.",
                                             " !! sprgrid(w,h) arguments cannot be 0.",
                                             "ERR Cannot set inexistent surface 'nope' as spritesheet."}))
        << run.log;
    EXPECT_EQ(count_lines(run.log, "  . not reached"), 0);
}
