#include "talvo/gfx/blend.h"

#include <array>
#include <cstdlib>

namespace {

constexpr size_t kTableSize = 65536;

constexpr std::array<uint8_t, 256> identity_bytes() {
    std::array<uint8_t, 256> bytes{};
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

}  // namespace

namespace blend_detail {
// by_dst is the table itself; by_src holds the same entries at src * 256 + dst.
uint8_t* by_dst = nullptr;
uint8_t* by_src = nullptr;
// For each source, how many destinations do not simply receive the source;
// and how many sources have any such destination.
uint16_t non_replacing[256] = {};
uint16_t sources_blending = 0;
constexpr std::array<uint8_t, 256> identity = identity_bytes();
}  // namespace blend_detail

using blend_detail::by_dst;
using blend_detail::by_src;
using blend_detail::non_replacing;
using blend_detail::sources_blending;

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

