#include "talvo/gfx/blend.h"

#include <cstdlib>

namespace {

constexpr size_t kTableSize = 65536;

struct IdentityColumn {
    uint8_t bytes[256];
    constexpr IdentityColumn() : bytes() {
        for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    }
};
constexpr IdentityColumn kIdentity;

// by_dst is the table itself; by_src holds the same entries at src * 256 + dst.
uint8_t* by_dst = nullptr;
uint8_t* by_src = nullptr;
// For each source, how many destinations do not simply receive the source;
// and how many sources have any such destination.
uint16_t non_replacing[256] = {};
uint16_t sources_blending = 0;

}  // namespace

bool blend_alloc() {
    if (by_dst) return true;
    auto* block = static_cast<uint8_t*>(std::malloc(2 * kTableSize));
    if (!block) return false;
    by_dst = block;
    by_src = block + kTableSize;
    draw_reset_blend();
    return true;
}

void blend_free() {
    std::free(by_dst);
    by_dst = by_src = nullptr;
}

uint8_t* blend_table() { return by_dst; }

void draw_set_blend(uint8_t src, uint8_t dst, uint8_t result) {
    uint8_t& entry = by_dst[dst * 256 + src];
    const bool was_blending = non_replacing[src] != 0;
    non_replacing[src] += (result != src) - (entry != src);
    sources_blending += (non_replacing[src] != 0) - was_blending;
    entry = result;
    by_src[src * 256 + dst] = result;
}

void draw_reset_blend() {
    for (size_t i = 0; i < kTableSize; ++i) {
        by_dst[i] = static_cast<uint8_t>(i);
        by_src[i] = static_cast<uint8_t>(i >> 8);
    }
    for (uint16_t& n : non_replacing) n = 0;
    sources_blending = 0;
}

uint8_t draw_lookup_blend(uint8_t src, uint8_t dst) { return by_dst[dst * 256 + src]; }

const uint8_t* blend_column(uint8_t src) { return by_src + src * 256; }

bool blend_column_replaces(uint8_t src) { return non_replacing[src] == 0; }

bool blend_replaces_all() { return sources_blending == 0; }

const uint8_t* blend_identity_column() { return kIdentity.bytes; }
