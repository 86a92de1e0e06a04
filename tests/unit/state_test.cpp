/*
 * Exercises a table of State slots and the global g_state pointer into it. state_create takes a
 * free slot, fills it from the current State and makes it current; state_select moves g_state, and
 * state_free gives a slot back without moving it. The replace and drop calls go through the slots
 * and swap out pointers to a resource that is going away. Table and pointer outlive a test, so the
 * fixture clears them around each one and numbering starts at 0 again.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "talvo/core/state.h"
#include "talvo/gfx/surface.h"

namespace {

class StateTest : public ::testing::Test {
protected:
    void SetUp() override { state_clear_all(); }
    // Slots may still hold the address of a Surface that was local to the test body, so they are
    // emptied before anything else can meet it.
    void TearDown() override { state_clear_all(); }
};

// Stand-ins for records of other modules: the State only compares their addresses.
Font* fake_font(int n) { return reinterpret_cast<Font*>(0x1000 + 0x10 * n); }
// The bases lie 0x1000 apart, so kinds cannot collide while n is below 256: fake_font(1) is
// 0x1010, fake_chunk(1) is 0x2010. None of these pointers may be dereferenced.
Chunk* fake_chunk(int n) { return reinterpret_cast<Chunk*>(0x2000 + 0x10 * n); }
Window* fake_window(int n) { return reinterpret_cast<Window*>(0x3000 + 0x10 * n); }

TEST_F(StateTest, CreatingCopiesTheCurrentState) {
    EXPECT_EQ(g_state, nullptr);
    EXPECT_EQ(state_create(), 0u);
    ASSERT_EQ(g_state, &state_slot(0));
    EXPECT_EQ(g_state->cell_w, 8u);
    EXPECT_EQ(g_state->cell_h, 8u);
    EXPECT_EQ(g_state->target, nullptr);
    EXPECT_EQ(g_state->draw_palette[255], 0);

    Surface target;
    g_state->target = &target;
    g_state->camera_x = -3;
    g_state->clip_x1 = 99;
    g_state->colour2 = 7;
    g_state->draw_palette[5] = 9;
    g_state->sprite_fill[255] = 0xABCDEF;
    g_state->font = fake_font(1);
    g_state->chunk = fake_chunk(1);

    EXPECT_EQ(state_create(), 1u);
    ASSERT_EQ(g_state, &state_slot(1));
    EXPECT_EQ(g_state->target, &target);
    EXPECT_EQ(g_state->camera_x, -3);
    EXPECT_EQ(g_state->clip_x1, 99);
    EXPECT_EQ(g_state->colour2, 7);
    EXPECT_EQ(g_state->draw_palette[5], 9);
    EXPECT_EQ(g_state->sprite_fill[255], 0xABCDEFu);
    EXPECT_EQ(g_state->font, fake_font(1));
    EXPECT_EQ(g_state->chunk, fake_chunk(1));

    // The copy is a copy: changing one State never shows in the other.
    g_state->draw_palette[5] = 1;
    g_state->camera_x = 0;
    EXPECT_EQ(state_slot(0).draw_palette[5], 9);
    EXPECT_EQ(state_slot(0).camera_x, -3);
}

TEST_F(StateTest, OnlyEightSlots) {
    LogCapture logged;
    for (uint32_t i = 0; i < kStateSlots; ++i) EXPECT_EQ(state_create(), i);
    state_select(3);
    // The 0 returned by a full table is also a real slot number; only the log line and the unmoved
    // g_state tell the failure apart.
    EXPECT_EQ(state_create(), 0u);
    EXPECT_TRUE(logged.has(" !! All 8 available concurrent states are already in use."));
    EXPECT_EQ(g_state, &state_slot(3));

    // A freed slot is handed out again; freeing leaves the current State current.
    state_free(5);
    state_free(200);
    EXPECT_EQ(g_state, &state_slot(3));
    EXPECT_FALSE(state_in_use(5));
    EXPECT_EQ(state_create(), 5u);
    EXPECT_EQ(g_state, &state_slot(5));
}

TEST_F(StateTest, SelectionTakesTheSlotNumberAsAByte) {
    state_create();
    state_create();
    state_create();  // slots 0 to 2 in use, 2 current
    const struct {
        int slot;
        int expected;
    } cases[] = {{1, 1}, {8, 1}, {5, 1}, {256, 0}, {258, 2}, {-1, 2}};
    for (const auto& c : cases) {
        // The cast wraps modulo 256: 256 becomes 0, 258 becomes 2 and -1 becomes 255. A number
        // that is out of range (8, 255) or not in use (5) leaves the previous selection, so the
        // order of the cases matters.
        state_select(static_cast<uint8_t>(c.slot));
        EXPECT_EQ(g_state, &state_slot(c.expected)) << c.slot;
    }
}

TEST_F(StateTest, ReplaceAndDropVisitEverySlotFreeOrNot) {
    Surface sheet, other;
    for (int i = 0; i < 3; ++i) state_create();
    for (int i = 0; i < 3; ++i) {
        State& s = state_slot(i);
        s.window = fake_window(i % 2);
        s.font = fake_font(i % 2);
        s.chunk = fake_chunk(i % 2);
        s.spritesheet = i % 2 ? &other : &sheet;
        s.cell_w = 16;
        s.sheet_cells = 4;
    }
    // Freeing keeps the fields of slot 2, so the calls below must still reach it.
    state_free(2);

    state_replace_window(fake_window(0), nullptr);
    state_replace_font(fake_font(0), fake_font(9));
    state_replace_chunk(fake_chunk(0), fake_chunk(9));
    state_drop_spritesheet(&sheet);
    for (int i : {0, 2}) {
        const State& s = state_slot(i);
        EXPECT_EQ(s.window, nullptr) << i;
        EXPECT_EQ(s.font, fake_font(9)) << i;
        EXPECT_EQ(s.chunk, fake_chunk(9)) << i;
        EXPECT_EQ(s.spritesheet, nullptr) << i;
        EXPECT_EQ(s.cell_w, 16u) << i;  // the grid stays
        EXPECT_EQ(s.sheet_cells, 4u) << i;
    }
    const State& untouched = state_slot(1);
    EXPECT_EQ(untouched.window, fake_window(1));
    EXPECT_EQ(untouched.font, fake_font(1));
    EXPECT_EQ(untouched.chunk, fake_chunk(1));
    EXPECT_EQ(untouched.spritesheet, &other);
}

TEST_F(StateTest, DroppedTargetWithoutWindowFallsBackToThePixel) {
    Surface doomed, kept;
    doomed.width = 40;
    doomed.height = 30;
    state_create();
    state_create();
    for (int i = 0; i < 2; ++i) {
        // Neither State has a window, so the dropped target has only the shared pixel surface to
        // fall back to. Clip bounds are inclusive (39 for a width of 40), hence 0 to 0 for one
        // pixel.
        state_slot(i).target = i == 0 ? &doomed : &kept;
        state_slot(i).clip_x0 = 3;
        state_slot(i).clip_x1 = 39;
        state_slot(i).clip_y1 = 29;
    }
    state_drop_target(&doomed);
    const State& s = state_slot(0);
    EXPECT_EQ(s.target, srf_pixel());
    EXPECT_EQ(s.clip_x0, 0);
    EXPECT_EQ(s.clip_y0, 0);
    EXPECT_EQ(s.clip_x1, 0);
    EXPECT_EQ(s.clip_y1, 0);
    EXPECT_EQ(state_slot(1).target, &kept);
    EXPECT_EQ(state_slot(1).clip_x0, 3);
}

}  // namespace
