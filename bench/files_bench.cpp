// File benchmarks, each beside its physical reference: the compressed format
// against zlib alone, the safe writer against plain writes of the same bytes
// (with and without flushing to disk, and with a rename), asynchronous writes
// against plain sequential ones, and the frame cost of polling pending writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "talvo/files/async_write.h"
#include "talvo/files/file.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 16u << 20;

// Save-game-like data: words with numbers, compressible but not trivially.
const std::string& sample() {
    static const std::string data = [] {
        std::mt19937 random(7);
        const char* words[] = {"player", "health", "x", "y", "inventory", "sword", "level", "score", "=", ",", "\n"};
        std::string out;
        out.reserve(kSize);
        while (out.size() < kSize) {
            out += words[random() % 11];
            out += std::to_string(random() % 1000);
        }
        out.resize(kSize);
        return out;
    }();
    return data;
}

// A scratch folder, which also becomes the engine's process folder.
const std::string& scratch() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "talvo-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_init(pattern + "/talvo");
        return pattern + "/";
    }();
    return folder;
}

// Report lines of the engine's log go to the null device while timing.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

void BM_CompressedWrite16MiB(benchmark::State& state) {
    const std::string path = scratch() + "c.bin";
    for (auto _ : state) benchmark::DoNotOptimize(file_write_compressed_status(path, sample()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CompressedWrite16MiB)->Unit(benchmark::kMillisecond);

void BM_ZlibCompressLevel1Alone16MiB(benchmark::State& state) {
    std::string out(compressBound(kSize), '\0');
    for (auto _ : state) {
        uLongf n = out.size();
        compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(sample().data()), kSize, 1);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_ZlibCompressLevel1Alone16MiB)->Unit(benchmark::kMillisecond);

void BM_CompressedRead16MiB(benchmark::State& state) {
    const std::string path = scratch() + "r.bin";
    file_write_compressed_status(path, sample());
    for (auto _ : state) {
        const std::string data = file_read_compressed_disk(path);
        if (data.size() != kSize) state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CompressedRead16MiB)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressAlone16MiB(benchmark::State& state) {
    std::string stream(compressBound(kSize), '\0');
    uLongf n = stream.size();
    compress2(reinterpret_cast<Bytef*>(stream.data()), &n, reinterpret_cast<const Bytef*>(sample().data()), kSize, 1);
    std::string out(kSize, '\0');
    for (auto _ : state) {
        uLongf m = kSize;
        uncompress(reinterpret_cast<Bytef*>(out.data()), &m, reinterpret_cast<const Bytef*>(stream.data()), n);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_ZlibUncompressAlone16MiB)->Unit(benchmark::kMillisecond);

void BM_Memcpy16MiB(benchmark::State& state) {
    std::string out(kSize, '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), sample().data(), kSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Memcpy16MiB)->Unit(benchmark::kMillisecond);

// One save replacing the last: the safe writer, against the same bytes
// written in place without and with a flush to disk, and written to a new
// file, flushed and renamed over the old one. Arguments: the save's size.
enum class Plain { kInPlace, kFlushed, kFlushedAndRenamed };

void plain_save(const std::string& path, std::string_view data, Plain how) {
    const std::string target = how == Plain::kFlushedAndRenamed ? path + ".new" : path;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    if (how != Plain::kInPlace && ::fsync(fd) != 0) std::abort();
    ::close(fd);
    if (how == Plain::kFlushedAndRenamed && ::rename(target.c_str(), path.c_str()) != 0) std::abort();
}

std::string_view save_of(benchmark::State& state) {
    return std::string_view(sample()).substr(0, static_cast<size_t>(state.range(0)));
}

void BM_SafeSave(benchmark::State& state) {
    const std::string path = scratch() + "safe.sav";
    for (auto _ : state)
        if (file_write_atomic(path, save_of(state)) != 0) state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

void BM_PlainSaveInPlace(benchmark::State& state) {
    for (auto _ : state) plain_save(scratch() + "plain.sav", save_of(state), Plain::kInPlace);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

void BM_PlainSaveFlushed(benchmark::State& state) {
    for (auto _ : state) plain_save(scratch() + "flushed.sav", save_of(state), Plain::kFlushed);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

void BM_PlainSaveFlushedAndRenamed(benchmark::State& state) {
    for (auto _ : state) plain_save(scratch() + "renamed.sav", save_of(state), Plain::kFlushedAndRenamed);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

#define SAVE_SIZES Arg(1024)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_SafeSave)->SAVE_SIZES;
BENCHMARK(BM_PlainSaveInPlace)->SAVE_SIZES;
BENCHMARK(BM_PlainSaveFlushed)->SAVE_SIZES;
BENCHMARK(BM_PlainSaveFlushedAndRenamed)->SAVE_SIZES;
#undef SAVE_SIZES

constexpr int kSmallWrites = 10000;
const std::string kSmallSave(200, 's');

std::string small_path(int i) { return scratch() + "s" + std::to_string(i) + ".sav"; }

// 10,000 small saves queued at once, then waited for (files per second).
void BM_AsyncSmallWrites10k(benchmark::State& state) {
    QuietStdout quiet;
    for (auto _ : state) {
        for (int i = 0; i < kSmallWrites; ++i) file_queue_write(small_path(i), kSmallSave, false, nullptr);
        file_flush_writes();
    }
    state.SetItemsProcessed(state.iterations() * kSmallWrites);
}
BENCHMARK(BM_AsyncSmallWrites10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same saves written one after another with the same atomic writer.
void BM_SequentialSmallWrites10k(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < kSmallWrites; ++i) benchmark::DoNotOptimize(file_write_text_status(small_path(i), kSmallSave));
    state.SetItemsProcessed(state.iterations() * kSmallWrites);
}
BENCHMARK(BM_SequentialSmallWrites10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: plain fopen/fwrite/fclose in place, with no durability.
void BM_PlainFwriteSmallWrites10k(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < kSmallWrites; ++i) {
            std::FILE* f = std::fopen(small_path(i).c_str(), "wb");
            std::fwrite(kSmallSave.data(), 1, kSmallSave.size(), f);
            std::fclose(f);
        }
    state.SetItemsProcessed(state.iterations() * kSmallWrites);
}
BENCHMARK(BM_PlainFwriteSmallWrites10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's poll of 100 pending writes (frame rate set, under a second
// left: up to 1 ms per running write): just queued (0), or all ended (1),
// when the poll only collects and reports them.
void BM_PollWith100Pending(benchmark::State& state) {
    QuietStdout quiet;
    const bool ended = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i) file_queue_write(small_path(i), kSmallSave, false, nullptr);
        if (ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.ResumeTiming();
        file_poll_writes(0.010);
        state.PauseTiming();
        file_flush_writes();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PollWith100Pending)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

}  // namespace
