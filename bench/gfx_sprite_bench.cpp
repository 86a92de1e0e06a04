// Sprites on a 256 x 256 target from a 128 x 128 sheet of 16 x 16 cells, a
// quarter of whose pixels are colour 0 (transparent). Unscaled sprites stand
// beside memcpy of the same rows; scaled and rotated ones report pixels/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx_setup.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/sprite.h"

namespace {

constexpr uint32_t kSide = 256, kSheet = 128, kCell = 16;

struct Place {
    int32_t x, y;
    uint32_t cell;
};

// The sheet as the current sprite sheet, a 256 x 256 target, and 1024 places
// wholly inside the target.
const std::vector<Place>& setup() {
    static const std::vector<Place> places = [] {
        Surface* sheet = bench_target("sheet", kSheet, kSheet);
        std::mt19937 rng(1);
        for (uint32_t i = 0; i < kSheet * kSheet; ++i) sheet->bytes()[i] = rng() % 4 ? 1 + rng() % 31 : 0;
        std::vector<Place> list;
        for (int i = 0; i < 1024; ++i)
            list.push_back({static_cast<int32_t>(rng() % (kSide - kCell)), static_cast<int32_t>(rng() % (kSide - kCell)),
                            static_cast<uint32_t>(rng() % 64)});
        return list;
    }();
    bench_target("sprites", kSide, kSide);
    spr_set_sheet("sheet");
    spr_set_grid(kCell, kCell);
    return places;
}

void count_sprites(benchmark::State& state, int64_t pixels_per_sprite) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * pixels_per_sprite);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixels_per_sprite), benchmark::Counter::kIsRate);
}

// The reference: the 16 rows of each sprite copied with memcpy.
void BM_Sprite16_MemcpyRows(benchmark::State& state) {
    const auto& places = setup();
    const uint8_t* sheet = srf_find("sheet")->bytes();
    uint8_t* target = srf_find("sprites")->bytes();
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i++ & 1023];
        const uint8_t* src = sheet + (p.cell / 8) * kCell * kSheet + (p.cell % 8) * kCell;
        uint8_t* dst = target + static_cast<size_t>(p.y) * kSide + p.x;
        for (uint32_t r = 0; r < kCell; ++r) std::memcpy(dst + r * kSide, src + r * kSheet, kCell);
        benchmark::ClobberMemory();
    }
    count_sprites(state, kCell * kCell);
}
BENCHMARK(BM_Sprite16_MemcpyRows);

// spr(n, x, y) with colour 0 transparent and identity tables; arg 1: the
// literal rule for every pixel instead of the fast paths.
void BM_Sprite16_Cell(benchmark::State& state) {
    const auto& places = setup();
    spr_set_fast_paths(state.range(0) == 0);
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i++ & 1023];
        spr_draw_cell(p.cell, p.x, p.y);
        benchmark::ClobberMemory();
    }
    spr_set_fast_paths(true);
    count_sprites(state, kCell * kCell);
}
BENCHMARK(BM_Sprite16_Cell)->Arg(0)->Arg(1)->ArgNames({"literal"});

// spr(n, x, y, 1, 1, flip_x, flip_y) with the default tables.
void BM_Sprite16_Flipped(benchmark::State& state) {
    const auto& places = setup();
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i++ & 1023];
        spr_draw(p.cell, p.x, p.y, 1, 1, state.range(0) != 0, state.range(1) != 0);
        benchmark::ClobberMemory();
    }
    count_sprites(state, kCell * kCell);
}
BENCHMARK(BM_Sprite16_Flipped)->Args({0, 0})->Args({1, 0})->Args({0, 1})->ArgNames({"x", "y"});

// Through a draw palette that remaps every colour, and mirrored.
void BM_Sprite16_Remapped(benchmark::State& state) {
    const auto& places = setup();
    for (int c = 0; c < 256; ++c) g_state->draw_palette[c] = static_cast<uint8_t>(255 - c);
    state_tables_changed(*g_state);
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i++ & 1023];
        spr_draw(p.cell, p.x, p.y, 1, 1, state.range(0) != 0, false);
        benchmark::ClobberMemory();
    }
    for (int c = 0; c < 256; ++c) g_state->draw_palette[c] = static_cast<uint8_t>(c);
    state_tables_changed(*g_state);
    count_sprites(state, kCell * kCell);
}
BENCHMARK(BM_Sprite16_Remapped)->Arg(0)->Arg(1)->ArgNames({"flip"});

// Through a blend table that changes every destination of every colour.
void BM_Sprite16_Blended(benchmark::State& state) {
    const auto& places = setup();
    std::mt19937 rng(2);
    for (int src = 1; src < 32; ++src)
        for (int dst = 0; dst < 256; ++dst)
            draw_set_blend(static_cast<uint8_t>(src), static_cast<uint8_t>(dst), static_cast<uint8_t>(rng()));
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i++ & 1023];
        spr_draw_cell(p.cell, p.x, p.y);
        benchmark::ClobberMemory();
    }
    draw_reset_blend();
    count_sprites(state, kCell * kCell);
}
BENCHMARK(BM_Sprite16_Blended);

// A 16 x 16 cell scaled to 40 x 40 (mirrored for arg 1).
void BM_SpriteScaled(benchmark::State& state) {
    const auto& places = setup();
    const int32_t dw = state.range(0) ? -40 : 40;
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i++ & 1023];
        spr_draw_part_scaled(static_cast<int32_t>(p.cell % 8 * kCell), static_cast<int32_t>(p.cell / 8 * kCell), 16, 16,
                             p.x / 2 + 40, p.y / 2, dw, 40);
        benchmark::ClobberMemory();
    }
    count_sprites(state, 40 * 40);
}
BENCHMARK(BM_SpriteScaled)->Arg(0)->Arg(1)->ArgNames({"mirrored"});

// A 16 x 16 cell turned by a varying angle at scale 2: about 32 x 32 pixels
// land (the quad is counted by its area).
void BM_SpriteRotated(benchmark::State& state) {
    const auto& places = setup();
    size_t i = 0;
    for (auto _ : state) {
        const Place& p = places[i & 1023];
        spr_draw_rotated_centred(p.cell, p.x / 2 + 64, p.y / 2 + 64, (i & 63) / 64.0 + 0.01, 1, 1, 2, 2);
        ++i;
        benchmark::ClobberMemory();
    }
    count_sprites(state, 32 * 32);
}
BENCHMARK(BM_SpriteRotated);

}  // namespace
