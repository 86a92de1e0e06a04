// The pixel path on a 1024 x 1024 surface, each figure beside memset of the
// same bytes: clear, solid spans, and spans through a blend table, a draw
// palette and a fill pattern.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "gfx_setup.h"
#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/pixel.h"
#include "talvo/gfx/surface.h"

namespace {

// Times full passes over one shared surface, from a raw memset up to spans that go through lookup
// tables. Each benchmark fetches the target first, because that call also starts the engine state
// that drawing works on. The span benchmarks then set their drawing state and repeat the pass, and
// the count after the loop turns passes into rates. That state is shared by the whole binary, so a
// benchmark that moves away from the defaults restores them at the end.
constexpr uint32_t kSide = 1024;
constexpr size_t kBytes = size_t{kSide} * kSide;

// Graphics started once, with a 1024 x 1024 target; every benchmark sets the
// drawing state it measures and puts the defaults back.
Surface* target() { return bench_target("bench", kSide, kSide); }

// Writes through g_state, so target() has to run first. The draw palette becomes the identity, and
// colours 7 and 9 are the ones the blend benchmark fills its table for.
void defaults() {
    State& s = *g_state;
    for (int c = 0; c < 256; ++c) s.draw_palette[c] = static_cast<uint8_t>(c);
    draw_set_fillp(0, false);
    draw_set_colors(7, 9);
    draw_reset_blend();
}

// Called after the loop, when the iteration count is final. A pixel is one byte, so both rates
// rest on 1,048,576 per pass.
void count(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBytes),
                                                    benchmark::Counter::kIsRate);
}

void fill_rows() {
    PixelWriter writer;
    for (int32_t y = 0; y < static_cast<int32_t>(kSide); ++y) writer.span(y, 0, kSide - 1);
}

void BM_Memset(benchmark::State& state) {
    uint8_t* bytes = target()->bytes();
    uint8_t c = 0;
    for (auto _ : state) {
        std::memset(bytes, ++c, kBytes);
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_Memset);

void BM_Cls(benchmark::State& state) {
    target();
    uint8_t c = 0;
    for (auto _ : state) {
        draw_clear(++c);
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_Cls);

void BM_SolidSpans(benchmark::State& state) {
    target();
    defaults();
    for (auto _ : state) {
        fill_rows();
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_SolidSpans);

void BM_SpansDrawPalette(benchmark::State& state) {
    target();
    defaults();
    // No entry maps to itself: entry 7, the colour in use, holds 248.
    for (int c = 0; c < 256; ++c) g_state->draw_palette[c] = static_cast<uint8_t>(255 - c);
    for (auto _ : state) {
        fill_rows();
        benchmark::ClobberMemory();
    }
    count(state);
    defaults();
}
BENCHMARK(BM_SpansDrawPalette);

void BM_SpansFillPattern(benchmark::State& state) {
    target();
    defaults();
    // Mode 0 passes true and mode 1 passes false.
    draw_set_fillp(0x5A5A, state.range(0) == 0);
    for (auto _ : state) {
        fill_rows();
        benchmark::ClobberMemory();
    }
    count(state);
    defaults();
}
BENCHMARK(BM_SpansFillPattern)->Arg(1)->Arg(0)->ArgNames({"mode"});

// Every destination byte remapped: a translucency-style table for colour 7.
void BM_SpansBlendTable(benchmark::State& state) {
    Surface* t = target();
    defaults();
    std::mt19937 rng(1);
    for (int dst = 0; dst < 256; ++dst) {
        draw_set_blend(7, static_cast<uint8_t>(dst), static_cast<uint8_t>(rng()));
        draw_set_blend(9, static_cast<uint8_t>(dst), static_cast<uint8_t>(rng()));
    }
    if (state.range(0)) draw_set_fillp(0x5A5A, false);
    // Varied bytes spread the lookups over the table instead of repeating one entry.
    for (size_t i = 0; i < kBytes; ++i) t->bytes()[i] = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        fill_rows();
        benchmark::ClobberMemory();
    }
    count(state);
    defaults();
}
BENCHMARK(BM_SpansBlendTable)->Arg(0)->Arg(1)->ArgNames({"pattern"});

// Short spans (16 pixels), as 16 x 16 rectangles draw them.
void BM_Spans16(benchmark::State& state) {
    target();
    defaults();
    for (auto _ : state) {
        PixelWriter writer;
        // Spans include both ends, so the last of the 64 in a row covers 1008 to 1023.
        for (int32_t y = 0; y < static_cast<int32_t>(kSide); ++y)
            for (int32_t x = 0; x < static_cast<int32_t>(kSide); x += 16) writer.span(y, x, x + 15);
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_Spans16);

}  // namespace
