// Text: characters per second printing 80-character lines with the built-in
// font (UTF-16 from C++, 8-bit from C++, and print() from Lua), beside the
// pixel path writing the very runs of ink a page of text writes. Banks:
// bget and bset called from Lua, beside an empty native function
// (BM_LuaCall_EmptyNative).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx_setup.h"
#include "lua_calls.h"
#include "talvo/core/utf.h"
#include "talvo/gfx/bank.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/pixel.h"
#include "talvo/gfx/text.h"

namespace {

constexpr uint32_t kWidth = 512, kHeight = 512;
constexpr int kLines = 40;  // 12 pixels apart
const char kLine[] = "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN JUGS!!!";
static_assert(sizeof kLine - 1 == 80);

Surface* target() {
    Surface* s = bench_target("text", kWidth, kHeight);
    draw_set_colors(7, 0);
    draw_set_fillp(0, false);
    return s;
}

struct Run {
    int32_t y, x0, x1;
};

// The runs of ink one drawing of the page writes, read off a cleared target.
const std::vector<Run>& page_runs(Surface* s) {
    static const std::vector<Run> runs = [s] {
        std::memset(s->bytes(), 0, size_t{kWidth} * kHeight);
        for (int i = 0; i < kLines; ++i) fnt_print8(kLine, 0, i * 12);
        std::vector<Run> found;
        for (int32_t y = 0; y < static_cast<int32_t>(kHeight); ++y) {
            const uint8_t* row = s->bytes() + size_t(y) * kWidth;
            for (int32_t x = 0; x < static_cast<int32_t>(kWidth); ++x) {
                if (!row[x]) continue;
                const int32_t x0 = x;
                while (x + 1 < static_cast<int32_t>(kWidth) && row[x + 1]) ++x;
                found.push_back({y, x0, x});
            }
        }
        return found;
    }();
    return runs;
}

int64_t page_pixels(Surface* s) {
    int64_t n = 0;
    for (const Run& r : page_runs(s)) n += r.x1 - r.x0 + 1;
    return n;
}

void count(benchmark::State& state, Surface* s) {
    const auto pages = static_cast<double>(state.iterations());
    state.counters["chars/s"] = benchmark::Counter(pages * kLines * 80, benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(pages * static_cast<double>(page_pixels(s)), benchmark::Counter::kIsRate);
}

void BM_TextPrint16(benchmark::State& state) {
    Surface* s = target();
    const std::u16string line = utf8_to_utf16(kLine);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(fnt_print16(line, 0, i * 12));
        benchmark::ClobberMemory();
    }
    count(state, s);
}
BENCHMARK(BM_TextPrint16);

void BM_TextPrint8(benchmark::State& state) {
    Surface* s = target();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(fnt_print8(kLine, 0, i * 12));
        benchmark::ClobberMemory();
    }
    count(state, s);
}
BENCHMARK(BM_TextPrint8);

// Through the script function: argument reading and the UTF-8 conversion included.
void BM_TextLuaPrint(benchmark::State& state) {
    Surface* s = target();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "print", bench_find(api_functions_text(), "print"));
    const std::string code = "local print, line = print, '" + std::string(kLine) +
                             "' return function() for i = 0, 39 do print(line, 0, i * 12) end end";
    luaL_loadstring(L, code.c_str());
    lua_call(L, 0, 1);
    const int page = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, page);
        lua_call(L, 0, 0);
    }
    count(state, s);
    lua_close(L);
}
BENCHMARK(BM_TextLuaPrint);

void BM_TextMeasure16(benchmark::State& state) {
    target();
    const std::u16string line = utf8_to_utf16(kLine);
    for (auto _ : state)
        for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(fnt_measure16(line));
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLines * 80, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextMeasure16);

// The reference: the pixel path writing exactly the runs of ink a page of
// text writes, without finding glyphs or reading their bits.
void BM_TextReferenceRuns(benchmark::State& state) {
    Surface* s = target();
    const std::vector<Run>& runs = page_runs(s);
    for (auto _ : state) {
        const PixelWriter writer;
        for (const Run& r : runs) writer.span(r.y, r.x0, r.x1);
        benchmark::ClobberMemory();
    }
    count(state, s);
    state.counters["runs/page"] = static_cast<double>(runs.size());
}
BENCHMARK(BM_TextReferenceRuns);

// Banks: a 1-byte bank wide enough for every x the loop gives.
void bank_ready() {
    target();
    if (bnk_get_current_name() != "bench") bnk_create("bench", 100001, 1, 1, -1);
}

void BM_LuaCall_Bget(benchmark::State& state) {
    bank_ready();
    bench_lua_calls(state, bench_find(api_functions_bank(), "bget"));
}
void BM_LuaCall_Bset(benchmark::State& state) {
    bank_ready();
    bench_lua_calls(state, bench_find(api_functions_bank(), "bset"));
}
BENCHMARK(BM_LuaCall_Bget);
BENCHMARK(BM_LuaCall_Bset);

}  // namespace
