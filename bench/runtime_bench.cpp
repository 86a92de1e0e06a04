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

void BM_EmptyGameFramesPerSecond(benchmark::State& state) {
    const std::string dir = bench_prepare_game("fps", R"lua(
        fpslimit(0)
        local frames, start = 0, t()
        function _update()
            frames = frames + 1
            if t() - start >= 2 then log("frames " .. frames / (t() - start)) stop() end
        end
    )lua");
    double fps = 0;
    for (auto _ : state) fps = bench_frames_per_second(dir);
    state.counters["frames_per_second"] = fps;
}
BENCHMARK(BM_EmptyGameFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
