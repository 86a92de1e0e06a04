// Loading a packed project against plain zlib inflate of the same stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "talvo/files/project.h"

namespace {

// 64 files of 256 KiB: text-like bytes that compress about as game scripts and data do.
const std::string& packed_file() {
    // Built on the first call and shared from then on, so both benchmarks read the same bytes and
    // the packing stays outside their timed loops.
    static const std::string bytes = [] {
        std::vector<PackedEntry> entries;
        uint32_t x = 12345;
        for (int f = 0; f < 64; ++f) {
            std::string data(256 * 1024, ' ');
            for (char& c : data) {
                x = x * 1103515245u + 12345u;
                // The low bits of this generator repeat after short periods, so the index comes
                // from bit 16 up. The 14 leaves out the literal's terminator, and the space,
                // listed twice, comes up about twice as often.
                c = "abcdefgh  ()=\n"[(x >> 16) % 14];
            }
            entries.push_back({"file" + std::to_string(f) + ".lua", std::move(data)});
        }
        std::string out, error;
        prj_write({"Bench", "talvo", "file0.lua"}, entries, "bench", &out, &error);
        return out;
    }();
    return bytes;
}

void BM_PackedProjectLoad(benchmark::State& state) {
    const std::string& bytes = packed_file();
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(prj_load_bytes(bytes, "data.tvo", &error));
    }
    // Counts the 16 MiB of file data, not the packed size, as the zlib benchmark does, so the two
    // rates compare directly.
    state.SetBytesProcessed(state.iterations() * 64 * 256 * 1024);
    prj_unload();
}
BENCHMARK(BM_PackedProjectLoad)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateSameStream(benchmark::State& state) {
    // A copy, because the unscrambling works in place and the packed bytes are shared.
    std::string bytes = packed_file();
    prj_unscramble(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), nullptr);
    const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
    // Big-endian length: bytes 0, 0, 1, 2 give 258.
    const uLongf declared = uLongf(in[0]) << 24 | uLongf(in[1]) << 16 | uLongf(in[2]) << 8 | in[3];
    std::string out(declared, '\0');
    for (auto _ : state) {
        // uncompress takes the capacity here and overwrites it with the size produced, so it is
        // set again each time.
        uLongf length = declared;
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length, in + 4, bytes.size() - 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 64 * 256 * 1024);
}
BENCHMARK(BM_ZlibInflateSameStream)->Unit(benchmark::kMillisecond);

}  // namespace
