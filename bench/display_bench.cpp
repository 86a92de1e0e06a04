// Presenting a frame on SDL's renderer, phase by phase, for a 256 x 256, a
// 320 x 180 and a 1920 x 1080 screen, on the software renderer (dummy driver)
// and on SDL's OpenGL renderer under the offscreen driver (Mesa through EGL)
// and under the bench's own virtual X display (Mesa through GLX): the
// conversion of palette indices to colours beside a plain lookup-table map
// and memcpy of the same output bytes; the upload (lock, conversion, unlock);
// the renderer's clear and copy; SDL_RenderPresent; on X11 with a colour key,
// the shape of the window's layer. Each in the texture format the renderer
// takes as it is, and in ARGB8888 for comparison. Then,
// on the offscreen driver, the present through a pass-through fragment
// shader beside the shader's screen upload alone. And the frames per second
// of the example game with no frame limit.
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game_process.h"
#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/window.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"
#include "talvo/platform/seams.h"
#include "xvfb.h"

namespace {

struct Size {
    uint32_t w, h;
    const char* name;
};
constexpr Size kSizes[] = {{256, 256, "256x256"}, {320, 180, "320x180"}, {1920, 1080, "1920x1080"}};
constexpr Size kShaderSizes[] = {{320, 180, "320x180"}, {1920, 1080, "1920x1080"}};

std::vector<uint8_t> random_screen(const Size& s) {
    std::vector<uint8_t> bytes(size_t{s.w} * s.h);
    std::mt19937 rng(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// The engine started as far as windows need, on a video driver ("x11" on the
// bench's virtual display): changing the driver closes every window and
// starts SDL's video again. False when the driver cannot start.
bool start_engine(const std::string& driver) {
    static std::string current;
    if (current == driver) return true;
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
    current.clear();
    if (driver == "x11") {
        if (bench_x_display().empty()) return false;
        setenv("DISPLAY", bench_x_display().c_str(), 1);
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver == "x11" ? "x11" : driver.c_str());
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    // SDL keeps its connection; an error window finds no display to wait on.
    unsetenv("DISPLAY");
    if (!ok) return false;
    shd_set_context_attributes();
    current = driver;
    return true;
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
// renderer, or through the pass-through shader. Null when the driver or the
// window cannot be made.
Window* bench_window(const std::string& driver, const Size& s, bool shader = false) {
    if (!start_engine(driver)) return nullptr;
    const std::string name = std::string(shader ? "shader" : "bench") + s.name;
    if (!win_find(name)) {
        if (shader)
            win_create_shader(name, s.w, s.h, 1, "fixed", "stretch", kPassThrough, -1, false);
        else
            win_create(name, s.w, s.h, 1, "fixed", "stretch", -1, false);
        if (!win_find(name)) return nullptr;
        const std::vector<uint8_t> picture = random_screen(s);
        std::memcpy(win_find(name)->screen->bytes(), picture.data(), picture.size());
    }
    return win_find(name);
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The reference for the conversion: a plain lookup-table map.
__attribute__((noinline)) void lut_map(const uint8_t* in, size_t n, const uint32_t* table, uint32_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

// One present split into its phases; the time column is the whole present
// (upload, draw, SDL_RenderPresent, shape), each phase a column in microseconds. On
// OpenGL the driver works behind the calls: glFinish after the present
// (finish_us, outside the time column) waits for that work, so that the next
// upload does not wait for it and each phase shows its own time.
enum class Variant { kNative, kArgb, kColourKey };

void present_phases(benchmark::State& state, const std::string& driver, Size s, Variant variant) {
    Window* window = bench_window(driver, s);
    if (!window || !window->renderer) {
        state.SkipWithError(("no renderer window on " + driver).c_str());
        return;
    }
    if (variant == Variant::kColourKey) win_set_colour_key(0, false);
    if (variant == Variant::kArgb) {
        SdlTexturePtr native(window->screen_texture);
        window->screen_texture = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                                   SDL_TEXTUREACCESS_STREAMING, static_cast<int>(s.w),
                                                   static_cast<int>(s.h));
        SDL_SetTextureBlendMode(window->screen_texture, SDL_BLENDMODE_NONE);
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(window->renderer, &info);
    uint32_t format = 0;
    SDL_QueryTexture(window->screen_texture, &format, nullptr, nullptr, nullptr);
    state.SetLabel(std::string(info.name) + ", " + (SDL_GetPixelFormatName(format) + 16));
    const bool opengl = std::string(info.name).rfind("opengl", 0) == 0;

    const size_t n = size_t{s.w} * s.h;
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = pal_get().entries[window->screen_palette[i]];
    std::vector<uint32_t> converted(n), copied(n);
    double convert = 0, upload = 0, draw = 0, present = 0, finish = 0, shape = 0, lut = 0, copy = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        win_convert(window->screen->bytes(), s.w, s.h, table, reinterpret_cast<uint8_t*>(converted.data()),
                    static_cast<int>(s.w * 4));
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        win_present_upload(*window);
        const auto t2 = Clock::now();
        int W = 0, H = 0;
        win_present_draw(*window, &W, &H);
        const auto t3 = Clock::now();
        SDL_RenderPresent(window->renderer);
        const auto t4 = Clock::now();
        if (opengl) glFinish();
        const auto t4_finished = Clock::now();
        if (window->colour_key >= 0) win_update_shape(*window, W, H);
        const auto t4_shaped = Clock::now();
        lut_map(window->screen->bytes(), n, table, converted.data());
        benchmark::ClobberMemory();
        const auto t5 = Clock::now();
        std::memcpy(copied.data(), converted.data(), n * 4);
        benchmark::ClobberMemory();
        const auto t6 = Clock::now();
        convert += seconds(t0, t1);
        upload += seconds(t1, t2);
        draw += seconds(t2, t3);
        present += seconds(t3, t4);
        finish += seconds(t4, t4_finished);
        shape += seconds(t4_finished, t4_shaped);
        lut += seconds(t4_shaped, t5);
        copy += seconds(t5, t6);
        state.SetIterationTime(seconds(t1, t4) + seconds(t4_finished, t4_shaped));
    }
    const auto per_frame_us = [&](double total) {
        return benchmark::Counter(total * 1e6, benchmark::Counter::kAvgIterations);
    };
    state.counters["convert_us"] = per_frame_us(convert);
    state.counters["upload_us"] = per_frame_us(upload);
    state.counters["draw_us"] = per_frame_us(draw);
    state.counters["present_us"] = per_frame_us(present);
    if (opengl) state.counters["finish_us"] = per_frame_us(finish);
    if (window->colour_key >= 0) state.counters["shape_us"] = per_frame_us(shape);
    state.counters["lut_map_us"] = per_frame_us(lut);
    state.counters["memcpy_us"] = per_frame_us(copy);
    win_delete(window->name);
}

const int kPhasesRegistered = [] {
    const std::pair<Variant, const char*> variants[] = {
        {Variant::kNative, "native"}, {Variant::kArgb, "argb8888"}, {Variant::kColourKey, "colour_key"}};
    for (const char* driver : {"dummy", "offscreen", "x11"})
        for (const Size& s : kSizes)
            for (const auto& [variant, tag] : variants) {
                // Only X11 windows have a colour-key layer to shape.
                if (variant == Variant::kColourKey && std::string(driver) != "x11") continue;
                const std::string name = std::string("BM_PresentPhases/") + driver + "/" + s.name + "/" + tag;
                benchmark::RegisterBenchmark(name.c_str(), present_phases, std::string(driver), s, variant)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
    return 0;
}();

// The colour-key layer's shape alone (the rectangles of a window's visible
// pixels), for a random picture at scale 1 and at scale 3 in a window of that
// size, beside the plain lookup-table map of the screen's pixels.
void BM_ColourKeyShape(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    const auto scale = static_cast<int64_t>(state.range(1));
    Window* window = bench_window("dummy", s);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    window->colour_key = 0;
    window->key_rgb = pal_get().entries[0] & 0xFFFFFFu;
    window->screen_mode = 4;
    window->scale_x = window->scale_y = static_cast<double>(scale);
    std::vector<ShapeRect> rects;
    for (auto _ : state) {
        win_visible_rects(*window, s.w * scale, s.h * scale, rects);
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["rectangles"] = static_cast<double>(rects.size());
    std::vector<uint32_t> out(size_t{s.w} * s.h);
    uint32_t table[256] = {};
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) lut_map(window->screen->bytes(), out.size(), table, out.data());
    state.counters["lut_map_us"] = seconds(t0, Clock::now()) / 20 * 1e6;
    win_delete(window->name);
}
BENCHMARK(BM_ColourKeyShape)->Args({0, 1})->Args({0, 3})->Args({2, 1})->Unit(benchmark::kMicrosecond);

void BM_ShaderPresent(benchmark::State& state) {
    Window* window = bench_window("offscreen", kShaderSizes[state.range(0)], true);
    if (!window || !window->shader) {
        state.SkipWithError("no OpenGL stage");
        return;
    }
    for (auto _ : state) win_present(window);
    state.SetItemsProcessed(state.iterations());
}

// Only the screen's upload to its texture, one byte a pixel.
void BM_ShaderPresent_UploadAlone(benchmark::State& state) {
    const Size s = kShaderSizes[state.range(0)];
    Window* window = bench_window("offscreen", s, true);
    if (!window || !window->shader) {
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
