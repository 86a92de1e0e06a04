// GIF files of 100 recorded frames of 320 x 180, in frames written per
// second: a game-like animation (a scene of shapes, a part of it moving) and
// noise (every pixel changing, the LZW dictionary filling again and again);
// beside zlib compressing the same frames at its fastest level, and memcpy of
// their bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "gfx_setup.h"
#include "talvo/display/gif.h"

namespace {

constexpr int kW = 320, kH = 180, kFrames = 100;

// Records the frames: a still scene with a bar moving across, or noise.
void record(bool noise) {
    Surface* target = bench_target("gif_bench", kW, kH);
    gif_start(kW, kH, kFrames, 0.03);
    std::mt19937 rng(11);
    uint8_t* bytes = target->bytes();
    for (int f = 0; f < kFrames; ++f) {
        if (noise) {
            for (int i = 0; i < kW * kH; ++i) bytes[i] = static_cast<uint8_t>(rng() % 34);
        } else {
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) bytes[y * kW + x] = static_cast<uint8_t>((x / 20 + y / 15) % 34);
            for (int y = 60; y < 120; ++y)
                for (int x = 0; x < 40; ++x) bytes[y * kW + (x + f * 3) % kW] = 7;
        }
        gif_capture(0, 0);
    }
}

std::string output_path() {
    std::filesystem::create_directories(TALVO_BENCH_DIR);
    return std::string(TALVO_BENCH_DIR) + "/bench.gif";
}

void BM_GifWrite(benchmark::State& state) {
    record(state.range(0) == 1);
    const std::string path = output_path();
    for (auto _ : state) gif_write(path, 1);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["bytes_per_frame"] = static_cast<double>(std::filesystem::file_size(path)) / kFrames;
}

void BM_GifWrite_ZlibFastestOfTheFrames(benchmark::State& state) {
    record(state.range(0) == 1);
    std::vector<Bytef> out(compressBound(kW * kH));
    for (auto _ : state)
        for (uint32_t i = 0; i < kFrames; ++i) {
            uLongf size = out.size();
            compress2(out.data(), &size, gif_frame(i), kW * kH, 1);
            benchmark::DoNotOptimize(out.data());
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_GifWrite_MemcpyOfTheFrames(benchmark::State& state) {
    record(state.range(0) == 1);
    std::vector<uint8_t> out(kW * kH);
    for (auto _ : state)
        for (uint32_t i = 0; i < kFrames; ++i) {
            std::memcpy(out.data(), gif_frame(i), out.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Arg 0: the animation; 1: noise. Wall-clock time: the file is synced to disk.
BENCHMARK(BM_GifWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifWrite_ZlibFastestOfTheFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifWrite_MemcpyOfTheFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
