/*
 * Keeps a fixed pool of State slots and moves g_state between them. Creating takes the first free
 * slot, copies the current State into it and makes it current; selecting only moves the pointer.
 * The replace and drop operations walk every slot, free ones too, because freeing a slot clears
 * its flag but leaves its pointers in place.
 */
#include "talvo/core/state.h"

#include "talvo/core/log.h"
#include "talvo/display/display.h"
#include "talvo/gfx/surface.h"

namespace {
State slots[kStateSlots];
uint8_t in_use[kStateSlots] = {};
uint64_t last_tables_stamp = 0;  // 0 stays the stamp of a State never written
}  // namespace

State* g_state = nullptr;

// Stamps count up across all slots, so two separate writes never share one, even when the tables
// end up equal.
void state_tables_changed(State& state) { state.tables_stamp = ++last_tables_stamp; }

uint32_t state_create() {
    for (int i = 0; i < kStateSlots; ++i) {
        if (in_use[i]) continue;
        // The copy brings tables_stamp along with the tables; the very first State has nothing to
        // copy and keeps its defaults.
        if (g_state) slots[i] = *g_state;
        in_use[i] = 1;
        g_state = &slots[i];
        return static_cast<uint32_t>(i);
    }
    log_warn("All 8 available concurrent states are already in use.");
    return 0;
}

void state_free(uint8_t slot) {
    if (slot < kStateSlots) in_use[slot] = 0;
}

void state_select(uint8_t slot) {
    if (slot < kStateSlots && in_use[slot]) g_state = &slots[slot];
}

void state_replace_window(Window* old_window, Window* new_window) {
    for (State& s : slots)
        if (s.window == old_window) s.window = new_window;
}

void state_replace_font(Font* old_font, Font* new_font) {
    for (State& s : slots)
        if (s.font == old_font) s.font = new_font;
}

void state_replace_chunk(Chunk* old_chunk, Chunk* new_chunk) {
    for (State& s : slots)
        if (s.chunk == old_chunk) s.chunk = new_chunk;
}

void state_drop_target(Surface* surface) {
    for (State& s : slots) {
        if (s.target != surface) continue;
        Surface* replacement = s.window ? win_get_screen(s.window) : srf_pixel();
        s.target = replacement;
        s.clip_x0 = s.clip_y0 = 0;
        // Clip bounds are inclusive: a 320 pixel wide replacement gives 0 to 319.
        s.clip_x1 = replacement ? static_cast<int32_t>(replacement->width) - 1 : 0;
        s.clip_y1 = replacement ? static_cast<int32_t>(replacement->height) - 1 : 0;
    }
}

void state_drop_spritesheet(Surface* surface) {
    for (State& s : slots)
        if (s.spritesheet == surface) s.spritesheet = nullptr;
}

State& state_slot(int index) { return slots[index]; }
bool state_in_use(int index) { return in_use[index] != 0; }

void state_clear_all() {
    for (int i = 0; i < kStateSlots; ++i) {
        slots[i] = State{};
        in_use[i] = 0;
    }
    // last_tables_stamp is not rewound, so old stamps are not handed out again for different
    // tables.
    g_state = nullptr;
}
