#pragma once
// GIF recording: a ring of frames of palette indices captured from the
// current target when the script asks, drawn back into the target, and
// written as an animated GIF89a file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The smallest rectangle of bytes in which a frame differs from the frame
// captured before it; the pixel (0, 0) when none does.
struct GifBox {
    int64_t left = 0, top = 0, width = 0, height = 0;
};

struct GifRecorder {
    struct FreeRing {
        void operator()(void* ring) const;
    };
    std::unique_ptr<uint8_t[], FreeRing> ring;  // max_frames slots of frame_size bytes; null when off
    // The box of each slot's frame, found as it is captured, while its bytes
    // are at hand; null when frames are too small for it to pay.
    std::unique_ptr<GifBox[], FreeRing> boxes;
    int32_t width = 0;
    int32_t height = 0;
    int64_t frame_size = 0;  // width x height
    uint32_t max_frames = 1;
    uint32_t captured = 0;  // since the last start; the next capture goes to slot captured mod max_frames
    int32_t delay = 3;      // hundredths of a second
};

const GifRecorder& gif_recorder();

// Starts recording (emptying the ring) or, with w + h + max frames = 0, stops.
bool gif_start(int32_t w, int32_t h, int64_t max_frames, double seconds);
// Copies the w x h rectangle at (x, y) of the current target into the next slot.
void gif_capture(int32_t x, int32_t y);
// Frames held: min(captured, max frames), 0 when off.
uint32_t gif_get_length();
// The slot of frame i, oldest first (any i is taken modulo the ring).
const uint8_t* gif_frame(uint32_t i);
// The box of frame i against frame i - 1, for 0 < i < gif_get_length().
GifBox gif_frame_box(uint32_t i);
// A frame drawn unchanged into the current target, with its camera and clip.
void gif_draw_frame(uint32_t i, int32_t x, int32_t y);
void gif_draw_frame_scaled(uint32_t i, int32_t x, int32_t y, int32_t w, int32_t h);
void gif_draw_frame_part(uint32_t i, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                         int32_t sh);

// Writes the held frames as a GIF file, every pixel scale x scale times.
void gif_write(const std::string& path, uint32_t scale);

// Receives an encoded file in pieces, in order.
using GifSink = std::function<void(const uint8_t* bytes, size_t size)>;
// The held frames encoded as gif_write writes them, for a recording that is
// on and a scale gif_write accepts. False, with nothing sent, when the LZW
// dictionary cannot be allocated.
bool gif_encode(uint32_t scale, const GifSink& sink);
