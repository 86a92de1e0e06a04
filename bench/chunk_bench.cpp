// Memory chunks: peek and poke from Lua (beside BM_LuaCall_EmptyNative); fill,
// copy and substitution over 64 MiB beside memset and memmove of the same
// bytes; placing 10,000 requests in one chunk; and making 20,000 and 100,000
// chunks (beside writing their creation log lines alone).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lua_calls.h"
#include "talvo/core/chunk.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"

namespace {

constexpr uint32_t kBig = 64u << 20;

// The log writes every line to standard output; while a benchmark runs it
// goes to /dev/null, which still costs the write of each line.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

// Makes `name` the current chunk, creating it with `size` bytes if needed.
void use_chunk(const std::string& name, uint32_t size) {
    QuietStdout quiet;
    if (!g_state) state_create();
    if (!chk_find(name)) chk_create(size, name);
    chk_select(name);
}

void lua_calls_in_chunk(benchmark::State& state, const char* function) {
    use_chunk("bench_small", 128u << 10);
    bench_lua_calls(state, bench_find(api_functions_chunk(), function));
}

void BM_Lua_Peek(benchmark::State& state) { lua_calls_in_chunk(state, "peek"); }
void BM_Lua_Peek4(benchmark::State& state) { lua_calls_in_chunk(state, "peek4"); }
void BM_Lua_Poke(benchmark::State& state) { lua_calls_in_chunk(state, "poke"); }
void BM_Lua_Poke4(benchmark::State& state) { lua_calls_in_chunk(state, "poke4"); }
BENCHMARK(BM_Lua_Peek);
BENCHMARK(BM_Lua_Peek4);
BENCHMARK(BM_Lua_Poke);
BENCHMARK(BM_Lua_Poke4);

// A 64 MiB block of the C library for the reference figures.
struct FreeBlock {
    void operator()(uint8_t* p) const { std::free(p); }
};
std::unique_ptr<uint8_t, FreeBlock> reference_block() {
    auto* p = static_cast<uint8_t*>(std::malloc(kBig));
    std::memset(p, 1, kBig);  // every page mapped, as in a chunk
    return std::unique_ptr<uint8_t, FreeBlock>(p);
}

template <typename Body>
void over_64mib(benchmark::State& state, uint64_t bytes, Body body) {
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_64MiB_Memset(benchmark::State& state) {
    auto block = reference_block();
    over_64mib(state, kBig, [&] { std::memset(block.get(), 7, kBig); });
}
void BM_64MiB_ChunkFill(benchmark::State& state) {
    use_chunk("bench_big", kBig);
    over_64mib(state, kBig, [] { chk_fill(0, kBig, 7); });
}
void BM_64MiB_Memmove(benchmark::State& state) {
    auto block = reference_block();
    over_64mib(state, kBig / 2, [&] { std::memmove(block.get(), block.get() + kBig / 2, kBig / 2); });
}
void BM_64MiB_ChunkCopy(benchmark::State& state) {
    use_chunk("bench_big", kBig);
    over_64mib(state, kBig / 2, [] { chk_copy(0, kBig / 2, kBig / 2); });
}
void BM_64MiB_ChunkReplaceByte(benchmark::State& state) {
    use_chunk("bench_big", kBig);
    over_64mib(state, kBig, [] { chk_replace_byte(0, kBig, 7, 8); });
}
void BM_64MiB_ChunkSubstitute16(benchmark::State& state) {
    use_chunk("bench_big", kBig);
    uint8_t from[16], to[16];
    for (int i = 0; i < 16; ++i) {
        from[i] = static_cast<uint8_t>(i * 16);
        to[i] = static_cast<uint8_t>(i);
    }
    over_64mib(state, kBig, [&] { chk_substitute(0, kBig, from, to, 16); });
}
BENCHMARK(BM_64MiB_Memset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_64MiB_ChunkFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_64MiB_Memmove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_64MiB_ChunkCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_64MiB_ChunkReplaceByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_64MiB_ChunkSubstitute16)->Unit(benchmark::kMillisecond);

// 10,000 first-fit requests of 64 bytes: in a chunk that grows for each one
// (as engine resources ask), and in one already large enough.
void place_requests(benchmark::State& state, uint32_t initial_size) {
    constexpr int kRequests = 10000;
    if (!g_state) state_create();
    QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        chk_create(initial_size, "bench_requests");
        state.ResumeTiming();
        for (int i = 0; i < kRequests; ++i) chk_request_first_fit(64, "r_srf", nullptr, true);
        state.PauseTiming();
        chk_delete("bench_requests");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
void BM_Place10000Requests_Growing(benchmark::State& state) { place_requests(state, 1); }
void BM_Place10000Requests_Presized(benchmark::State& state) { place_requests(state, 64 * 10000); }
BENCHMARK(BM_Place10000Requests_Growing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Place10000Requests_Presized)->Unit(benchmark::kMillisecond);

// Chunks of one byte made one after another, each found by name as it is
// made; deleting them is not timed. The log line each creation writes is
// measured alone beside it.
void BM_CreateChunks(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    if (!g_state) state_create();
    QuietStdout quiet;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("chunk" + std::to_string(i));
    for (auto _ : state) {
        for (const std::string& name : names) chk_create(1, name);
        state.PauseTiming();
        for (const std::string& name : names) chk_delete(name);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
void BM_CreateChunks_LogLinesAlone(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    QuietStdout quiet;
    for (auto _ : state)
        for (int i = 0; i < count; ++i) log_info("Created new memory chunk 'chunk" + std::to_string(i) + "'.");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateChunks)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChunks_LogLinesAlone)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
