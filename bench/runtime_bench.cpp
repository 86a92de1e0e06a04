// Whole-runtime figures: time from start to "Running...", and frames per second
// of a game with no frame limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "game_process.h"

namespace {

void BM_StartToRunning(benchmark::State& state) {
    const std::string dir = bench_prepare_game("start", "stop()");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int fd;
        const pid_t pid = bench_start_game(dir, &fd);
        bench_read_until(fd, "Running...");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bench_finish(pid, fd);
    }
}
BENCHMARK(BM_StartToRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Frames per second of a game run for two seconds with no frame limit: the
// script logs its own count and stops.
void frames_per_second(benchmark::State& state, const std::string& name, const std::string& setup,
                       const std::string& draw) {
    const std::string dir = bench_prepare_game(name, "fpslimit(0)\n" + setup + R"lua(
        local frames, start = 0, t()
        function _update()
            frames = frames + 1
            if t() - start >= 2 then log("frames " .. frames / (t() - start)) stop() end
        end
        function _draw()
            )lua" + draw + R"lua(
        end
    )lua");
    double fps = 0;
    for (auto _ : state) fps = bench_frames_per_second(dir);
    state.counters["frames_per_second"] = fps;
}

void BM_EmptyGameFramesPerSecond(benchmark::State& state) { frames_per_second(state, "fps", "", ""); }
BENCHMARK(BM_EmptyGameFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

// 2,000 filled 16 x 16 rectangles per frame on a 256 x 256 surface.
void BM_SceneRectfill2000(benchmark::State& state) {
    frames_per_second(state, "rects", "newsrf(256, 256, 'scene') target('scene')", R"lua(
            cls(0)
            for i = 0, 1999 do
                local x, y = (i * 37) % 240, (i * 91) % 240
                rectfill(x, y, x + 15, y + 15, i % 16)
            end
    )lua");
}
BENCHMARK(BM_SceneRectfill2000)->Iterations(1)->Unit(benchmark::kSecond);

// 2,000 16 x 16 sprites per frame on a 256 x 256 surface, colour 0 transparent.
void BM_SceneSprites2000(benchmark::State& state) {
    frames_per_second(state, "sprites", R"lua(
        newsrf(128, 128, 'sheet') target('sheet') cls(0)
        for i = 0, 63 do circfill((i % 8) * 16 + 7, (i - i % 8) / 8 * 16 + 7, 3 + i % 5, 1 + i % 15) end
        spritesheet('sheet') sprgrid(16, 16)
        newsrf(256, 256, 'scene') target('scene')
    )lua", R"lua(
            cls(0)
            for i = 0, 1999 do
                spr(i % 64, (i * 37) % 240, (i * 91) % 240)
            end
    )lua");
}
BENCHMARK(BM_SceneSprites2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
