#pragma once
// The one blend table: entry dst * 256 + src is the byte written when colour
// src is drawn over a pixel holding dst. It is written only through
// draw_set_blend and draw_reset_blend, which also keep a copy ordered by
// source and a count of the entries that differ from plain replacement, so the
// pixel path can pick its fast paths in constant time.
#include <array>
#include <cstdint>

// Allocates the table (identity on the source); false when memory is short.
bool blend_alloc();
void blend_free();

void draw_set_blend(uint8_t src, uint8_t dst, uint8_t result);
void draw_reset_blend();
uint8_t draw_lookup_blend(uint8_t src, uint8_t dst);

// The module's state, read inline by the pixel writers (every drawing call
// asks these questions, so they cost no call).
namespace blend_detail {
extern uint8_t* by_dst;              // the table
extern uint8_t* by_src;              // the table ordered by source: src * 256 + dst
extern uint16_t non_replacing[256];  // per source: destinations not simply receiving it
extern uint16_t sources_blending;    // sources with any such destination
extern const std::array<uint8_t, 256> identity;
}  // namespace blend_detail

// The table, or null outside graphics start-up ... shut-down.
inline uint8_t* blend_table() { return blend_detail::by_dst; }
// The 256 results of drawing src, indexed by the destination byte.
inline const uint8_t* blend_column(uint8_t src) { return blend_detail::by_src + src * 256; }
// True when drawing src replaces every destination byte with src.
inline bool blend_column_replaces(uint8_t src) { return blend_detail::non_replacing[src] == 0; }
// True when drawing any colour replaces every destination byte (the default table).
inline bool blend_replaces_all() { return blend_detail::sources_blending == 0; }
// The identity map (entry i = i): the column of a pixel left untouched.
inline const uint8_t* blend_identity_column() { return blend_detail::identity.data(); }
