// Presenting a frame, for a 320 x 180 and a 1920 x 1080 screen: the conversion
// of palette indices to colours beside memcpy of the same output bytes; the
// whole present on SDL's software renderer (dummy driver) beside SDL alone
// presenting colours already converted; and on SDL's offscreen driver (Mesa's
// software OpenGL), the present through a pass-through fragment shader beside
// SDL's OpenGL renderer presenting the same window and beside the shader's
// screen upload alone. And the frames per second of the example game with no
// frame limit.
#include <GL/glew.h>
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
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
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

// The engine started as far as windows need, on a video driver: changing the
// driver closes every window and starts SDL's video again.
void start_engine(const char* driver) {
    static std::string current;
    if (current == driver) return;
    static const bool started = [] {
        unsetenv("DISPLAY");
        if (!g_state) state_create();
        if (!chk_find("_talvo_")) chk_create(1, "_talvo_");
        gfx_init();
        seam_set_splash_seconds(0);
        return true;
    }();
    (void)started;
    win_delete_all(true);
    if (!current.empty()) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    shd_set_context_attributes();
    current = driver;
}

constexpr const char* kPassThrough = R"glsl(#version 150
in vec2 texCoord;
out vec4 outColor;
uniform usampler2D screenData;
uniform vec3 palette[256];
void main() {
    outColor = vec4(palette[texture(screenData, texCoord).r], 1.0);
}
)glsl";

// A window showing the screen at scale 1, with a random picture: on the
// renderer, or through the pass-through shader.
Window* bench_window(const char* driver, const Size& s, bool shader = false) {
    start_engine(driver);
    const std::string name = std::string(shader ? "shader" : "bench") + std::to_string(s.w);
    if (!win_find(name)) {
        if (shader)
            win_create_shader(name, s.w, s.h, 1, "fixed", "stretch", kPassThrough, -1, false);
        else
            win_create(name, s.w, s.h, 1, "fixed", "stretch", -1, false);
        const std::vector<uint8_t> picture = random_screen(s);
        std::memcpy(win_find(name)->screen->bytes(), picture.data(), picture.size());
    }
    return win_find(name);
}

Window* bench_window(const Size& s) { return bench_window("dummy", s); }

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

void BM_ShaderPresent(benchmark::State& state) {
    Window* window = bench_window("offscreen", kSizes[state.range(0)], true);
    if (!window->shader) {
        state.SkipWithError("no OpenGL stage");
        return;
    }
    for (auto _ : state) win_present(window);
    state.SetItemsProcessed(state.iterations());
}

// The same window on SDL's OpenGL renderer (colours converted on the CPU,
// four bytes a pixel uploaded).
void BM_ShaderPresent_RendererPresent(benchmark::State& state) {
    Window* window = bench_window("offscreen", kSizes[state.range(0)]);
    for (auto _ : state) win_present(window);
    state.SetItemsProcessed(state.iterations());
}

// Only the screen's upload to its texture, one byte a pixel.
void BM_ShaderPresent_UploadAlone(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    Window* window = bench_window("offscreen", s, true);
    if (!window->shader) {
        state.SkipWithError("no OpenGL stage");
        return;
    }
    shd_make_current(window);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, window->shader->textures[0]);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, static_cast<GLsizei>(s.w), static_cast<GLsizei>(s.h), 0,
                     GL_RED_INTEGER, GL_UNSIGNED_BYTE, window->screen->bytes());
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.w) * s.h);
}

// Mesa draws on threads of its own: wall-clock time is the figure.
BENCHMARK(BM_ShaderPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ShaderPresent_RendererPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ShaderPresent_UploadAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
