// Surface data strings, PNG images as surfaces and screenshots.
#include <lodepng.h>
#include <zlib.h>

#include <random>

#include "gfx_support.h"
#include "talvo/gfx/palette.h"

namespace {

std::string temp(const std::string& file) { return ::testing::TempDir() + file; }

// Colours are 0xRRGGBB in row order, w * h of them; 0x05F005 is stored as the bytes 05, F0, 05.
// The ASSERT leaves just this helper, so a calling test runs on after a failed save.
void save_rgb_png(const std::string& path, unsigned w, unsigned h, const std::vector<uint32_t>& rgb) {
    std::vector<unsigned char> raw;
    for (uint32_t c : rgb) raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    ASSERT_EQ(lodepng::encode(path, raw, w, h, LCT_RGB, 8), 0u);
}

// A screenshot read back as palette indices, with its palette.
struct Shot {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> indices;
    std::vector<uint32_t> palette;  // 0xAARRGGBB
};

// Checks with EXPECT because ASSERT macros need a void function. After a failed load the caller
// gets a Shot that may be empty, so tests assert its size before they index into it.
Shot load_shot(const std::string& path) {
    std::vector<unsigned char> file;
    Shot shot;
    EXPECT_EQ(lodepng::load_file(file, path), 0u) << path;
    lodepng::State state;
    state.info_raw.colortype = LCT_PALETTE;
    state.info_raw.bitdepth = 8;
    // With conversion off, lodepng hands back the samples as the file stores them, so the tests
    // compare real indices instead of colours. One byte per pixel then depends on a stored depth
    // of 8, which is checked below.
    state.decoder.color_convert = 0;
    EXPECT_EQ(lodepng::decode(shot.indices, shot.width, shot.height, state, file), 0u);
    EXPECT_EQ(state.info_png.color.colortype, LCT_PALETTE);
    EXPECT_EQ(state.info_png.color.bitdepth, 8u);
    for (size_t i = 0; i < state.info_png.color.palettesize; ++i) {
        const unsigned char* p = state.info_png.color.palette + 4 * i;
        // lodepng keeps palette entries as four bytes in the order R, G, B, A. The bytes 12 34 56
        // FF become 0xFF123456, the form that pal_get_colors() is compared with.
        shot.palette.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    return shot;
}

}  // namespace

using SurfaceIoTest = GfxTest;

// One digit per pixel, marked by "h", is used while the bytes are below 16. A single larger byte
// moves the whole string to two digits per pixel, so the 1 is then written as 01.
TEST_F(SurfaceIoTest, ExportChoosesTheDigitForm) {
    Surface* t = make_target(2, 2);
    const uint8_t low[] = {1, 2, 3, 4};
    std::copy(low, low + 4, t->bytes());
    EXPECT_EQ(str("expsrf()"), "h2:1234");
    t->bytes()[3] = 255;
    EXPECT_EQ(str("expsrf()"), "2:010203FF");
    run("target()");
    // With no named target, the target is the 1 x 1 pixel surface at address 0 of the engine
    // chunk, so writing the chunk's first byte changes what is exported.
    chk_find("_talvo_")->data[0] = 0xAB;
    EXPECT_EQ(str("expsrf()"), "1:AB");
}

// The fixed seed makes the 40 sizes and contents the same on every run. Odd trials stay below 16
// to get the one-digit form, even ones use the full byte range, and a height of 0 is among the
// possible sizes.
TEST_F(SurfaceIoTest, DataStringsRoundTripByteForByte) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        const uint32_t w = 1 + rng() % 23, h = rng() % 17;
        const int limit = trial % 2 ? 16 : 256;
        Surface* s = make_target(w, h, "src");
        for (uint32_t i = 0; i < w * h; ++i) s->bytes()[i] = static_cast<uint8_t>(rng() % limit);
        const std::string text = srf_export_target();
        // A surface without pixels has no byte above 15, so it takes the "h" form in even trials
        // too. For the rest, even trials count on at least one byte of 16 or more, which the fixed
        // seed keeps repeatable.
        EXPECT_EQ(text[0] == 'h', trial % 2 == 1 || w * h == 0);
        int32_t address = -1;
        ASSERT_TRUE(srf_load_string(text, "copy", address));
        const Surface* copy = srf_find("copy");
        ASSERT_EQ(copy->width, w);
        ASSERT_EQ(copy->height, h);
        ASSERT_EQ(bytes_of(copy), bytes_of(srf_find("src")));
        srf_delete("copy");
        srf_delete("src");
    }
    // newsrf(expsrf()) copies the target under the next free number.
    make_target(3, 1, "orig");
    EXPECT_EQ(str("newsrf(expsrf())"), "1");
    EXPECT_EQ(bytes_of(srf_find("1")), bytes_of(srf_find("orig")));
}

// The height is the digit count divided by the digits in one row, rounded down: "h2:abcde" has 5
// digits at 2 to a row, giving 2 rows and leaving the last digit out of the surface. Blanks or a
// plus sign before the width, and letters after it, are accepted.
TEST_F(SurfaceIoTest, ReadingDataStrings) {
    struct Case {
        const char* text;
        uint32_t width, height;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"h3:012345", 3, 2, {0, 1, 2, 3, 4, 5}},
        {"3:000102030405", 3, 2, {0, 1, 2, 3, 4, 5}},
        {"3:0a0B0c", 3, 1, {10, 11, 12}},
        {"hFa:", 0, 0, {}},  // a width that is not decimal has no digit
        {"h3:", 3, 0, {}},
        {"h \t4:0123", 4, 1, {0, 1, 2, 3}},
        {"+2:0102", 2, 1, {1, 2}},
        {"2x:0102", 2, 1, {1, 2}},
        {"h2:abcde", 2, 2, {10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        int32_t address = -1;
        const bool made = srf_load_string(c.text, "s", address);
        // Width 0 marks a string that must be refused. Height 0 does not: "h3:" has a valid width
        // and makes a surface 3 wide without rows.
        if (c.width == 0) {
            EXPECT_FALSE(made) << c.text;
            continue;
        }
        ASSERT_TRUE(made) << c.text;
        const Surface* s = srf_find("s");
        EXPECT_EQ(s->width, c.width) << c.text;
        EXPECT_EQ(s->height, c.height) << c.text;
        EXPECT_EQ(bytes_of(s), c.bytes) << c.text;
        srf_delete("s");
    }
}

// Five two-digit values at width 3 fill one row. The surface ends after address 12, yet the values
// 3 and 4 are still written, to addresses 13 and 14.
TEST_F(SurfaceIoTest, DigitsBeyondThePixelsGoOnIntoTheChunk) {
    chk_request(20, 1, "room", true);
    int32_t address = 10;
    ASSERT_TRUE(srf_load_string("3:0001020304", "s", address));
    EXPECT_EQ(srf_find("s")->height, 1u);
    const uint8_t* data = chk_find("_talvo_")->data;
    EXPECT_EQ(data[10 + 3], 3);
    EXPECT_EQ(data[10 + 4], 4);
}

TEST_F(SurfaceIoTest, MisformattedDataStrings) {
    // The refused strings lack a colon, lack a width, or give one that is zero, negative or too
    // large. 2147483648 is one more than a signed 32-bit integer holds, and 99999999999 does not
    // fit 32 bits at all.
    const char* texts[] = {"abc", "x:12", ":12", "h:12", "0:12", "h0:12", "-2:1234", "h 2147483648:0",
                           "99999999999:00", "h-:1"};
    for (const char* text : texts) {
        EXPECT_EQ(str(std::string("newsrf('") + text + "', 'bad')"), "") << text;
        EXPECT_EQ(srf_find("bad"), nullptr) << text;
    }
    EXPECT_TRUE(logged("ERR Couldn't make surface 'bad': data string is misformatted."));
    // Not ending in ".png" and without a colon: a data string, not a path.
    EXPECT_EQ(str("newsrf('image.pn')"), "");
    // An unnamed surface is reported under the number it would have taken. That is still 1, since
    // the failures above registered nothing.
    EXPECT_TRUE(logged("ERR Couldn't make surface '1': data string is misformatted."));
}

TEST_F(SurfaceIoTest, PngImagesTakeTheNearestColour) {
    // White stands at entries 1, 3 and 4 so that a near miss such as 0xFEFEFE shows that the
    // lowest of equal entries is taken.
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x100000, 0xFFFFFF, 0xFFFFFF, 0x300000, 0x00FF00};
    pal_set_colors(colours, 7);
    const std::string path = temp("nearest.png");
    // Exact entries, a tie between entries 2 and 5 (the lower wins), near misses.
    save_rgb_png(path, 4, 2, {0x000000, 0x00FF00, 0x300000, 0x200000, 0x101010, 0x05F005, 0xFEFEFE, 0x2F0000});
    EXPECT_EQ(str("newsrf('" + path + "', 'img')"), "img");
    // 0x200000 is 0x10 away from both 0x100000 and 0x300000, so entry 2 wins over 5. 0x101010 also
    // gives 2, because it differs from that entry in two channels but from black in three.
    EXPECT_EQ(bytes_of(srf_find("img")), (std::vector<uint8_t>{0, 6, 5, 2, 2, 6, 1, 5}));
    EXPECT_TRUE(logged("  . Correctly loaded '" + path + "' into 'img' surface."));
    EXPECT_EQ(srf_find("img")->width, 4u);
}

TEST_F(SurfaceIoTest, PngPathsWithoutExtensionAndBrokenFiles) {
    const std::string base = temp("plain");
    save_rgb_png(base + ".png", 1, 1, {0xFFFFFF});
    int32_t address = -1;
    // The path is passed without its extension while the file on disk is plain.png, so the load
    // succeeds only if ".png" is added.
    EXPECT_TRUE(srf_load_png(base, "p", address));
    // No palette is set in this test, so white is looked up in the one left by gfx_init, where its
    // match is entry 33.
    EXPECT_EQ(srf_find("p")->bytes()[0], 33);

    const std::string broken = temp("broken.png");
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    // The text must be at least 33 bytes long, and it has 38. lodepng reports shorter data as too
    // small for a header (error 27) before it looks at the signature, whose mismatch is error 28.
    std::fputs("this is not an image at all, only text", f);
    std::fclose(f);
    EXPECT_EQ(str("newsrf('" + broken + "')"), "");
    EXPECT_TRUE(logged("ERR Can't load " + broken + ": " + lodepng_error_text(28)));
}

TEST_F(SurfaceIoTest, PngTooLargeForASurfaceIsRefusedBeforeDecoding) {
    // A 1 x 1 PNG whose header claims 65536 x 65536 pixels.
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, std::vector<unsigned char>{0, 0, 0}, 1, 1, LCT_RGB, 8), 0u);
    const unsigned char size[] = {0, 1, 0, 0, 0, 1, 0, 0};
    // Width and height are big-endian 32-bit values at offsets 16 and 20 of a PNG, so 0, 1, 0, 0
    // reads as 65536. Their product is 2^32, which would wrap to 0 in 32-bit arithmetic.
    std::copy(size, size + 8, png.begin() + 16);
    // The header checksum covers the 4-byte chunk type and 13 data bytes, 17 bytes from offset 12,
    // and is stored big-endian at offset 29. Without this update the file would be rejected for
    // its checksum and the size would not be what is tested.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    const std::string path = temp("huge.png");
    ASSERT_EQ(lodepng::save_file(png, path), 0u);
    int32_t address = -1;
    EXPECT_FALSE(srf_load_png(path, "huge", address));
    // The message is the one for a surface that cannot be created, not a decoder error, so the
    // refusal comes from the claimed size.
    EXPECT_TRUE(logged("ERR Could not create surface 'huge': memory req failed."));
}

TEST_F(SurfaceIoTest, HeadlessScreenshotIsTheTargetThroughThePalette) {
    Surface* t = make_target(5, 3);
    for (uint8_t i = 0; i < 15; ++i) t->bytes()[i] = static_cast<uint8_t>(i * 17);
    const std::string path = temp("shot_plain");
    run("srfshot('" + path + "')");
    EXPECT_TRUE(logged("  . Saved srfshot at " + path + ".png"));
    const Shot shot = load_shot(path + ".png");
    EXPECT_EQ(shot.width, 5u);
    EXPECT_EQ(shot.height, 3u);
    EXPECT_EQ(shot.palette, pal_get_colors());
    // Bytes past the active colours wrap around: with 34 colours, 51 becomes 17 and 238 becomes 0.
    // The expected indices therefore alternate between 0 and 17.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(shot.indices[i], (i * 17) % 34) << i;
}

// One number after the path is a scale factor; two are the width and height of the image. Both
// stretch by picking source pixels, without mixing neighbours.
TEST_F(SurfaceIoTest, ScaledAndSizedScreenshotsStretch) {
    Surface* t = make_target(3, 2);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    std::copy(bytes, bytes + 6, t->bytes());
    const std::string doubled = temp("shot_x2.png");
    run("srfshot('" + doubled + "', 2)");
    Shot shot = load_shot(doubled);
    ASSERT_EQ(shot.width, 6u);
    ASSERT_EQ(shot.height, 4u);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 6; ++x) EXPECT_EQ(shot.indices[y * 6 + x], bytes[(y / 2) * 3 + x / 2]);

    const std::string sized = temp("shot_sized.png");
    run("srfshot('" + sized + "', 7, 5)");
    shot = load_shot(sized);
    ASSERT_EQ(shot.width, 7u);
    ASSERT_EQ(shot.height, 5u);
    // The source position is rounded down: the seven columns read source columns 0, 0, 0, 1, 1, 2,
    // 2 and the five rows read rows 0, 0, 0, 1, 1.
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 7; ++x) EXPECT_EQ(shot.indices[y * 7 + x], bytes[(y * 2 / 5) * 3 + x * 3 / 7]);

    // Only the active colours: a 2-colour palette gives a 2-entry PNG palette.
    run("palette({0x123456, 0xABCDEF})");
    run("srfshot('" + sized + "', 3, 2)");
    shot = load_shot(sized);
    EXPECT_EQ(shot.palette, (std::vector<uint32_t>{0xFF123456, 0xFFABCDEF}));
    // The target still holds 1 to 6; with two active colours these wrap to 1, 0, 1, 0, 1, 0.
    EXPECT_EQ(shot.indices, (std::vector<unsigned char>{1, 0, 1, 0, 1, 0}));
}

TEST_F(SurfaceIoTest, ScreenshotRefusals) {
    make_target(4, 4);
    const std::string path = temp("refused.png");
    // A file left by an earlier run would make the final check, that no refused call wrote
    // anything, fail.
    std::remove(path.c_str());
    run("srfshot('" + path + "', 0, 5) srfshot('" + path + "', 5, -1)");
    EXPECT_TRUE(logged(" !! srfshot() failed: dimensions should be above 0."));
    const size_t lines = log_lines().size();
    // A scale of zero, a negative one and NaN, which is what 0/0 gives in Lua, are dropped
    // silently, unlike bad dimensions, which log a warning.
    run("srfshot('" + path + "', 0) srfshot('" + path + "', -2) srfshot('" + path + "', 0/0)");
    EXPECT_EQ(log_lines().size(), lines);  // nothing logged
    run("srfshot('" + path + "', 100000, 100000)");
    EXPECT_TRUE(logged(" !! srfshot() failed: could not allocate destination memory."));
    run("srfshot('" + path + "', 1e300)");
    EXPECT_EQ(log_lines().back(), " !! srfshot() failed: could not allocate destination memory.");
    // A target without pixels has nothing to render.
    run("newsrf(3, 0, 'flat') target('flat') srfshot('" + path + "', 10, 10)");
    EXPECT_TRUE(logged(" !! srfshot() failed: dimensions not big enough for render."));
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(SurfaceIoTest, ScreenshotThatCannotBeWrittenIsAWarning) {
    make_target(2, 2);
    const std::string path = temp("no_such_folder/shot.png");
    run("srfshot('" + path + "')");
    // The reason in the message is the system's error text for a path whose folder does not exist.
    EXPECT_TRUE(logged(" !! Couldn't save srfshot at " + path + ": No such file or directory"));
    EXPECT_FALSE(logged("  . Saved srfshot at " + path));
}

// The layout is computed from the arguments alone, so this is a plain TEST without the graphics
// fixture.
TEST(ShotLayout, ScreenModes) {
    struct Case {
        int32_t mode;
        double sx, sy;
        int64_t W, H, w, h;
        ShotLayout expected;
    };
    // Mode 2 uses the largest whole factor that fits: 1000 / 320 and 600 / 180 both give 3, hence
    // 960 x 540, and a factor of 0 gives an empty picture. Mode 3 uses the exact factor 3.125, so
    // the height is 562.5, cut to 562. The offset is taken before that cut: (600 - 562.5) / 2 =
    // 18.75 gives 18, where 562 would have given 19.
    const Case cases[] = {
        {2, 1, 1, 1000, 600, 320, 180, {960, 540, 20, 30}},
        {2, 1, 1, 300, 600, 320, 180, {0, 0, 150, 300}},
        {2, 1, 1, 639, 361, 320, 180, {320, 180, 159, 90}},
        {3, 1, 1, 1000, 600, 320, 180, {1000, 562, 0, 18}},
        {3, 1, 1, 100, 100, 320, 180, {100, 56, 0, 21}},
        {4, 2.5, 2, 1000, 600, 320, 180, {800, 360, 100, 120}},
        {5, 4, 4, 1000, 600, 320, 180, {1280, 720, -140, -60}},
        {5, 0.5, 0.5, 7, 7, 3, 3, {1, 1, 2, 2}},
        {1, 9, 9, 1000, 600, 320, 180, {1000, 600, 0, 0}},
        {7, 9, 9, 10, 6, 3, 2, {10, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        // Modes 4 and 5 multiply by the given factors, and a result larger than the area gets
        // negative offsets: (1000 - 1280) / 2 = -140. Modes 1 and 7 fill the area and ignore the
        // factors of 9.
        const ShotLayout l = srf_shot_layout(c.mode, c.sx, c.sy, c.W, c.H, c.w, c.h);
        EXPECT_EQ(l.dw, c.expected.dw) << c.mode << " " << c.W;
        EXPECT_EQ(l.dh, c.expected.dh) << c.mode << " " << c.W;
        EXPECT_EQ(l.ox, c.expected.ox) << c.mode << " " << c.W;
        EXPECT_EQ(l.oy, c.expected.oy) << c.mode << " " << c.W;
    }
}
