// GIF files of 240 recorded frames of 320 x 180, in frame pixels per second:
// a pattern moving over the whole frame, noise (every pixel changing, the LZW
// dictionary filling again and again), and a still scene with a small sprite
// moving (small changed boxes). Beside giflib's encoder given the same boxes,
// values and palette (alone, and with the frames' rows compared as a writer
// must to find its boxes), and memcpy of the frames' bytes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "gfx_setup.h"
#include "talvo/display/gif.h"

namespace {

constexpr int kW = 320, kH = 180, kFrames = 240;
constexpr int64_t kFramePixels = int64_t{kW} * kH * kFrames;

enum Scene { kPattern, kNoise, kSmallBoxes };

// Records the frames of a scene with the default 34-colour palette.
void record(int scene) {
    Surface* target = bench_target("gif_bench", kW, kH);
    gif_start(kW, kH, kFrames, 0.03);
    std::mt19937 rng(11);
    uint8_t* bytes = target->bytes();
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t& b = bytes[y * kW + x];
                if (scene == kPattern)
                    b = static_cast<uint8_t>(((x + 2 * f) / 6 + (y + f) / 5) % 34);
                else if (scene == kNoise)
                    b = static_cast<uint8_t>(rng() % 34);
                else
                    b = static_cast<uint8_t>((x / 20 + y / 15) % 34);
            }
        if (scene == kSmallBoxes) {
            const int sx = 40 + (f * 3) % 240, sy = 60 + (f * 2) % 100;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) bytes[(sy + y) * kW + sx + x] = static_cast<uint8_t>(x ^ y ? 7 : 12);
        }
        gif_capture(0, 0);
    }
}

// On tmpfs where there is one: the file's sync then costs nothing.
std::string output_path() {
    const std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : TALVO_BENCH_DIR;
    std::filesystem::create_directories(folder);
    return folder + "/talvo-gif-bench-" + std::to_string(::getpid()) + ".gif";
}

void BM_GifEncode(benchmark::State& state) {
    record(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        gif_encode(1, [&out](const uint8_t* bytes, size_t size) { out.insert(out.end(), bytes, bytes + size); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFramePixels);
    state.counters["bytes_per_frame"] = static_cast<double>(out.size()) / kFrames;
}

// The whole of endgif: the file as well.
void BM_GifWriteFile(benchmark::State& state) {
    record(static_cast<int>(state.range(0)));
    const std::string path = output_path();
    for (auto _ : state) gif_write(path, 1);
    state.SetItemsProcessed(state.iterations() * kFramePixels);
    state.counters["bytes_per_frame"] = static_cast<double>(std::filesystem::file_size(path)) / kFrames;
    std::filesystem::remove(path);
}

// What giflib is given: the boxes, values and control blocks of our file.
struct GiflibInput {
    std::vector<GifColorType> colours;
    struct Frame {
        GifImageDesc box;
        std::vector<GifByteType> control;
        std::vector<GifPixelType> values;
    };
    std::vector<Frame> frames;
};

GiflibInput giflib_input(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    GiflibInput input;
    if (!gif) return input;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return input;
    }
    input.colours.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + gif->SColorMap->ColorCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GiflibInput::Frame frame{image.ImageDesc, {}, {}};
        for (int e = 0; e < image.ExtensionBlockCount; ++e)
            if (image.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE)
                frame.control.assign(image.ExtensionBlocks[e].Bytes,
                                     image.ExtensionBlocks[e].Bytes + image.ExtensionBlocks[e].ByteCount);
        frame.values.assign(image.RasterBits, image.RasterBits + size_t(image.ImageDesc.Width) * image.ImageDesc.Height);
        input.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return input;
}

void BM_GifWrite_GiflibEncoder(benchmark::State& state) {
    record(static_cast<int>(state.range(0)));
    const std::string path = output_path();
    gif_write(path, 1);
    const auto size = std::filesystem::file_size(path);
    GiflibInput input = giflib_input(path);
    std::filesystem::remove(path);
    if (input.frames.size() != kFrames) {
        state.SkipWithError("giflib could not read the frames back");
        return;
    }
    std::vector<uint8_t> out;
    out.reserve(size * 2);
    const OutputFunc write = [](GifFileType* gif, const GifByteType* bytes, int n) {
        auto& o = *static_cast<std::vector<uint8_t>*>(gif->UserData);
        o.insert(o.end(), bytes, bytes + n);
        return n;
    };
    const bool compare = state.range(1) == 1;
    for (auto _ : state) {
        out.clear();
        int error = 0;
        GifFileType* gif = EGifOpen(&out, write, &error);
        EGifSetGifVersion(gif, true);
        ColorMapObject* map = GifMakeMapObject(static_cast<int>(input.colours.size()), input.colours.data());
        EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
        GifFreeMapObject(map);
        static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType kLoop[] = {0x01, 0x00, 0x00};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof kNetscape, kNetscape);
        EGifPutExtensionBlock(gif, sizeof kLoop, kLoop);
        EGifPutExtensionTrailer(gif);
        for (size_t k = 0; k < input.frames.size(); ++k) {
            GiflibInput::Frame& frame = input.frames[k];
            // The least a writer on giflib reads to find its box: each row
            // against the previous frame's.
            if (compare && k > 0) {
                const uint8_t* a = gif_frame(static_cast<uint32_t>(k));
                const uint8_t* b = gif_frame(static_cast<uint32_t>(k - 1));
                int changed = 0;
                for (int y = 0; y < kH; ++y) changed += std::memcmp(a + y * kW, b + y * kW, kW) != 0;
                benchmark::DoNotOptimize(changed);
            }
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(frame.control.size()), frame.control.data());
            const GifImageDesc& box = frame.box;
            EGifPutImageDesc(gif, box.Left, box.Top, box.Width, box.Height, false, nullptr);
            // Values are below the table size, so giflib's masking leaves them as they are.
            for (int y = 0; y < box.Height; ++y) EGifPutLine(gif, frame.values.data() + size_t(y) * box.Width, box.Width);
        }
        EGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFramePixels);
    state.counters["bytes_per_frame"] = static_cast<double>(out.size()) / kFrames;
}

void BM_GifWrite_MemcpyOfTheFrames(benchmark::State& state) {
    record(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(size_t{kW} * kH);
    for (auto _ : state)
        for (uint32_t i = 0; i < kFrames; ++i) {
            std::memcpy(out.data(), gif_frame(i), out.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kFramePixels);
}

// gifframe() on the still scene with a small sprite moving: the copy into
// the ring and the box of changes, found while the frame's bytes are at hand
// (the encoder above then reads only the boxes). Beside the memcpy above.
void BM_GifCapture(benchmark::State& state) {
    record(kSmallBoxes);
    uint8_t* bytes = bench_target("gif_bench", kW, kH)->bytes();
    int f = 0;
    for (auto _ : state) {
        const int sx = 40 + (f * 3) % 240, sy = 60 + (f * 2) % 100;
        ++f;
        for (int y = 0; y < 16; ++y) std::memset(bytes + (sy + y) * kW + sx, f & 15, 16);
        gif_capture(0, 0);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// First argument, the scene: 0 the moving pattern, 1 noise, 2 small changed
// boxes. giflib's second argument: 1 when it also compares the rows of each
// frame with the previous frame's. Run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving for medians of alternating runs.
BENCHMARK(BM_GifEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifWriteFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifWrite_GiflibEncoder)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifWrite_MemcpyOfTheFrames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifCapture)->Unit(benchmark::kMicrosecond);

}  // namespace
