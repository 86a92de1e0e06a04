// The package formats: the Windows icon resource, the ".icns" icon and its
// run-length coding, the property list, and flagging an archive's executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "pe_support.h"
#include "talvo/tools/package.h"
#include "zip_support.h"

using ::testing::HasSubstr;

namespace {

ExportIcon icon_of(uint32_t w, uint32_t h, auto pixel) {
    ExportIcon icon;
    icon.width = w;
    icon.height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) icon.rgba.push_back(pixel(x, y, c));
    return icon;
}

uint32_t be32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

TEST(IconResource, SizesOfRowsAndWhole) {
    struct Case {
        uint32_t w, h;
        size_t size;
    };
    // 9 wide: colour rows of 28 bytes (27 + 1), mask rows of 4.
    const Case cases[] = {{32, 32, 3240}, {9, 2, 40 + (28 + 4) * 2}, {1, 1, 48}, {33, 1, 40 + 100 + 8}};
    for (const Case& c : cases) {
        const std::string r = exp_icon_resource(icon_of(c.w, c.h, [](auto, auto, int) { return 0; }));
        EXPECT_EQ(r.size(), c.size) << c.w;
        EXPECT_EQ(pe_test::get32(r, 0), 40u);
        EXPECT_EQ(pe_test::get32(r, 4), c.w);
        EXPECT_EQ(pe_test::get32(r, 8), 2 * c.h);
        EXPECT_EQ(r[12], 1);
        EXPECT_EQ(r[14], 24);
        EXPECT_EQ(r.substr(16, 24), std::string(24, '\0'));
    }
}

TEST(IconResource, ColoursBottomRowFirstAndMaskFromAlpha) {
    // 9 x 2: the top row red with alpha 127 ... the bottom row blue with alpha 128.
    const ExportIcon icon = icon_of(9, 2, [](uint32_t x, uint32_t y, int c) -> uint8_t {
        if (c == 3) return y == 0 ? 127 : (x == 8 ? 0 : 128);
        return y == 0 ? (c == 0 ? 200 : 0) : (c == 2 ? 100 : static_cast<uint8_t>(x));
    });
    const std::string r = exp_icon_resource(icon);
    // First colour row = the image's bottom row, bytes blue, green, red.
    EXPECT_EQ(static_cast<uint8_t>(r[40]), 100);
    EXPECT_EQ(static_cast<uint8_t>(r[41]), 0);
    EXPECT_EQ(static_cast<uint8_t>(r[40 + 3 * 5 + 1]), 5);
    // Second colour row = the top row.
    EXPECT_EQ(static_cast<uint8_t>(r[40 + 28 + 2]), 200);
    // Mask rows: bottom row opaque but its ninth pixel; top row all transparent
    // (alpha 127), the bits past the ninth pixel clear.
    const size_t mask = 40 + 28 * 2;
    EXPECT_EQ(static_cast<uint8_t>(r[mask]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(r[mask + 1]), 0x80);
    EXPECT_EQ(static_cast<uint8_t>(r[mask + 4]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(r[mask + 5]), 0x80);
}

TEST(Icns, SampleOffsets) {
    // 128: every pixel once; 256: even rows and columns; 64: every pixel doubled.
    EXPECT_EQ(exp_icon_sample_offset(0, 128, 128), 0u);
    EXPECT_EQ(exp_icon_sample_offset(129, 128, 128), (128u + 1) * 4);
    EXPECT_EQ(exp_icon_sample_offset(129, 256, 256), (2u * 256 + 2) * 4);
    EXPECT_EQ(exp_icon_sample_offset(128 * 3 + 3, 64, 64), (1u * 64 + 1) * 4);
    EXPECT_EQ(exp_icon_sample_offset(16383, 2, 2), 3u * 4);
    EXPECT_EQ(exp_icon_sample_offset(16383, 1, 1), 0u);
}

std::string rle(const ExportIcon& icon) {
    std::string out;
    exp_icns_rle(out, 0, icon);
    return out;
}

// Decodes one channel's packets; the sample count must come out at 16384.
std::string unrle(const std::string& coded) {
    std::string out;
    for (size_t i = 0; i < coded.size();) {
        const uint8_t header = static_cast<uint8_t>(coded[i++]);
        if (header >= 128) {
            out.append(header - 128 + 3, coded[i++]);
        } else {
            out += coded.substr(i, header + 1u);
            i += header + 1u;
        }
    }
    return out;
}

TEST(Icns, RunLengthCoding) {
    // One colour: 128 runs of 128, 256 bytes.
    const std::string flat = rle(icon_of(1, 1, [](auto, auto, int) { return 7; }));
    ASSERT_EQ(flat.size(), 256u);
    for (size_t i = 0; i < 256; i += 2) {
        EXPECT_EQ(static_cast<uint8_t>(flat[i]), 253);
        EXPECT_EQ(flat[i + 1], 7);
    }

    // No three equal in a row: full literal packets, each followed by the
    // packet coded at the next position (a literal of one or two here).
    const ExportIcon ramp = icon_of(128, 128, [](uint32_t x, uint32_t y, int) { return static_cast<uint8_t>(x + y); });
    const std::string coded = rle(ramp);
    EXPECT_EQ(static_cast<uint8_t>(coded[0]), 127);
    EXPECT_EQ(static_cast<uint8_t>(coded[129]), 0);  // one sample after the full packet
    EXPECT_EQ(static_cast<uint8_t>(coded[131]), 127);
    std::string samples;
    for (uint32_t i = 0; i < 16384; ++i) samples += static_cast<char>(ramp.rgba[i * 4]);
    EXPECT_EQ(unrle(coded), samples);

    // Two equal then another stay literals; three equal end the literal before them.
    const uint8_t start[] = {5, 5, 6, 1, 1, 1, 1, 9};
    const ExportIcon mixed = icon_of(128, 128, [&](uint32_t x, uint32_t y, int) -> uint8_t {
        return y == 0 && x < 8 ? start[x] : static_cast<uint8_t>(x % 2 + 20);
    });
    const std::string m = rle(mixed);
    EXPECT_EQ(m.substr(0, 7), std::string("\x02\x05\x05\x06\x81\x01", 6) + "\x7F");
    std::string mixed_samples;
    for (uint32_t i = 0; i < 16384; ++i) mixed_samples += static_cast<char>(mixed.rgba[i * 4]);
    EXPECT_EQ(unrle(m), mixed_samples);
}

TEST(Icns, FileLayout) {
    const ExportIcon icon = icon_of(2, 2, [](uint32_t x, uint32_t y, int c) -> uint8_t {
        return c == 3 ? static_cast<uint8_t>(x * 100 + y) : 50;
    });
    const std::string f = exp_make_icns(icon);
    EXPECT_EQ(f.substr(0, 4), "icns");
    EXPECT_EQ(be32(f, 4), f.size());
    EXPECT_EQ(f.substr(8, 4), "it32");
    const uint32_t image = be32(f, 12);
    EXPECT_EQ(be32(f, 16), 0u);
    EXPECT_EQ(image, 12 + 3 * 256u);  // three flat channels
    const size_t mask = 8 + image;
    EXPECT_EQ(f.substr(mask, 4), "t8mk");
    EXPECT_EQ(be32(f, mask + 4), 16392u);
    EXPECT_EQ(f.size(), mask + 16392);
    // Alpha of cell (x, y) samples pixel (x / 64, y / 64).
    EXPECT_EQ(static_cast<uint8_t>(f[mask + 8]), 0);
    EXPECT_EQ(static_cast<uint8_t>(f[mask + 8 + 64]), 100);
    EXPECT_EQ(static_cast<uint8_t>(f[mask + 8 + 64 * 128 + 127]), 101);
}

TEST(Plist, TextForAPackage) {
    EXPECT_EQ(exp_make_plist("Game"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<dict>\n"
              "\t<key>CFBundleExecutable</key>\n\t<string>Game</string>\n"
              "\t<key>CFBundleGetInfoString</key>\n\t<string>Gameo</string>\n"
              "\t<key>CFBundleIconFile</key>\n\t<string>Game.icns</string>\n"
              "\t<key>CFBundleIdentifier</key>\n\t<string>com.talvo.Game</string>\n"
              "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
              "\t<key>CFBundleName</key>\n\t<string>Game</string>\n"
              "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
              "\t<key>CFBundleShortVersionString</key>\n\t<string>Game</string>\n"
              "\t<key>CFBundleSignature</key>\n\t<string>\?\?\?\?</string>\n"
              "\t<key>CFBundleVersion</key>\n\t<string>Game</string>\n"
              "\t<key>LSMinimumSystemVersion</key>\n\t<string>10.7</string>\n"
              "\t<key>NSHighResolutionCapable</key>\n\t<string>YES</string>\n"
              "\t<key>NSSupportsAutomaticGraphicsSwitching</key>\n\t<string>TRUE</string>\n"
              "</dict>\n</plist>");
    // A name with XML's own characters stays text.
    EXPECT_THAT(exp_make_plist("Tom & <Jerry>"), HasSubstr("<string>Tom &amp; &lt;Jerry&gt;o</string>"));
}

using MarkExecutableTest = FilesTest;

TEST_F(MarkExecutableTest, FlagsOnlyTheNamedEntry) {
    zip_test::make_zip(root_ + "p.zip", {{"data.tvo", "packed"}, {"dir/", ""}, {"data", "program"}, {"Data", "x"}});
    exp_mark_executable(root_ + "p.zip", "data");
    const auto entries = zip_test::read_zip(root_ + "p.zip");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].attributes >> 16, 0100666u);
    EXPECT_EQ(entries[1].attributes >> 16, 040777u);
    EXPECT_EQ(entries[2].attributes >> 16, 0100755u);
    EXPECT_EQ(entries[2].system, ZIP_OPSYS_UNIX);
    EXPECT_EQ(entries[2].data, "program");
    EXPECT_EQ(entries[3].attributes >> 16, 0100666u);

    // No such entry, or no archive: a warning, and the file is left as it was.
    const std::string before = get("p.zip");
    exp_mark_executable(root_ + "p.zip", "missing");
    EXPECT_EQ(get("p.zip"), before);
    put("junk.zip", "not a zip");
    exp_mark_executable(root_ + "junk.zip", "data");
    EXPECT_EQ(get("junk.zip"), "not a zip");
    EXPECT_TRUE(logged(" !! Could not mark 'missing' as executable in '" + root_ + "p.zip'.")) << log_text();
    EXPECT_TRUE(logged(" !! Could not mark 'data' as executable in '" + root_ + "junk.zip'.")) << log_text();
}

}  // namespace
