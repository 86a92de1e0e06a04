// Presenting a frame, for a 320 x 180 and a 1920 x 1080 screen: the conversion
// of palette indices to colours beside memcpy of the same output bytes; the
// whole present on SDL's software renderer (dummy driver) beside SDL alone
// presenting colours already converted. And the frames per second of the
// example game with no frame limit.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "game_process.h"
#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/display/window.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"
#include "talvo/platform/seams.h"

namespace {

struct Size {
    uint32_t w, h;
};
constexpr Size kSizes[] = {{320, 180}, {1920, 1080}};

std::vector<uint8_t> random_screen(const Size& s) {
    std::vector<uint8_t> bytes(size_t{s.w} * s.h);
    std::mt19937 rng(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

void BM_Convert(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    const std::vector<uint8_t> screen = random_screen(s);
    std::vector<uint32_t> out(screen.size());
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0xFF000000u | i * 0x010203u;
    for (auto _ : state) {
        win_convert(screen.data(), s.w, s.h, table, reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(s.w * 4));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size() * 4));
}

void BM_Convert_MemcpyOfOutput(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    std::vector<uint32_t> from(size_t{s.w} * s.h, 0xFF123456u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size() * 4));
}

// The engine started as far as windows need, on the dummy video driver.
void start_engine() {
    static const bool started = [] {
        unsetenv("DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (!g_state) state_create();
        if (!chk_find("_talvo_")) chk_create(1, "_talvo_");
        gfx_init();
        seam_set_splash_seconds(0);
        return true;
    }();
    (void)started;
}

// A window showing the screen at scale 1, with a random picture.
Window* bench_window(const Size& s) {
    start_engine();
    const std::string name = "bench" + std::to_string(s.w);
    if (!win_find(name)) {
        win_create(name, s.w, s.h, 1, "fixed", "stretch", -1, false);
        const std::vector<uint8_t> picture = random_screen(s);
        std::memcpy(win_find(name)->screen->bytes(), picture.data(), picture.size());
    }
    return win_find(name);
}

void BM_Present(benchmark::State& state) {
    Window* window = bench_window(kSizes[state.range(0)]);
    for (auto _ : state) win_present(window);
    state.SetItemsProcessed(state.iterations());
}

// The same present with the colours already made: what SDL alone costs.
void BM_Present_SdlAlone(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    Window* window = bench_window(s);
    const std::vector<uint32_t> colours(size_t{s.w} * s.h, 0xFF336699u);
    for (auto _ : state) {
        void* pixels = nullptr;
        int pitch = 0;
        SDL_LockTexture(window->screen_texture, nullptr, &pixels, &pitch);
        for (uint32_t y = 0; y < s.h; ++y)
            std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch, &colours[size_t{y} * s.w],
                        size_t{s.w} * 4);
        SDL_UnlockTexture(window->screen_texture);
        SDL_RenderClear(window->renderer);
        SDL_RenderCopy(window->renderer, window->screen_texture, nullptr, nullptr);
        SDL_RenderPresent(window->renderer);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert_MemcpyOfOutput)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Present)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Present_SdlAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The example game (its splash first), then three seconds with no frame limit.
void BM_ExampleFramesPerSecond(benchmark::State& state) {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/examples/hello/main.lua");
    std::stringstream example;
    example << in.rdbuf();
    const std::string dir = bench_prepare_game("example_fps", {{"main.lua", R"lua(
        require('game.lua')
        local init, update = _init, _update
        local frames, start = 0, nil
        function _init() init() fpslimit(0) end
        function _update()
            update()
            start = start or t()
            frames = frames + 1
            if t() - start >= 3 then log('frames ' .. frames / (t() - start)) stop() end
        end
    )lua"},
                                                                {"game.lua", example.str()}});
    double fps = 0;
    for (auto _ : state) fps = bench_frames_per_second(dir);
    state.counters["frames_per_second"] = fps;
}
BENCHMARK(BM_ExampleFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
