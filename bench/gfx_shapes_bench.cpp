// Shapes on a 512 x 512 target in pixels per second: the pixels each shape
// writes are counted once on a blank target before timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "gfx_setup.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/shapes.h"

namespace {

// Measures shape drawing by cycling through 1024 fixed shapes per benchmark. Each benchmark hands
// a lambda that draws shape i to run_shapes, which first has the pixels of all 1024 counted and
// then times the same calls. Positions come from a hash of the index and a salt, so the counted
// and the timed shapes are identical.
constexpr uint32_t kSide = 512;

using Shape = std::function<void(int32_t i)>;

// Pixels written by shapes 0 ... 1023, counted on a blank target.
int64_t pixels_of(const Shape& shape) {
    Surface* t = bench_target("shapes", kSide, kSide);
    int64_t total = 0;
    for (int32_t i = 0; i < 1024; ++i) {
        std::memset(t->bytes(), 0, size_t{kSide} * kSide);
        shape(i);
        // Counts bytes that are no longer zero, so the shapes need a nonzero colour. A pixel hit
        // twice by one shape counts once, and parts off the target count nothing.
        for (size_t k = 0; k < size_t{kSide} * kSide; ++k) total += t->bytes()[k] != 0;
    }
    return total;
}

void run_shapes(benchmark::State& state, const Shape& shape) {
    const int64_t pixels = pixels_of(shape);
    draw_set_color(7);
    int32_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, so iteration 1024 draws shape 0 again and stays within the
        // counted set.
        shape(i++ & 1023);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // The total covers 1024 shapes, so dividing by 1024 gives the mean per shape.
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1024.0,
                                                    benchmark::Counter::kIsRate);
}

// Coordinates spread over the target, the same for every run.
int32_t at(int32_t i, int32_t salt) {
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(salt) * 40503u;
    // The remainder by 512 keeps only the low 9 bits, so higher bits are folded in first. For
    // index 0 and salt 1, 40503 becomes 40502 and gives 54.
    h ^= h >> 15;
    return static_cast<int32_t>(h % kSide);
}

void BM_Rectfill16(benchmark::State& state) {
    run_shapes(state, [](int32_t i) { draw_rectfill_color(at(i, 1), at(i, 2), at(i, 1) + 15, at(i, 2) + 15, 7); });
}
BENCHMARK(BM_Rectfill16);

void BM_Circfill(benchmark::State& state) {
    const double r = static_cast<double>(state.range(0));
    run_shapes(state, [r](int32_t i) { draw_circfill_color(at(i, 1), at(i, 2), r, 7); });
}
BENCHMARK(BM_Circfill)->Arg(8)->Arg(64)->ArgNames({"r"});

void BM_Circ(benchmark::State& state) {
    const double r = static_cast<double>(state.range(0));
    run_shapes(state, [r](int32_t i) { draw_circ_color(at(i, 1), at(i, 2), r, 7); });
}
BENCHMARK(BM_Circ)->Arg(8)->Arg(64)->ArgNames({"r"});

void BM_Line(benchmark::State& state) {
    run_shapes(state, [](int32_t i) { draw_line_color(at(i, 1), at(i, 2), at(i, 3), at(i, 4), 7); });
}
BENCHMARK(BM_Line);

void BM_Ovalfill(benchmark::State& state) {
    run_shapes(state, [](int32_t i) { draw_ovalfill_color(at(i, 1), at(i, 2), at(i, 1) + 63, at(i, 2) + 31, 7); });
}
BENCHMARK(BM_Ovalfill);

void BM_Oval(benchmark::State& state) {
    run_shapes(state, [](int32_t i) { draw_oval_color(at(i, 1), at(i, 2), at(i, 1) + 63, at(i, 2) + 31, 7); });
}
BENCHMARK(BM_Oval);

void BM_Trifill(benchmark::State& state) {
    // Dividing by 4 keeps the offsets within 0 to 127. The second corner lies right of the first
    // and the third left of it, possibly at a negative x.
    run_shapes(state, [](int32_t i) {
        draw_trifill_color(at(i, 1), at(i, 2), at(i, 1) + at(i, 3) / 4, at(i, 2) + at(i, 4) / 4, at(i, 1) - at(i, 5) / 4,
                           at(i, 2) + at(i, 6) / 4, 7);
    });
}
BENCHMARK(BM_Trifill);

void BM_Tri(benchmark::State& state) {
    run_shapes(state, [](int32_t i) {
        draw_tri_color(at(i, 1), at(i, 2), at(i, 1) + at(i, 3) / 4, at(i, 2) + at(i, 4) / 4, at(i, 1) - at(i, 5) / 4,
                       at(i, 2) + at(i, 6) / 4, 7);
    });
}
BENCHMARK(BM_Tri);

}  // namespace
