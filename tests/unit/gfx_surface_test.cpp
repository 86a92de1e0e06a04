// Surfaces, their registry, targets, graphics reset and shut-down, and the
// surface script functions.
#include "gfx_support.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/palette.h"

using SurfaceTest = GfxTest;

// An unnamed surface takes the lowest number not in use, so deleting '1' makes that name available
// again even though '2' exists.
TEST_F(SurfaceTest, FreeNumbersNameUnnamedSurfaces) {
    EXPECT_EQ(str("newsrf(8, 8)"), "1");
    EXPECT_EQ(str("newsrf(8, 8)"), "2");
    run("delsrf('1')");
    EXPECT_TRUE(logged("  . Deleted surface '1'."));
    EXPECT_EQ(str("newsrf(8, 8)"), "1");
    EXPECT_TRUE(logged("  . Created the 8 x 8 surface '1'."));
}

// The calls share one registry, so the order of the rows matters: an automatic name depends on the
// numbers taken by the rows before it.
TEST_F(SurfaceTest, NewsrfForms) {
    struct Case {
        const char* call;
        const char* name;
        double width, height, address;  // address < 0: not checked
    };
    // With three numbers the third is an address; with four the third is a name and the fourth the
    // address. That is how "5" gets registered, and why the automatic names later go from "4" to
    // "6". Fractions are cut off, 8.9 to 8 and 200.7 to 200.
    const Case cases[] = {
        {"newsrf(8, 8)", "1", 8, 8, -1},
        {"newsrf(8, 8, 'named')", "named", 8, 8, -1},
        {"newsrf(8, 8, 100)", "2", 8, 8, 100},
        {"newsrf(8, 8, 5, 100)", "5", 8, 8, 100},
        {"newsrf('h2:0123')", "3", 2, 2, -1},
        {"newsrf('h2:0123', 's')", "s", 2, 2, -1},
        {"newsrf('h2:0123', 40)", "4", 2, 2, 40},
        {"newsrf('h2:0123', 'at', 200.7)", "at", 2, 2, 200},
        {"newsrf(8.9, 4.2)", "6", 8, 4, -1},
        {"newsrf()", "7", 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(c.call), c.name) << c.call;
        const std::string q = std::string("'") + c.name + "'";
        EXPECT_EQ(num("select(1, srfsize(" + q + "))"), c.width) << c.call;
        EXPECT_EQ(num("select(2, srfsize(" + q + "))"), c.height) << c.call;
        if (c.address >= 0) EXPECT_EQ(num("srfmem(" + q + ")"), c.address) << c.call;
    }
    // Bytes of data strings land at their surface's address.
    EXPECT_EQ(chk_find("_talvo_")->data[40 + 3], 3);
}

TEST_F(SurfaceTest, SizesThatCannotBeHeldAreRefused) {
    // 46341 squared is 2147488281, just above the signed 32-bit maximum of 2147483647. 65536
    // squared is 2^32, which wraps to 0 in 32 bits, and 2^32 + 2^31 wraps to 2^31, so a size check
    // on narrowed values could miss them.
    const char* calls[] = {"newsrf(-1, 4)", "newsrf(4, -1)", "newsrf(2^31, 1)", "newsrf(46341, 46341)",
                           "newsrf(65536, 65536)", "newsrf(2^32 + 2^31, 1)"};
    for (const char* call : calls) {
        EXPECT_EQ(str(call), "") << call;
        EXPECT_TRUE(logged("ERR Could not create surface '1': memory req failed.")) << call;
        EXPECT_EQ(srf_find("1"), nullptr) << call;
    }
    EXPECT_EQ(str("newsrf(8, 8, '')"), "");
    EXPECT_TRUE(logged("ERR Cannot create a surface with an empty name."));
}

// A given address is used even when another surface already lies there. srfmem() returns the
// address, the size in bytes (4 * 4 = 16) and the chunk's name.
TEST_F(SurfaceTest, SurfacesAtOneAddressShareBytes) {
    run("newsrf(4, 4, 'a', 64) newsrf(4, 4, 'b', 64)");
    srf_find("a")->bytes()[5] = 42;
    EXPECT_EQ(srf_find("b")->bytes()[5], 42);
    EXPECT_EQ(num("srfmem('b')"), 64);
    EXPECT_EQ(num("select(2, srfmem('b'))"), 16);
    EXPECT_EQ(str("select(3, srfmem('b'))"), "_talvo_");
}

// Creating under a taken name deletes the old surface first, so pointers to it, such as the one
// held here, must not be followed afterwards. The State's target falls back to the pixel surface
// and its spritesheet becomes null.
TEST_F(SurfaceTest, ReplacingByNameDropsTheOldSurfaceEverywhere) {
    Surface* old = make_target(4, 4, "s");
    g_state->spritesheet = old;
    EXPECT_EQ(str("newsrf(2, 2, 's')"), "s");
    EXPECT_TRUE(logged(" !! Surface 's' already exists, deleting it."));
    EXPECT_FALSE(logged("  . Deleted surface 's'."));
    EXPECT_EQ(g_state->target, srf_pixel());
    EXPECT_EQ(g_state->spritesheet, nullptr);
    EXPECT_EQ(srf_find("s")->width, 2u);
    // The pixel surface is the current target here, but it is not part of the registry list.
    EXPECT_EQ(srf_list().size(), 1u);
}

TEST_F(SurfaceTest, TargetsAndQueries) {
    run("target()");
    EXPECT_EQ(str("srfname()"), "pixel");
    EXPECT_EQ(num("select('#', srfsize())"), 2);
    EXPECT_EQ(num("select(1, srfsize())"), 1);
    EXPECT_EQ(num("select(2, srfsize())"), 1);
    EXPECT_EQ(num("select(1, srfmem())"), 0);
    EXPECT_EQ(num("select(2, srfmem())"), 1);
    EXPECT_EQ(str("select(3, srfmem())"), "_talvo_");
    EXPECT_FALSE(srf_is_target_screen());

    run("newsrf(30, 20, 'a') target('a') clip(2, 2, 4, 4) camera(3, 3)");
    EXPECT_EQ(str("srfname()"), "a");
    EXPECT_EQ(num("select(1, srfsize())"), 30);
    EXPECT_EQ(num("select(2, srfsize())"), 20);
    EXPECT_EQ(g_state->camera_x, 3);
    // Selecting the surface that is already the target still resets the clip to the whole surface,
    // whose inclusive edges are 30 - 1 = 29 and 20 - 1 = 19. The camera is left alone.
    run("target('a')");
    EXPECT_EQ(g_state->clip_x1, 29);
    EXPECT_EQ(g_state->clip_y1, 19);
    EXPECT_EQ(g_state->camera_x, 3);

    // Neither "pixel" nor unknown names are registered.
    run("target('pixel')");
    EXPECT_TRUE(logged("ERR Cannot target inexistant surface 'pixel'."));
    EXPECT_EQ(str("srfname()"), "a");
    // An unknown name still yields three results, with size 0 and an empty chunk name, so a script
    // can unpack them without a check.
    EXPECT_EQ(num("select('#', srfmem('nope'))"), 3);
    EXPECT_EQ(num("select(2, srfmem('nope'))"), 0);
    EXPECT_EQ(str("select(3, srfmem('nope'))"), "");
    EXPECT_EQ(num("select(1, srfsize('nope'))"), 0);
}

TEST_F(SurfaceTest, DeletingTheTargetFallsBackToPixel) {
    make_target(30, 20, "a");
    run("clip(1, 1, 3, 3) delsrf('a')");
    EXPECT_EQ(g_state->target, srf_pixel());
    // The clip follows the new target: the pixel surface is 1 x 1, so both inclusive edges are 0.
    EXPECT_EQ(g_state->clip_x0, 0);
    EXPECT_EQ(g_state->clip_x1, 0);
    EXPECT_EQ(g_state->clip_y1, 0);
    // A number given as a name is turned into text, so 5 is looked up and reported as '5'.
    run("delsrf('a') delsrf(5)");
    EXPECT_TRUE(logged(" !! Could not delete inexistant surface 'a'."));
    EXPECT_TRUE(logged(" !! Could not delete inexistant surface '5'."));
}

// Protection blocks both delsrf() and replacement by name. A refused replacement logs the usual
// warning first, then returns an empty name and leaves the old 4 x 4 surface in place.
TEST_F(SurfaceTest, ProtectedSurfacesStayUntilShutDown) {
    run("newsrf(4, 4, 'overlay')");
    srf_find("overlay")->is_protected = 1;
    run("delsrf('overlay')");
    EXPECT_TRUE(logged(" !! Cannot delete protected surface 'overlay'."));
    EXPECT_EQ(str("newsrf(2, 2, 'overlay')"), "");
    EXPECT_TRUE(logged(" !! Surface 'overlay' already exists, deleting it."));
    EXPECT_EQ(srf_find("overlay")->width, 4u);
    EXPECT_EQ(str("newsrf('h1:5', 'overlay')"), "");

    // Shut-down ignores the protection and also gives back the subsystem's own requests, which
    // leaves the engine chunk without a single one.
    gfx_shutdown();
    EXPECT_TRUE(logged("  . Deleted surface 'overlay'."));
    EXPECT_TRUE(srf_list().empty());
    EXPECT_EQ(chk_find("_talvo_")->requests.size(), 0u);
    // Started again because TearDown calls gfx_shutdown() once more.
    gfx_init();
}

TEST_F(SurfaceTest, ResetDeletesOnlySurfacesEverTargetedByName) {
    run("newsrf(4, 4, 'kept') newsrf(4, 4, 'gone') newsrf(4, 4, 'also_gone')");
    srf_find("kept")->bytes()[0] = 9;
    // Having been a target once is enough to be deleted by the reset, even though target() has
    // since moved on to the pixel surface. 'kept' was not targeted and survives with its bytes.
    run("target('also_gone') target('gone') target()");
    run("camera(5, 5) color(3) fillp(0x1234, true) pal(1, 2) blend(1, 2, 3)");
    gfx_reset();
    EXPECT_NE(srf_find("kept"), nullptr);
    EXPECT_EQ(srf_find("kept")->bytes()[0], 9);
    EXPECT_EQ(srf_find("gone"), nullptr);
    EXPECT_EQ(srf_find("also_gone"), nullptr);
    EXPECT_EQ(g_state->camera_x, 0);
    EXPECT_EQ(g_state->fill_pattern, 0);
    EXPECT_EQ(g_state->fill_mode, 1);
    EXPECT_EQ(g_state->colour1, 3);  // colours are not reset
    // The pal(1, 2) and blend(1, 2, 3) calls are undone: colour 1 maps to itself again, and
    // drawing 1 over 2 gives 1.
    EXPECT_EQ(g_state->draw_palette[1], 1);
    EXPECT_EQ(draw_lookup_blend(1, 2), 1);
    EXPECT_EQ(g_state->sprite_fill[200], 200u);
    // Deleted in registry order.
    const auto lines = log_lines();
    const auto first = std::find(lines.begin(), lines.end(), "  . Deleted surface 'gone'.");
    const auto second = std::find(lines.begin(), lines.end(), "  . Deleted surface 'also_gone'.");
    // 'gone' was created first but targeted last, so this order shows that the reset walks the
    // registry and not the history of targets.
    EXPECT_LT(first, second);
}

TEST_F(SurfaceTest, BytesAreReleasedInTheChunkTheyWereMadeIn) {
    chk_create(16, "A");
    run("newsrf(4, 4, 's')");
    EXPECT_EQ(str("select(3, srfmem('s'))"), "A");
    chk_create(16, "B");
    // This request has the same name as the one made for the surface's bytes in A. Releasing by
    // name in the current chunk would remove it and leave the bytes in A reserved.
    chk_request(0, 4, "s_srf", true);
    run("delsrf('s')");
    EXPECT_TRUE(chk_find("A")->requests.empty());
    ASSERT_EQ(chk_find("B")->requests.size(), 1u);
    // Deleting has to work on chunk A, yet B is still the current chunk afterwards.
    EXPECT_EQ(chk_current()->name, "B");
}

TEST_F(SurfaceTest, RegistryKeepsCreationOrder) {
    run("newsrf(1, 1, 'b') newsrf(1, 1, 'a') newsrf(1, 1, 'c') newsrf(1, 1, 'a')");
    std::vector<std::string> names;
    for (const Surface* s : srf_list()) names.push_back(s->name);
    // The second 'a' replaces the first and goes to the end of the list instead of taking over the
    // old place.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a"}));
}

// The grid is copied from the State's cell size when the surface is created, so the cell size has
// to be set before newsrf().
TEST_F(SurfaceTest, NewSurfacesTakeTheStateGrid) {
    g_state->cell_w = 16;
    g_state->cell_h = 4;
    run("newsrf(4, 4, 'g')");
    EXPECT_EQ(srf_find("g")->grid_w, 16u);
    EXPECT_EQ(srf_find("g")->grid_h, 4u);
}

TEST_F(SurfaceTest, DeletingAChunkDeletesItsSurfacesFirst) {
    chk_create(16, "A");
    // chk_create() made A the current chunk, so both surfaces get their bytes there. One is the
    // target and the other the spritesheet, so deleting the chunk has to clear both references.
    run("newsrf(4, 4, 's') target('s') newsrf(2, 2, 'other')");
    g_state->spritesheet = srf_find("other");
    chk_select("_talvo_");
    chk_delete("A");
    EXPECT_EQ(chk_find("A"), nullptr);
    EXPECT_EQ(srf_find("s"), nullptr);
    EXPECT_EQ(srf_find("other"), nullptr);
    EXPECT_EQ(g_state->target, srf_pixel());
    EXPECT_EQ(g_state->spritesheet, nullptr);
    // The surfaces go before the chunk that holds their bytes, in the order they were created.
    EXPECT_TRUE(has_lines_in_order({"  . Deleted surface 's'.", "  . Deleted surface 'other'.",
                                    "  . Deleted memory chunk 'A'."}));
}

TEST_F(SurfaceTest, AnOverlayKeepsItsChunk) {
    chk_create(16, "A");
    run("newsrf(4, 4, 'overlay')");
    srf_find("overlay")->is_protected = 1;
    // One protected surface makes the whole deletion fail and the chunk stays. Once the protection
    // is cleared, the same call removes both.
    chk_delete("A");
    EXPECT_TRUE(logged("ERR Cannot delete chunk 'A': it holds surface 'overlay'."));
    EXPECT_NE(chk_find("A"), nullptr);
    EXPECT_NE(srf_find("overlay"), nullptr);
    srf_find("overlay")->is_protected = 0;
    chk_delete("A");
    EXPECT_EQ(srf_find("overlay"), nullptr);
}

TEST_F(SurfaceTest, FreeingReleasesTheSurfacesOwnRequest) {
    // Another resource's request of the same name lies first in the chunk.
    ChunkHandle other = chk_request(0, 4, "x_srf", true);
    const Chunk* chunk = chk_find("_talvo_");
    const size_t before = chunk->requests.size();
    run("newsrf(2, 2, 'x', 8) delsrf('x')");
    ASSERT_EQ(chunk->requests.size(), before);
    // Both requests are called "x_srf", and a lookup by name could find the other one first. The
    // count alone would not show which was released; comparing the handle does.
    EXPECT_EQ(chk_find_request("x_srf"), other);
}
