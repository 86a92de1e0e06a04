#pragma once
// The one blend table: entry dst * 256 + src is the byte written when colour
// src is drawn over a pixel holding dst. It is written only through
// draw_set_blend and draw_reset_blend, which also keep a copy ordered by
// source and a count of the entries that differ from plain replacement, so the
// pixel path can pick its fast paths in constant time.
#include <cstdint>

// Allocates the table (identity on the source); false when memory is short.
bool blend_alloc();
void blend_free();
// The table, or null outside graphics start-up ... shut-down.
uint8_t* blend_table();

void draw_set_blend(uint8_t src, uint8_t dst, uint8_t result);
void draw_reset_blend();
uint8_t draw_lookup_blend(uint8_t src, uint8_t dst);

// The 256 results of drawing src, indexed by the destination byte.
const uint8_t* blend_column(uint8_t src);
// True when drawing src replaces every destination byte with src.
bool blend_column_replaces(uint8_t src);
// True when drawing any colour replaces every destination byte (the default table).
bool blend_replaces_all();
// The identity map (entry i = i): the column of a pixel left untouched.
const uint8_t* blend_identity_column();
