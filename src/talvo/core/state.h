#pragma once
// The 8 engine State slots: every current selection of the engine (window,
// target, camera, clip, colours, remaps, sprite sheet, blend table, font, chunk).
// A State owns nothing it points to; whoever frees an object first repoints
// every State through the operations below.
#include <cstdint>

struct Window;
struct Surface;
struct Font;
struct Chunk;

struct State {
    Window* window = nullptr;
    Surface* target = nullptr;
    int32_t camera_x = 0, camera_y = 0;
    int32_t clip_x0 = 0, clip_x1 = 0, clip_y0 = 0, clip_y1 = 0;
    uint8_t colour1 = 0, colour2 = 0;
    uint8_t draw_palette[256] = {};
    uint16_t fill_pattern = 0;
    uint8_t fill_mode = 0;
    Surface* spritesheet = nullptr;
    uint32_t cell_w = 8, cell_h = 8;
    uint32_t sheet_columns = 0, sheet_rows = 0, sheet_cells = 0;
    uint8_t transparency[256] = {};
    uint32_t sprite_fill[256] = {};
    uint8_t* blend_table = nullptr;
    Font* font = nullptr;
    Chunk* chunk = nullptr;
    // Names the contents of draw_palette, transparency and sprite_fill: every
    // write of them takes a new stamp (state_tables_changed), a copied State
    // keeps the stamp with the tables, so whatever drawing worked out from
    // tables of one stamp holds for every State with that stamp.
    uint64_t tables_stamp = 0;
};

inline constexpr int kStateSlots = 8;

// The current State; null only before start-up creates the first.
extern State* g_state;

// After any write of a State's draw_palette, transparency or sprite_fill.
void state_tables_changed(State& state);

uint32_t state_create();
void state_free(uint8_t slot);
void state_select(uint8_t slot);
void state_replace_window(Window* old_window, Window* new_window);
void state_replace_font(Font* old_font, Font* new_font);
void state_replace_chunk(Chunk* old_chunk, Chunk* new_chunk);
void state_drop_target(Surface* surface);
void state_drop_spritesheet(Surface* surface);

// Slot access for the replace operations and tests.
State& state_slot(int index);
bool state_in_use(int index);
// Back to program-load defaults (tests only).
void state_clear_all();
