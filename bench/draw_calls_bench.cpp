// Every drawing call from Lua on a 256 x 256 target, beside its limit: the
// same Lua loop calling an empty native function with the same arguments,
// which then writes exactly the bytes the call writes with memset (shapes,
// text) or memcpy from the sheet (sprites). Each figure is the median of
// many short rounds that time the call and its limit one after the other.
//
//   scripts/bench.sh --benchmark_filter=DrawCall
//
// Under callgrind (scripts/bench_callgrind.sh) each loop runs once after its
// warm-up, between a reset and a dump of the counts, so the instructions of
// the call and of its limit can be compared free of the machine's noise.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gfx_setup.h"
#include "lua_calls.h"
#include "talvo/gfx/sprite.h"

namespace {

constexpr uint32_t kSide = 256, kSheet = 128;

struct Case {
    const char* name;
    const char* setup;  // Lua run once before the call is measured
    const char* call;   // one call; "fn" stands for the function measured
    const char* function;
    bool copies;        // the limit copies sheet rows instead of setting bytes
};

const Case kCases[] = {
    {"cls_256x256", "", "fn(7)", "cls", false},
    {"pset", "", "fn(100, 100, 7)", "pset", false},
    {"rectfill_16x16", "", "fn(20, 20, 35, 35, 7)", "rectfill", false},
    {"rectfill_8x8", "", "fn(20, 20, 27, 27, 7)", "rectfill", false},
    {"rect_16x16", "", "fn(20, 20, 35, 35, 7)", "rect", false},
    {"circfill_r8", "", "fn(100, 100, 8, 7)", "circfill", false},
    {"circ_r8", "", "fn(100, 100, 8, 7)", "circ", false},
    {"ovalfill_16x12", "", "fn(20, 20, 35, 31, 7)", "ovalfill", false},
    {"oval_16x12", "", "fn(20, 20, 35, 31, 7)", "oval", false},
    {"trifill_16", "", "fn(20, 20, 36, 26, 24, 36, 7)", "trifill", false},
    {"tri_16", "", "fn(20, 20, 36, 26, 24, 36, 7)", "tri", false},
    {"line_24x12", "", "fn(20, 20, 43, 31, 7)", "line", false},
    {"spr_8x8", "sprgrid(8, 8)", "fn(9, 20, 20)", "spr", true},
    {"spr_16x16", "sprgrid(16, 16)", "fn(9, 20, 20)", "spr", true},
    {"spr_16x16_flipped", "sprgrid(16, 16)", "fn(9, 20, 20, 1, 1, true, false)", "spr", true},
    {"sspr_16x16", "", "fn(16, 16, 16, 16, 20, 20)", "sspr", true},
    {"sspr_16x16_to_32x32", "", "fn(16, 16, 16, 16, 20, 20, 32, 32)", "sspr", true},
    {"sspr_8x8_to_16x16", "", "fn(16, 16, 8, 8, 20, 20, 16, 16)", "sspr", true},
    {"sspr_16x16_to_24x24", "", "fn(16, 16, 16, 16, 20, 20, 24, 24)", "sspr", true},
    {"sspr_16x16_to_48x48", "", "fn(16, 16, 16, 16, 20, 20, 48, 48)", "sspr", true},
    {"sspr_16x16_to_64x64", "", "fn(16, 16, 16, 16, 20, 20, 64, 64)", "sspr", true},
    {"sspr_32x32_to_16x16", "", "fn(16, 16, 32, 32, 20, 20, 16, 16)", "sspr", true},
    {"sspr_16x16_to_m32x32", "", "fn(16, 16, 16, 16, 60, 20, -32, 32)", "sspr", true},
    {"sspr_16x16_to_32x32_palt", "palt(0, false) palt(3, true)", "fn(16, 16, 16, 16, 20, 20, 32, 32)", "sspr", true},
    {"spr_16x16_palt", "sprgrid(16, 16) palt(0, false) palt(3, true)", "fn(9, 20, 20)", "spr", true},
    {"sspr_16x16_palt", "palt(0, false) palt(3, true)", "fn(16, 16, 16, 16, 20, 20)", "sspr", true},
    {"aspr_16x16_palt", "sprgrid(16, 16) palt(0, false) palt(3, true)", "fn(9, 40, 40, 0.1)", "aspr", true},
    {"aspr_16x16_turned", "sprgrid(16, 16)", "fn(9, 40, 40, 0.1)", "aspr", true},
    {"asspr_16x16_turned", "", "fn(16, 16, 16, 16, 40, 40, 0.1)", "asspr", true},
    {"print_12_chars", "", "fn('Hello world!', 20, 20, 7)", "print", false},
    {"bprint_12_chars", "", "fn('Hello world!', 20, 20, 40, 7)", "bprint", false},
};

// A written byte range of one row of the target, and where the limit reads it.
struct Run {
    size_t at, length, from;
};
std::vector<Run> g_runs;
uint8_t* g_target = nullptr;
const uint8_t* g_sheet = nullptr;
bool g_copies = false;

int limit_function(lua_State*) {
    if (g_copies)
        for (const Run& r : g_runs) std::memcpy(g_target + r.at, g_sheet + r.from, r.length);
    else
        for (const Run& r : g_runs) std::memset(g_target + r.at, 7, r.length);
    return 0;
}

// The bytes one call writes on a target of zeros: set bytes as runs; copied
// rows from the first written byte of a row to its last (holes included).
std::vector<Run> written_runs(const uint8_t* bytes, bool whole_rows) {
    std::vector<Run> runs;
    for (size_t y = 0; y < kSide; ++y) {
        const uint8_t* row = bytes + y * kSide;
        size_t x = 0;
        while (x < kSide) {
            if (!row[x]) {
                ++x;
                continue;
            }
            size_t end = x + 1;
            if (whole_rows) {
                for (size_t k = x; k < kSide; ++k)
                    if (row[k]) end = k + 1;
            } else {
                while (end < kSide && row[end]) ++end;
            }
            const size_t at = y * kSide + x;
            if (!whole_rows && !runs.empty() && runs.back().at + runs.back().length == at)
                runs.back().length += end - x;  // one memset where the bytes run on
            else
                runs.push_back({at, end - x, (y % kSheet) * kSheet + x % (kSheet / 2)});
            x = end;
        }
    }
    return runs;
}

lua_State* lua_with_graphics() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (auto module : {api_functions_palette, api_functions_surface, api_functions_draw, api_functions_shapes,
                        api_functions_sprite, api_functions_font, api_functions_text})
        for (const ApiFunction& f : module()) lua_register(L, f.name, f.function);
    lua_register(L, "limit", limit_function);
    return L;
}

void run_lua(lua_State* L, const std::string& code) {
    if (luaL_dostring(L, code.c_str()) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// A loop of n calls of `function` (a global) with the case's arguments.
int make_loop(lua_State* L, const Case& c, const char* function) {
    std::string call = c.call;
    call.replace(call.find("fn"), 2, "f");
    const std::string code = std::string("local f = ") + function +
                             " return function(n) for i = 1, n do " + call + " end end";
    luaL_loadstring(L, code.c_str());
    lua_call(L, 0, 1);
    return lua_gettop(L);
}

// Thread CPU time: other work on the machine does not count while this
// thread waits for a core.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_per_call(lua_State* L, int loop, int calls) {
    const double start = cpu_seconds();
    lua_pushvalue(L, loop);
    lua_pushinteger(L, calls);
    lua_call(L, 1, 0);
    return (cpu_seconds() - start) / calls;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DrawCall(benchmark::State& state, const Case& c) {
    Surface* sheet = bench_target("call_sheet", kSheet, kSheet);
    static const bool sheet_made = [sheet] {
        std::mt19937 rng(5);
        for (uint32_t i = 0; i < kSheet * kSheet; ++i) sheet->bytes()[i] = rng() % 4 ? 1 + rng() % 31 : 0;
        return true;
    }();
    (void)sheet_made;
    Surface* target = bench_target("calls", kSide, kSide);
    lua_State* L = lua_with_graphics();
    run_lua(L, "camera() clip() color(7) fillp() pal() blend() sfillp() font() spritesheet('call_sheet') sprgrid(16, 16)");
    run_lua(L, c.setup);

    // What the call writes, for the limit to write.
    std::memset(target->bytes(), 0, size_t{kSide} * kSide);
    std::string once = c.call;
    once.replace(once.find("fn"), 2, c.function);
    run_lua(L, once);
    g_runs = written_runs(target->bytes(), c.copies);
    g_target = target->bytes();
    g_sheet = sheet->bytes();
    g_copies = c.copies;
    size_t bytes = 0;
    for (const Run& r : g_runs) bytes += r.length;

    const int call_loop = make_loop(L, c, c.function);
    const int limit_loop = make_loop(L, c, "limit");
    if (RUNNING_ON_VALGRIND) {
        constexpr int kCountedCalls = 1000;
        for (const auto& [loop, what] : {std::pair{call_loop, "call"}, std::pair{limit_loop, "limit"}}) {
            seconds_per_call(L, loop, kCountedCalls);  // warm: traces and caches
            CALLGRIND_ZERO_STATS;
            seconds_per_call(L, loop, kCountedCalls);
            const std::string trigger = std::string(what) + " " + c.name + " " + std::to_string(kCountedCalls);
            CALLGRIND_DUMP_STATS_AT(trigger.c_str());
        }
        for (auto _ : state) {
        }
        lua_close(L);
        return;
    }
    constexpr int kCalls = 2000, kRounds = 61;
    std::vector<double> call_times, limit_times;
    for (auto _ : state) {
        call_times.clear();
        limit_times.clear();
        seconds_per_call(L, call_loop, kCalls);  // warm: traces and caches
        seconds_per_call(L, limit_loop, kCalls);
        for (int round = 0; round < kRounds; ++round) {
            call_times.push_back(seconds_per_call(L, call_loop, kCalls));
            limit_times.push_back(seconds_per_call(L, limit_loop, kCalls));
        }
    }
    const double call_ns = median(call_times) * 1e9, limit_ns = median(limit_times) * 1e9;
    state.counters["call_ns"] = call_ns;
    state.counters["limit_ns"] = limit_ns;
    state.counters["ratio"] = call_ns / limit_ns;
    state.counters["bytes"] = static_cast<double>(bytes);
    lua_close(L);
}

const bool registered = [] {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark((std::string("BM_DrawCall/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { BM_DrawCall(state, c); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
