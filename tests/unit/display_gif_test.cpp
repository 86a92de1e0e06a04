// GIF recording and files: capturing and drawing recorded frames, and the
// files read back by the tests' own decoder and by stb_image and giflib.
#include <gif_lib.h>
#include <stb_image.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "display_support.h"
#include "gif_decoder.h"
#include "talvo/display/gif.h"
#include "talvo/gfx/palette.h"

namespace {

// The pictures an independent reader shows, one per frame, 0xRRGGBB pixels.
struct Shown {
    // Stays empty when the reader succeeded, so the tests compare it with "" before they look at
    // any frame.
    std::string error;
    int width = 0, height = 0;
    // Each picture is the whole canvas of width x height after that frame, not just the box that
    // changed.
    std::vector<std::vector<uint32_t>> frames;
};

// stb_image composes the frames itself and returns them back to back as RGBA, so this only splits
// that block and packs the colours.
Shown shown_by_stb(const std::string& bytes) {
    Shown shown;
    int* delays = nullptr;
    int frames = 0, channels = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &delays, &shown.width, &shown.height,
                                                &frames, &channels, 4);
    if (!pixels) {
        shown.error = stbi_failure_reason();
        return shown;
    }
    // The cast comes before the product so that it is computed in size_t and not in int.
    const size_t size = size_t(shown.width) * shown.height;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint32_t> picture(size);
        for (size_t i = 0; i < size; ++i) {
            // Frame f starts f * size pixels in, at four bytes a pixel: on a 4 x 4 picture, pixel
            // 2 of frame 1 is at byte (16 + 2) * 4 = 72.
            const stbi_uc* rgba = pixels + (size_t(f) * size + i) * 4;
            // Alpha is dropped, which leaves the 0xRRGGBB form that drawn() also produces.
            picture[i] = uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
        }
        shown.frames.push_back(std::move(picture));
    }
    // Pixels and delays are separate allocations handed over by stb_image, and both have to be
    // released here.
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return shown;
}

// giflib reads the images; they are laid over each other as a viewer does
// (left in place, the transparent index skipped).
Shown shown_by_giflib(const std::string& bytes) {
    // The position in the bytes lives outside the callback, because giflib takes a plain function
    // pointer and a lambda with captures would not convert to one.
    struct Reader {
        const std::string& bytes;
        size_t at = 0;
    } reader{bytes};
    const InputFunc read = [](GifFileType* gif, GifByteType* out, int n) {
        auto& r = *static_cast<Reader*>(gif->UserData);
        // The count is cut to what is left, so `at` never passes the end. A count shorter than
        // asked for tells giflib that the data has ended.
        const size_t take = std::min(static_cast<size_t>(n), r.bytes.size() - r.at);
        std::memcpy(out, r.bytes.data() + r.at, take);
        r.at += take;
        return static_cast<int>(take);
    };
    Shown shown;
    int error = 0;
    // The address of `reader` becomes the handle's UserData, so `reader` has to live until the
    // handle is closed.
    GifFileType* gif = DGifOpen(&reader, read, &error);
    if (!gif) {
        shown.error = GifErrorString(error);
        return shown;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The message is taken before the close, since DGifCloseFile frees the handle that holds
        // the error code.
        shown.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return shown;
    }
    shown.width = gif->SWidth;
    shown.height = gif->SHeight;
    // One canvas lives through all the images. A later image may cover only a small box, and the
    // pixels around it have to come from the frames before.
    std::vector<uint32_t> canvas(size_t(shown.width) * shown.height, 0);
    const ColorMapObject* map = gif->SColorMap;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control;
        // Without a control extension giflib reports the transparent colour as -1, which no raster
        // index equals, so such an image would be drawn in full.
        DGifSavedExtensionToGCB(gif, i, &control);
        const GifImageDesc& box = image.ImageDesc;
        for (int y = 0; y < box.Height; ++y)
            for (int x = 0; x < box.Width; ++x) {
                const int index = image.RasterBits[size_t(y) * box.Width + x];
                // A transparent index leaves the pixel of the earlier frames standing.
                if (index == control.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                // Box positions are turned into canvas positions. For a box at left 10, top 20 on
                // a canvas 40 wide, its pixel (1, 0) lands at 20 * 40 + 10 + 1 = 811.
                canvas[size_t(box.Top + y) * shown.width + box.Left + x] = uint32_t{c.Red} << 16 | c.Green << 8 | c.Blue;
            }
        // The copy is pushed after the whole image is laid down; the canvas itself goes on to the
        // next image.
        shown.frames.push_back(canvas);
    }
    DGifCloseFile(gif, &error);
    return shown;
}

// Where two pictures first differ, as text; empty when they are equal.
std::string first_difference(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& drawn, int width) {
    // The sizes are compared first because the loop below indexes both pictures with the same i.
    if (shown.size() != drawn.size()) return "size " + std::to_string(shown.size()) + " for " + std::to_string(drawn.size());
    // The index is turned back into a position: 85 on a picture 40 wide reads "pixel 5, 2". The
    // colours appear in decimal.
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != drawn[i])
            return "pixel " + std::to_string(i % width) + ", " + std::to_string(i / width) + ": " +
                   std::to_string(shown[i]) + " for " + std::to_string(drawn[i]);
    return "";
}

// Fixture for recordings made either by scripts through run() or directly through record(). Both
// use the one global recorder, and the files are read back from root(). Helpers that return a
// value can only use EXPECT, so a test goes on after they fail.
class GifTest : public DisplayTest {
protected:
    void TearDown() override {
        // A start with zero sizes leaves no recording, as RefusedRequests shows for newgif(0, 0,
        // 0), so frames do not carry over into the next test.
        gif_start(0, 0, 0, 0);
        DisplayTest::TearDown();
    }

    std::string read(const std::string& name) {
        // Binary mode keeps line-end translation away from the GIF data. A file that can't be
        // opened gives an empty string, which then shows up as a decoding or comparison failure.
        std::ifstream in(root() + name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    GifFile written(const std::string& name) {
        GifFile gif = decode_gif(read(name));
        EXPECT_TRUE(gif.valid) << gif.error;
        return gif;
    }

    // A canvas scaled back down, checked to repeat each pixel scale x scale times.
    static std::vector<uint8_t> unscaled(const GifFile& gif, const std::vector<uint8_t>& canvas, int scale) {
        // The canvas has to be a whole number of scale x scale blocks each way, or the divisions
        // below would spill into the next row.
        const int w = gif.width / scale, h = gif.height / scale;
        std::vector<uint8_t> out(static_cast<size_t>(w) * h);
        for (int y = 0; y < gif.height; ++y)
            for (int x = 0; x < gif.width; ++x) {
                const uint8_t v = canvas[static_cast<size_t>(y) * gif.width + x];
                uint8_t& o = out[static_cast<size_t>(y / scale) * w + x / scale];
                // Rows run downwards and columns to the right, so the top left pixel of a block is
                // met first and sets the value the others are compared with. At scale 3, (3, 0)
                // sets it and (4, 0) to (5, 2) are checked.
                if (x % scale == 0 && y % scale == 0)
                    o = v;
                else
                    EXPECT_EQ(v, o) << "pixel " << x << ", " << y;
            }
        return out;
    }

    // Frames drawn straight into the bytes of a w x h target and recorded.
    static void record(int w, int h, int frames, const std::function<void(int, uint8_t*)>& draw) {
        // Tests call this in a loop with differing sizes, so the surface of the round before has
        // to go first. A failed ASSERT below leaves only this helper, not the calling test.
        srf_delete("rec");
        int32_t address = -1;
        ASSERT_TRUE(srf_create(w, h, "rec", address));
        srf_set_target("rec");
        // The ring is as long as the number of captures, so no frame is pushed out.
        ASSERT_TRUE(gif_start(w, h, frames, 0.03));
        for (int k = 0; k < frames; ++k) {
            // The target is not cleared between frames: whatever draw leaves alone stays as it
            // was, which is how a test makes small changes or none.
            draw(k, g_state->target->bytes());
            gif_capture(0, 0);
        }
    }

    // The recorded frames as pictures of the palette's colours, scaled.
    static std::vector<std::vector<uint32_t>> drawn(int scale) {
        // Reads the live recorder and the current palette, so it has to run before either of them
        // changes.
        const GifRecorder& r = gif_recorder();
        const Palette& palette = pal_get();
        std::vector<std::vector<uint32_t>> pictures;
        for (uint32_t k = 0; k < gif_get_length(); ++k) {
            const uint8_t* frame = gif_frame(k);
            // One entry for each scaled pixel: a 97 x 61 frame at scale 2 gives 194 * 122 = 23668.
            std::vector<uint32_t> picture(size_t(r.width) * r.height * scale * scale);
            for (int y = 0; y < r.height * scale; ++y)
                for (int x = 0; x < r.width * scale; ++x)
                    picture[size_t(y) * r.width * scale + x] =
                        palette.entries[frame[(y / scale) * r.width + x / scale] % palette.count] & 0xFFFFFFu;
            pictures.push_back(std::move(picture));
        }
        return pictures;
    }

    // Writes the recording and checks that both readers show every frame as drawn.
    void expect_readers_show_the_frames(const std::string& name, int scale) {
        // gif_write is given the name without the extension, and the file is read back with it.
        // The recording survives the write, so the expected pictures can still be built from it
        // afterwards.
        gif_write(name, scale);
        const std::string bytes = read(name + ".gif");
        const std::vector<std::vector<uint32_t>> expected = drawn(scale);
        const std::pair<const char*, Shown> readers[] = {{"stb_image", shown_by_stb(bytes)},
                                                         {"giflib", shown_by_giflib(bytes)}};
        for (const auto& [reader, shown] : readers) {
            // These two are ASSERTs because the loop below indexes the reader's frames by the
            // expected count.
            ASSERT_EQ(shown.error, "") << reader << " on " << name;
            ASSERT_EQ(shown.frames.size(), expected.size()) << reader << " on " << name;
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_EQ(first_difference(shown.frames[k], expected[k], shown.width), "")
                    << reader << " on " << name << ", frame " << k;
        }
    }

    // The current target's bytes.
    static std::vector<uint8_t> target_bytes() {
        // Rows lie one after another at one byte a pixel, so width * height bytes cover the whole
        // target.
        const Surface* t = g_state->target;
        return {t->bytes(), t->bytes() + size_t{t->width} * t->height};
    }
};

TEST_F(GifTest, PaletteSizeDecidesTheColourTable) {
    struct Case {
        int colours;
        int bits;  // N
    };
    // N is the smallest width whose table has room for the colours and one spare entry: 16 colours
    // need 17 entries and so 5 bits, 34 need 35 and so 6. It stops at 8, where 255 colours just
    // leave a spare entry and 256 leave none.
    const Case cases[] = {{1, 1}, {2, 2}, {16, 5}, {34, 6}, {255, 8}, {256, 8}};
    for (const Case& c : cases) {
        run("local t = {} for i = 1, " + std::to_string(c.colours) +
            " do t[i] = i * 0x010203 end palette(t) newsrf(4, 4, 's') target('s') cls(0) newgif(4, 4, 3, 0) gifframe() "
            "endgif('t')");
        const GifFile gif = written("t.gif");
        EXPECT_TRUE(log().has("  . palette bit depth: " + std::to_string(c.bits)));
        // The high bit announces a global table, the next three give the colour resolution, and
        // the low three hold N - 1. For 34 colours that is 0xF0 + 5 = 0xF5.
        EXPECT_EQ(gif.packed, 0xF0 + c.bits - 1) << c.colours;
        const size_t size = size_t{1} << c.bits;
        ASSERT_EQ(gif.colours.size(), size);
        for (size_t i = 0; i < size; ++i) {
            // Entries past the palette are filled with their own index as red and blue: with 34
            // colours, entry 34 is 0x220022.
            const uint32_t expected = i < static_cast<size_t>(c.colours) ? pal_get().entries[i] & 0xFFFFFFu
                                                                         : static_cast<uint32_t>(i << 16 | i);
            EXPECT_EQ(gif.colours[i], expected) << c.colours << " colours, entry " << i;
        }
        ASSERT_EQ(gif.images.size(), 1u);
        // The last table entry serves as the transparent index.
        EXPECT_EQ(gif.images[0].transparent, size - 1);
        // GIF allows no minimum code size below 2, so one colour with its 1-bit table still uses
        // 2.
        EXPECT_EQ(gif.images[0].min_code_size, std::max(c.bits, 2));
        // Without this the line for 255 colours would satisfy the check for 256, as both have a
        // depth of 8.
        log().clear();
    }
}

TEST_F(GifTest, DelayAndLooping) {
    // The application extension: eleven bytes of name, then a sub-block of three bytes whose count
    // of 0 means looping for ever, then the terminator.
    const std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                       '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
    run("newsrf(4, 4, 's') target('s') newgif(4, 4) gifframe() endgif('three')");
    GifFile gif = written("three.gif");
    EXPECT_EQ(gif.loop, loop);
    const std::string bytes = read("three.gif");
    // 13 bytes of header and screen descriptor, 64 table entries for the default palette and 19
    // bytes of loop put the control extension at 224.
    const size_t control = 13 + 3 * 64 + loop.size();
    // Flags 0x05 mean "leave in place" with a transparent index. The delay is 3 hundredths of a
    // second, low byte first, and 0x3F is entry 63, the last of the table. The length is passed
    // because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(control, 8), std::string("\x21\xF9\x04\x05\x03\x00\x3F\x00", 8));

    run("newgif(4, 4, 10, 0.1) gifframe() endgif('ten')");
    gif = written("ten.gif");
    // The script gives seconds and the file holds hundredths: 0.1 becomes 10.
    EXPECT_EQ(gif.images[0].delay, 10);
    run("newgif(4, 4, 10, 0) gifframe() endgif('once')");
    gif = written("once.gif");
    // A delay of 0 also drops the loop block.
    EXPECT_TRUE(gif.loop.empty());
    EXPECT_EQ(gif.images[0].delay, 0);
    // Recording with no frame: the header, table and loop only.
    run("newgif(4, 4) endgif('empty')");
    gif = written("empty.gif");
    EXPECT_TRUE(gif.images.empty());
    EXPECT_EQ(gif.loop, loop);
}

TEST_F(GifTest, FramesDecodeToWhatWasRecorded) {
    for (int scale : {1, 2, 3}) {
        run(R"lua(
            newsrf(40, 30, 's') target('s')
            newgif(40, 30, 10)
            for f = 0, 3 do
              for y = 0, 29 do for x = 0, 39 do pset(x, y, (x + y * 2 + f * 5) % 50) end end
              gifframe()
            end
            gifframe()                  -- the same again
            pset(10, 20, 7) gifframe()  -- one pixel changed
        )lua");
        std::vector<std::vector<uint8_t>> expected;
        for (uint32_t i = 0; i < 6; ++i) {
            const uint8_t* frame = gif_frame(i);
            std::vector<uint8_t> v(frame, frame + 40 * 30);
            // Frames keep the raw bytes of the target while the file holds palette indexes, so the
            // expectation is reduced by the palette's count.
            for (uint8_t& b : v) b = static_cast<uint8_t>(b % pal_get().count);
            expected.push_back(v);
        }
        const std::string path = "f" + std::to_string(scale);
        run("endgif('" + path + "', " + std::to_string(scale) + ")");
        const GifFile gif = written(path + ".gif");
        EXPECT_EQ(gif.width, 40 * scale);
        EXPECT_EQ(gif.height, 30 * scale);
        ASSERT_EQ(gif.images.size(), 6u);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(unscaled(gif, gif.images[i].canvas, scale), expected[i]) << i;
        // Boxes: the whole first frame, then the changed pixels only.
        const auto box = [&gif](size_t i) {
            const GifImage& g = gif.images[i];
            return std::vector<int>({g.left, g.top, g.w, g.h});
        };
        EXPECT_EQ(box(0), std::vector<int>({0, 0, 40 * scale, 30 * scale}));
        // An unchanged frame still gets an image, the size of one recorded pixel at the corner, so
        // the frame count stays as recorded.
        EXPECT_EQ(box(4), std::vector<int>({0, 0, scale, scale}));
        for (uint8_t v : gif.images[4].indices) EXPECT_EQ(v, gif.images[4].transparent);
        // Pixel (10, 20) held (10 + 40 + 15) % 50 = 15 before it became 7. At scale 3 its box is
        // 30, 60, 3, 3.
        EXPECT_EQ(box(5), std::vector<int>({10 * scale, 20 * scale, scale, scale}));
    }
}

TEST_F(GifTest, ARingThatWrappedIsWrittenFromItsOldestFrame) {
    // Each frame changes one small box; the ring holds fewer frames than were
    // captured, and frames of a few pixels keep no boxes of their own.
    struct Case {
        int w, h, ring, captures;
    };
    // In turn: a ring that wrapped more than twice, one that is exactly full, one that holds a
    // single frame, and two with tiny frames.
    const Case cases[] = {{40, 30, 5, 13}, {40, 30, 4, 4}, {40, 30, 1, 3}, {3, 2, 4, 11}, {1, 1, 3, 7}};
    for (const Case& c : cases) {
        // The seed comes from the case, so each run draws the same boxes and a failure can be
        // repeated.
        std::mt19937 rng(static_cast<unsigned>(c.w * 100 + c.captures));
        srf_delete("rec");
        int32_t address = -1;
        ASSERT_TRUE(srf_create(c.w, c.h, "rec", address));
        srf_set_target("rec");
        ASSERT_TRUE(gif_start(c.w, c.h, c.ring, 0.03));
        for (int k = 0; k < c.captures; ++k) {
            uint8_t* bytes = g_state->target->bytes();
            const int x = int(rng() % c.w), y = int(rng() % c.h);
            // The size is taken from the room left after x and y, at least 1, so the box stays
            // inside the frame.
            const int bw = 1 + int(rng() % (c.w - x)), bh = 1 + int(rng() % (c.h - y));
            for (int j = y; j < y + bh; ++j)
                for (int i = x; i < x + bw; ++i) bytes[j * c.w + i] = static_cast<uint8_t>(rng() % 34);
            gif_capture(0, 0);
        }
        const std::string name = "ring" + std::to_string(c.w) + "_" + std::to_string(c.ring);
        expect_readers_show_the_frames(name, 1);
        // Each box is the smallest one around the bytes that changed.
        const GifFile gif = written(name + ".gif");
        ASSERT_EQ(gif.images.size(), gif_get_length()) << name;
        // Starts at 1 because the oldest frame kept has no earlier one in the ring to be compared
        // with.
        for (uint32_t k = 1; k < gif_get_length(); ++k) {
            const uint8_t *now = gif_frame(k), *before = gif_frame(k - 1);
            // The bounds start inside out, so the first differing pixel sets all four, and x1
            // still at -1 means nothing changed. A random value can equal the one it replaces, so
            // the changed area may be smaller than the box drawn.
            int x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if (now[y * c.w + x] != before[y * c.w + x]) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            // Both ends are inclusive, hence the + 1: changes at (3, 4) and (7, 5) give the box 3,
            // 4, 5, 2.
            const std::vector<int> expected = x1 < 0 ? std::vector<int>{0, 0, 1, 1} : std::vector<int>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
            const GifImage& g = gif.images[k];
            EXPECT_EQ(std::vector<int>({g.left, g.top, g.w, g.h}), expected) << name << ", frame " << k;
        }
    }
}

TEST_F(GifTest, LongDataResetsTheDictionaryAndFillsSubBlocks) {
    // Noise needs many codes: the dictionary fills and starts again.
    run(R"lua(
        palette({0, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                 0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF})
        newsrf(200, 150, 's') target('s')
        newgif(200, 150, 2)
        srand(7)
        for y = 0, 149 do for x = 0, 199 do pset(x, y, irnd(16)) end end
        gifframe()
        for y = 40, 99 do for x = 10, 179 do pset(x, y, irnd(16)) end end
        gifframe()
        endgif('noise')
    )lua");
    const GifFile gif = written("noise.gif");
    ASSERT_EQ(gif.images.size(), 2u);
    // No modulo is applied here, so the recorded values themselves have to be valid indexes into
    // the 16 colours.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(gif.images[i].canvas, std::vector<uint8_t>(gif_frame(i), gif_frame(i) + 200 * 150)) << i;
    const std::vector<int>& blocks = gif.images[0].block_sizes;
    // 30000 random pixels of 16 values carry 4 bits each, about 15000 bytes, which is well over 40
    // blocks of 255.
    ASSERT_GT(blocks.size(), 40u);
    // The last block is left out because it holds whatever remains.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i], 255);
}

TEST_F(GifTest, FullPaletteKeepsColour255) {
    run(R"lua(
        local t = {} for i = 1, 256 do t[i] = i end palette(t)
        newsrf(4, 1, 's') target('s')
        newgif(4, 1)
        pset(0, 0, 255) pset(1, 0, 3) gifframe()    -- 255 in the first frame
        pset(2, 0, 9) gifframe()                    -- no 255 among the changes
        pset(1, 0, 255) gifframe()                  -- a pixel changed to 255
        endgif('full')
    )lua");
    const GifFile gif = written("full.gif");
    ASSERT_EQ(gif.images.size(), 3u);
    EXPECT_EQ(gif.images[0].canvas, std::vector<uint8_t>({255, 3, 0, 0}));
    EXPECT_EQ(gif.images[1].canvas, std::vector<uint8_t>({255, 3, 9, 0}));
    EXPECT_EQ(gif.images[2].canvas, std::vector<uint8_t>({255, 255, 9, 0}));
    // With 256 colours, 255 is both a real colour and the index that would mean transparent. Where
    // a frame has to show 255 the transparency flag is off (0x04); the middle frame writes no 255
    // and keeps it on (0x05).
    EXPECT_EQ(gif.images[0].packed, 0x04);
    EXPECT_EQ(gif.images[1].packed, 0x05);
    EXPECT_EQ(gif.images[2].packed, 0x04);
}

// A palette of distinct colours.
void set_palette(int colours) {
    std::vector<uint32_t> list(static_cast<size_t>(colours));
    // Red equals the index, so no two entries match and a mixed-up index shows as a wrong colour:
    // entry 3 is 0x03FC15. The count must not exceed 256, or 255 - i would go negative.
    for (int i = 0; i < colours; ++i) list[size_t(i)] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 7 % 256);
    pal_set_color_list(list);
}

TEST_F(GifTest, IndependentReadersShowNoisyRecordings) {
    // Noise over any byte (so the palette's modulo applies), then noise in
    // boxes of every size, an unchanged frame, and a change back: the frames
    // of every code size, the dictionary filling again and again.
    struct Case {
        int colours;
        int w, h, scale;
    };
    const Case cases[] = {{1, 320, 180, 1},  {2, 320, 180, 1},  {3, 320, 180, 1},   {4, 320, 180, 1},
                          {16, 320, 180, 1}, {34, 320, 180, 1}, {64, 320, 180, 1},  {128, 320, 180, 1},
                          {255, 320, 180, 1}, {256, 320, 180, 1}, {16, 97, 61, 2},  {256, 45, 33, 3}};
    for (const Case& c : cases) {
        set_palette(c.colours);
        std::mt19937 rng(static_cast<unsigned>(c.colours));
        record(c.w, c.h, 6, [&](int k, uint8_t* bytes) {
            const int x0 = int(rng() % c.w), y0 = int(rng() % c.h);
            // The far corner is inclusive and at most w - 1, h - 1, so a box can be a single pixel
            // or reach the edge.
            const int x1 = x0 + int(rng() % (c.w - x0)), y1 = y0 + int(rng() % (c.h - y0));
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if (k == 0 || (k < 4 && x >= x0 && x <= x1 && y >= y0 && y <= y1) || (k == 5 && x == y))
                        bytes[y * c.w + x] = static_cast<uint8_t>(rng());
        });
        // The scale is part of the name because 16 and 256 colours occur twice with different
        // scales.
        const std::string name = "noise" + std::to_string(c.colours) + "x" + std::to_string(c.scale);
        expect_readers_show_the_frames(name, c.scale);
        // A whole first frame of noise fills the dictionary: a clear of 12
        // bits (with one colour it is a single run).
        const GifFile gif = written(name + ".gif");
        ASSERT_EQ(gif.images.size(), 6u);
        // The widths at which the decoder read each clear code. With one colour the first frame is
        // a run of 57600 equal pixels, about 339 codes, far too few to fill a dictionary of 4096.
        const std::vector<int>& clears = gif.images[0].clear_bits;
        if (c.colours > 1) EXPECT_NE(std::find(clears.begin(), clears.end(), 12), clears.end()) << name;
        log().clear();
    }
}

TEST_F(GifTest, LastCodeOnEveryWidthBoundary) {
    // A run of m(m + 1) / 2 equal values is m codes, each one value longer.
    // With m = 2^s - S - 1 the decoder's entry for the last of them fills
    // the width s, so it reads the closing clear code with s + 1 bits.
    struct Palette {
        // Inside this test the name hides the library's Palette.
        int colours;
        int min_bits;  // R
    };
    for (const Palette& p : {Palette{2, 2}, {4, 3}, {8, 4}, {16, 5}, {32, 6}, {64, 7}, {256, 8}}) {
        set_palette(p.colours);
        // Stops at 11 because the closing clear takes s + 1 bits and GIF codes are at most 12
        // wide.
        for (int s = p.min_bits + 1; s <= 11; ++s) {
            // m is odd, so h is exact and w * h is m(m + 1) / 2. For two colours and s = 3, m = 8
            // - 4 - 1 = 3 and the frame is 3 x 2: runs of 1, 2 and 3 values, and the last code's
            // entry is 7, the highest of 3 bits.
            const int m = (1 << s) - (1 << p.min_bits) - 1, w = m, h = (m + 1) / 2;
            record(w, h, 1, [&](int, uint8_t* bytes) { std::memset(bytes, p.colours - 1, size_t(w) * h); });
            const std::string name = "run" + std::to_string(p.colours) + "_" + std::to_string(s);
            expect_readers_show_the_frames(name, 1);
            const GifFile gif = written(name + ".gif");
            ASSERT_EQ(gif.images.size(), 1u);
            // The opening clear has the starting width and the closing one s + 1. That clear
            // resets the width, so the second clear that follows it is back at the starting width.
            EXPECT_EQ(gif.images[0].clear_bits, std::vector<int>({p.min_bits + 1, s + 1, p.min_bits + 1})) << name;
            log().clear();
        }
    }
}

TEST_F(GifTest, ClosingClearCodeBytes) {
    // Two colours: R = 2, clear code 4, end code 5, codes of 3 bits.
    struct Case {
        std::vector<uint8_t> frame;
        std::string data;  // minimum code size, sub-blocks and terminator
    };
    // Codes are packed from the low bit up. The first case reads 4, 0, 1, 4, 4, 5 at 3 bits each,
    // 18 bits in 3 bytes. The second reads 4, 0, 1, 6, then 4 in 4 bits, then 4 and 5 in 3 bits
    // again. The explicit length keeps the zero terminator in the string.
    const Case cases[] = {
        // Codes 0 and 1: the closing clear keeps the width of 3.
        {{0, 1}, std::string("\x02\x03\x44\xC8\x02\x00", 6)},
        // Codes 0, 1 and 6: the decoder's entry for 6 is code 7, which fills
        // 3 bits, so the closing clear has 4.
        {{0, 1, 0, 1}, std::string("\x02\x03\x44\x4C\x2C\x00", 6)},
    };
    set_palette(2);
    for (const Case& c : cases) {
        const int w = static_cast<int>(c.frame.size());
        record(w, 1, 1, [&](int, uint8_t* bytes) { std::memcpy(bytes, c.frame.data(), c.frame.size()); });
        gif_write("clear", 1);
        const std::string bytes = read("clear.gif");
        // Header and 4 colours, the loop, the control extension and the image descriptor.
        const size_t data = 13 + 3 * 4 + 19 + 8 + 10;
        // The extra byte is the trailer that ends a GIF. Checking the total first shows that
        // nothing else follows the image data.
        ASSERT_EQ(bytes.size(), data + c.data.size() + 1);
        EXPECT_EQ(bytes.substr(data, c.data.size()), c.data) << w;
    }
}

TEST_F(GifTest, WrappedRingWritesTheNewestFramesOldestFirst) {
    run(R"lua(
        newsrf(2, 2, 's') target('s')
        newgif(2, 2, 10)
        for i = 1, 12 do cls(i) gifframe() end
        n = giflen()
    )lua");
    EXPECT_EQ(values("n"), "10");
    // Twelve captures into ten places push out cls(1) and cls(2), so frame 0 is the one filled
    // with 3.
    EXPECT_EQ(gif_frame(0)[0], 3);
    EXPECT_EQ(gif_frame(9)[0], 12);
    EXPECT_EQ(gif_frame(10)[0], 3);           // numbers go round the ring
    // A plain unsigned modulo would not do: 4294967295 % 10 is 5, the frame holding 8, while -1
    // has to give the last frame.
    EXPECT_EQ(gif_frame(0xFFFFFFFFu)[0], 12);  // -1, as an unsigned number
    run("endgif('ring')");
    const GifFile gif = written("ring.gif");
    ASSERT_EQ(gif.images.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(gif.images[i].canvas[0], i + 3) << i;
    // Writing keeps the recording: the same file again, and capturing goes on.
    const std::string first = read("ring.gif");
    // A name that already ends in .gif gets no second extension. The write happens before cls(20),
    // so the file must match the first one byte for byte.
    run("endgif('ring.gif') cls(20) gifframe() n = giflen()");
    EXPECT_EQ(read("ring.gif"), first);
    EXPECT_EQ(values("n"), "10");
    EXPECT_EQ(gif_frame(9)[0], 20);
}

TEST_F(GifTest, CaptureCopiesTheTargetRectangle) {
    run(R"lua(
        newsrf(320, 180, 's') target('s')
        for x = 0, 319 do for y = 0, 179 do pset(x, y, x % 200 + 1) end end
        camera(5, 5) clip(0, 0, 10, 10)
        newgif(64, 64, 3)
        gifframe(-8, 0) gifframe(300, 170) gifframe()
    )lua");
    const uint8_t* a = gif_frame(0);
    // Captured from x = -8, frame column x shows target column x - 8. The first eight columns lie
    // outside the target and are 0.
    for (int x = 0; x < 64; ++x) EXPECT_EQ(a[x], x < 8 ? 0 : x - 8 + 1) << x;
    // Frame pixel (63, 63) is target pixel (55, 63), whose value is 55 + 1.
    EXPECT_EQ(a[63 * 64 + 63], 56);
    const uint8_t* b = gif_frame(1);
    // From (300, 170) only 20 columns and 10 rows of the target remain. Row 9 is the last one
    // inside, and its first value is 300 % 200 + 1 = 101.
    for (int x = 0; x < 64; ++x) EXPECT_EQ(b[9 * 64 + x], x < 20 ? 300 + x - 200 + 1 : 0) << x;
    EXPECT_EQ(b[10 * 64], 0);
    EXPECT_EQ(gif_frame(2)[63], 64);  // camera and clip do not apply
}

TEST_F(GifTest, StreamDrawsFramesIntoTheTarget) {
    struct Case {
        const char* draw;  // on a 128 x 128 target cleared to 0, after the frame was recorded
        std::vector<int> probes;  // x, y, expected value ...
    };
    // Frame pixel (x, y) holds x + 2y + 1 (mod 256) on a 64 x 64 frame.
    const auto f = [](int x, int y) { return (x + 2 * y + 1) % 256; };
    // The arguments are frame, target position, target size, source position and source size.
    // Parts of the source outside the frame draw nothing. With 64 pixels squeezed into 20 at -10,
    // target pixel 0 is the tenth in and reads 10 * 64 / 20 = 32, and pixel 9 reads 19 * 64 / 20 =
    // 60, rounded down.
    const Case cases[] = {
        {"gifstream(0, 0, 0)", {0, 0, f(0, 0), 63, 63, f(63, 63), 64, 0, 0}},
        {"clip(10, 0, 118, 128) gifstream(0, 0, 0)", {9, 5, 0, 10, 5, f(10, 5)}},
        {"camera(4, 2) gifstream(0, 10, 10)", {6, 8, f(0, 0), 5, 8, 0}},
        {"gifstream(0, 0, 0, 128, 128)", {0, 0, f(0, 0), 1, 1, f(0, 0), 127, 127, f(63, 63), 2, 4, f(1, 2)}},
        {"gifstream(0, 0, 0, 32, 32, 32, 32, 32, 32)", {0, 0, f(32, 32), 31, 31, f(63, 63), 32, 0, 0}},
        {"gifstream(0, 0, 0, 32, 32, -16, 0, 32, 32)", {0, 0, 0, 15, 0, 0, 16, 0, f(0, 0), 31, 31, f(15, 31)}},
        {"gifstream(0, 0, 0, 64, 64, 32, 32, 64, 64)", {0, 0, f(32, 32), 31, 31, f(63, 63), 32, 32, 0}},
        {"gifstream(0, -10, -10, 20, 20)", {0, 0, f(32, 32), 9, 9, f(60, 60), 10, 0, 0}},
        {"gifstream(0, 0, 0, 0, 10)", {0, 0, 0}},
        {"gifstream(0, 0, 0, 10, 10, 64, 0, 5, 5)", {0, 0, 0}},
        {"gifstream(0, -200, 0)", {0, 0, 0}},
    };
    run(R"lua(
        newsrf(64, 64, 'rec') target('rec')
        for y = 0, 63 do for x = 0, 63 do pset(x, y, (x + 2 * y + 1) % 256) end end
        newgif(64, 64, 2) gifframe()
        newsrf(128, 128, 'out') target('out')
    )lua");
    for (const Case& c : cases) {
        // Camera and clip outlast a run, so they are reset for each case along with the pixels.
        run("camera(0, 0) clip() cls(0) " + std::string(c.draw));
        const std::vector<uint8_t> t = target_bytes();
        for (size_t i = 0; i + 2 < c.probes.size(); i += 3)
            EXPECT_EQ(t[static_cast<size_t>(c.probes[i + 1]) * 128 + c.probes[i]], c.probes[i + 2])
                << c.draw << " at " << c.probes[i] << ", " << c.probes[i + 1];
    }
}

TEST_F(GifTest, RefusedRequests) {
    struct Case {
        const char* code;
        const char* warning;
    };
    // A refused newgif also ends the recording before it, as the second case shows. The scale
    // limit is on the scaled size: 64 * 1024 = 65536 no longer fits GIF's 16-bit width. NaN and
    // negative infinity count as not above 0.
    const Case cases[] = {
        {"endgif('x')", " !! No gif to end, no gif buffer was allocated."},
        {"newgif(8, 8) newgif(0, 0, 0) n = giflen() endgif('x')", " !! No gif to end, no gif buffer was allocated."},
        {"newgif(64, 1) endgif('x', 0)", " !! Couldn't make gif, gif scale cannot be 0."},
        {"newgif(64, 1) endgif('x', 1024)", " !! Couldn't make gif, scaled size is too big."},
        {"newgif(64, 1) endgif('x', -1)", " !! Couldn't make gif, scaled size is too big."},
        {"newgif(64, 1) gifframe() endgif('no/such/folder/x')", " !! Failed to create gif file."},
        {"ok = newgif(65536, 65536, 2)",
         " !! Could not allocate memory for 2 frames of size 65536 x 65536. Maybe try with a lower max frame count."},
        {"ok = newgif(1, 1, 2 ^ 32) gifframe()",
         " !! Could not allocate memory for 4294967296 frames of size 1 x 1. Maybe try with a lower max frame count."},
        {"ok = newgif(8, 8, 0)", " !! Could not start gif recording: width, height and max frame count must be above 0."},
        {"ok = newgif(-8, 8)", " !! Could not start gif recording: width, height and max frame count must be above 0."},
        {"ok = newgif(0 / 0, 0 / 0, 0 / 0)",
         " !! Could not start gif recording: width, height and max frame count must be above 0."},
        {"ok = newgif(-1 / 0, -1 / 0, -1 / 0)",
         " !! Could not start gif recording: width, height and max frame count must be above 0."},
    };
    for (const Case& c : cases) {
        log().clear();
        // `ok` is reset to nil so that cases which never assign it can be told from those where
        // newgif returned false.
        run("newsrf(8, 8, 's') target('s') ok = nil " + std::string(c.code));
        EXPECT_TRUE(log().has(c.warning)) << c.code << "\n" << log().text();
        EXPECT_FALSE(std::filesystem::exists(root() + "x.gif")) << c.code;
        if (values("ok") != "nil") EXPECT_EQ(values("ok"), "false") << c.code;
    }
    // Off, every use is harmless.
    run("gifframe() gifstream(0, 0, 0) gifstream(3, 0, 0, 8, 8, 0, 0, 8, 8) n = giflen()");
    EXPECT_EQ(values("n"), "0");
    // 1023 times 64 pixels still fits.
    run("newgif(64, 1) gifframe() endgif('wide', 1023)");
    // 64 * 1023 = 65472, still within 16 bits.
    EXPECT_EQ(written("wide.gif").width, 64 * 1023);
}

TEST_F(GifTest, AFailedWriteKeepsTheOldFile) {
    run("newsrf(8, 8, 's') target('s') newgif(8, 8) gifframe() endgif('keep')");
    const std::string old = read("keep.gif");
    // A folder in the file's place: refused before anything is written.
    std::filesystem::create_directory(root() + "blocked.gif");
    // With something inside, the folder can't be removed the way an empty one could.
    std::filesystem::create_directory(root() + "blocked.gif/inside");
    // Drops the messages of the successful write, so the checks below see only those of the
    // blocked one.
    log().clear();
    run("endgif('blocked')");
    EXPECT_NE(log().text().find(" !! Failed to create gif file."), std::string::npos) << log().text();
    EXPECT_EQ(log().text().find("Done writing gif file"), std::string::npos);
    EXPECT_EQ(read("keep.gif"), old);
    // rfind with position 0 looks at the start of the name only, so this checks that no file whose
    // name begins with .talvo- is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(root()))
        EXPECT_EQ(entry.path().filename().string().rfind(".talvo-", 0), std::string::npos) << entry.path();
}

}  // namespace
