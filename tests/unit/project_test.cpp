/*
 * Checks packed projects from the inside out: the scrambler over byte blocks, the seeds taken from
 * package and key texts, the name cut from a path, then whole files written and loaded back. The
 * fixture makes its input in two ways: pack() goes through the real writer, wrap() compresses and
 * scrambles hand-made inner data. Loading fills global state, g_project among it, so the fixture
 * unloads after each test. Malformed input must give an exact message and leave nothing loaded.
 */
#include <zlib.h>

#include "files_fixture.h"
#include "talvo/core/rng.h"
#include "talvo/files/compress.h"
#include "talvo/files/project.h"

namespace {

TEST(Scrambler, RoundTripTouchesOnlyEvenOffsetsAndKeepsTheSeed) {
    for (uint32_t seed : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        for (size_t n : {4u, 5u, 6u, 7u, 64u, 1001u}) {
            std::vector<uint8_t> plain(n);
            for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 37 + 11);
            std::vector<uint8_t> block = plain;
            prj_scramble(seed, block.data(), n);
            size_t changed_even = 0;
            // The loop stops before the last four bytes, which hold the trailer and follow no
            // even-odd rule. For n = 4 it checks nothing, for n = 5 only offset 0.
            for (size_t i = 0; i + 4 < n; ++i) {
                if (i % 2 == 1) EXPECT_EQ(block[i], plain[i]) << "odd offset " << i;
                changed_even += block[i] != plain[i];
            }
            if (n >= 64) EXPECT_GT(changed_even, 0u);
            // The trailer holds the seed mixed with a fixed constant: the same seed
            // always gives the same trailer, another seed another one.
            std::vector<uint8_t> again = plain;
            prj_scramble(seed, again.data(), n);
            EXPECT_EQ(again, block);
            std::vector<uint8_t> other = plain;
            prj_scramble(seed ^ 1, other.data(), n);
            EXPECT_NE(read_u32_be(other.data() + n - 4), read_u32_be(block.data() + n - 4));

            // out begins as the scrambled body, whose odd bytes are already plain, so the
            // comparison holds whether or not prj_unscramble writes those.
            std::vector<uint8_t> out(block.begin(), block.end() - 4);
            prj_unscramble(block.data(), n, out.data());
            EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
            // A null output means in place. This call needs block still scrambled, so it also
            // relies on the call before having only read it.
            prj_unscramble(block.data(), n, nullptr);
            EXPECT_TRUE(std::equal(block.begin(), block.end() - 4, plain.begin()));
        }
    }
}

TEST(PackedSeeds, FromPackageAndKey) {
    EXPECT_EQ(prj_package_seed("project"), 0x6A6F7270u);  // "proj" little-endian
    // At most four bytes count, the first one lowest; a shorter text leaves the upper bytes zero,
    // so 0x61, 0x62 give 0x6261.
    EXPECT_EQ(prj_package_seed("ab"), 0x6261u);
    EXPECT_EQ(prj_package_seed(""), 0u);
    // Key "abcdefgh": the fifth byte from the end is 'd', then 'c', 'b', 'a'.
    EXPECT_EQ(prj_entry_seed(0, "abcdefgh"), 0x61626364u);
    EXPECT_EQ(prj_entry_seed(0, "xabcdefg"), 0x78616263u);
    EXPECT_EQ(prj_entry_seed(0, "abcdef"), 0x6162u);  // stops at the start of the key
    // Four bytes have no fifth from the end, so the first argument comes back unchanged.
    EXPECT_EQ(prj_entry_seed(7, "abcd"), 7u);
}

// The cases fit one rule: cut at the last dot anywhere in the path, then keep what follows the
// last slash or backslash. "games/one.two/main" has its last dot in the folder, leaving
// "games/one" and so "one"; "./main" is cut at its first character and leaves nothing.
TEST(ProjectPath, NameFromPath) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"main.lua", "main"},
        {"games/one.two/main.lua", "main"},
        {"games/one.two/main", "one"},
        {"levels/old.set/main", "old"},
        {"./main", ""},
        {"main", "main"},
        {"a\\b.c", "b"},
    };
    for (const Case& c : cases) {
        prj_set_path(c.path);
        EXPECT_EQ(g_project.name, c.name) << c.path;
        EXPECT_EQ(g_project.path, c.path);
    }
}

class PackedProjectTest : public FilesTest {
protected:
    void TearDown() override {
        // The loaded project is global and would still be there for the next test;
        // MalformedInputsAreRefused, for one, expects that none is loaded.
        prj_unload();
        FilesTest::TearDown();
    }
    static std::string pack(const std::vector<PackedEntry>& entries, const std::string& package = "project") {
        std::string bytes, error;
        EXPECT_TRUE(prj_write({"My Game", "Me", "main.lua"}, entries, package, &bytes, &error)) << error;
        return bytes;
    }
    // A packed file around hand-made inner data, as a writer would scramble it.
    static std::string wrap(const std::string& inner, uint32_t declared) {
        std::string out;
        // The 4 keeps four bytes free ahead of the compressed data, where the declared length goes
        // next. The four zeros appended later are room for the trailer, which prj_scramble fills
        // from its seed; unscrambling takes no seed argument, so 99 does as well as another
        // number.
        EXPECT_EQ(zlib_compress(inner, 9, 4, &out), Z_OK);
        write_u32_be(out.data(), declared);
        out.append(4, '\0');
        prj_scramble(99, reinterpret_cast<uint8_t*>(out.data()), out.size());
        return out;
    }
    static std::string str16(const std::string& s) {
        std::string out;
        prj_write_str16(out, s);
        return out;
    }
    static std::string u32(uint32_t v) {
        std::string out(4, '\0');
        write_u32_be(out.data(), v);
        return out;
    }
};

TEST_F(PackedProjectTest, WrittenProjectReadsBack) {
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    const std::string bytes = pack({{"main.lua", "print(1)"}, {"img/hero", big}, {"empty.txt", ""},
                                    {"dup", "first"}, {"dup", "second"}});
    std::string error;
    ASSERT_TRUE(prj_load_bytes(bytes, "data.tvo", &error)) << error;
    EXPECT_EQ(g_project.title, "My Game");
    EXPECT_EQ(g_project.developer, "Me");
    EXPECT_EQ(g_project.path, "main.lua");
    EXPECT_EQ(prj_read_file("main.lua"), "print(1)");
    EXPECT_EQ(prj_read_file("img/hero"), big);
    EXPECT_EQ(prj_read_file("empty.txt"), "");
    EXPECT_EQ(prj_read_file("dup"), "second");  // the later entry wins
    // Keys are exact bytes: no case folding, no separator kinds, no extension.
    EXPECT_EQ(prj_read_file("MAIN.lua"), "");
    EXPECT_EQ(prj_read_file("img\\hero"), "");
    EXPECT_EQ(prj_read_file("main"), "");
    EXPECT_TRUE(logged("  . Loading MAIN.lua"));  // misses are logged too

    g_project.data_file_path = "data.tvo";
    prj_report();
    EXPECT_TRUE(logged("  . Successfully loaded data.tvo."));
    EXPECT_TRUE(logged("  . My Game :: by Me"));
    EXPECT_TRUE(logged("  . Found 4 files: main.lua, img/hero, empty.txt, dup"));
}

TEST_F(PackedProjectTest, EmptyProject) {
    std::string error;
    ASSERT_TRUE(prj_load_bytes(pack({}), "data.tvo", &error)) << error;
    prj_report();
    EXPECT_TRUE(logged("  . Found 0 files: "));
    EXPECT_EQ(prj_read_file("anything"), "");
    EXPECT_TRUE(logged("  . Loading anything"));
}

TEST_F(PackedProjectTest, ReadingReseedsTheNativeGenerator) {
    std::string error;
    ASSERT_TRUE(prj_load_bytes(pack({{"a", "x"}}), "data.tvo", &error));
    rng_seed(1234);
    // Without the read in between, the same seed would give this same number again, so a different
    // one shows that the read touched the generator.
    const uint32_t first = rng_next();
    rng_seed(1234);
    prj_read_file("a");
    EXPECT_NE(rng_next(), first);
}

TEST_F(PackedProjectTest, MalformedInputsAreRefused) {
    // A complete header of 3 + 3 + 10 = 16 bytes. The entry rows append to it, so that the failure
    // falls in the entry; the last row declares only 3 bytes for it, which zlib answers with
    // Z_BUF_ERROR (-5).
    const std::string head = str16("T") + str16("D") + str16("main.lua");
    std::string valid = pack({{"a", "x"}});
    std::string not_zlib = valid;
    // Offset 5 is the second byte of the zlib header, after the four-byte length. It carries the
    // header's check bits, so inflating fails with Z_DATA_ERROR (-3).
    not_zlib[5] ^= 0x55;  // an odd offset: stored plain, so the damage survives
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"short", std::string(7, 'x'), "Could not read packed project 'data.tvo': the file is shorter than 8 bytes."},
        {"not zlib", not_zlib, "Failed to uncompress export data with error code -3"},
        {"cut header", wrap(str16("T") + "\x00", 100), "Could not read packed project 'data.tvo': its header is cut short."},
        {"entry header cut", wrap(head + str16("k") + "\x00\x00", 100),
         "Could not read packed project 'data.tvo': an entry header runs past the end of the data."},
        {"stored length below 4", wrap(head + str16("k") + u32(3) + "abc", 100),
         "Could not read packed project 'data.tvo': the entry 'k' is shorter than its trailer."},
        {"entry past end", wrap(head + str16("k") + u32(1000) + "abcd", 100),
         "Could not read packed project 'data.tvo': the entry 'k' runs past the end of the data."},
        {"declared too small", wrap(head, 3), "Failed to uncompress export data with error code -5"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(prj_load_bytes(c.bytes, "data.tvo", &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_FALSE(prj_is_loaded()) << c.what;
    }
}

TEST_F(PackedProjectTest, LyingLengthIsBoundedByTheInput) {
    // Declares 4 GiB - 1 but holds a few bytes: decodes to what is there.
    std::string error;
    // The length 9 is given because the text holds zero bytes, at which a plain C string would
    // end. The literal is split before D since \x01D would be read as one hexadecimal escape.
    const std::string head = std::string("\x00\x01T\x00\x01" "D\x00\x01m", 9);
    ASSERT_TRUE(prj_load_bytes(wrap(head, 0xFFFFFFFFu), "data.tvo", &error)) << error;
    EXPECT_EQ(g_project.path, "m");
}

TEST_F(PackedProjectTest, ReadWithoutProjectIsAnError) {
    prj_unload();
    EXPECT_EQ(prj_read_file("x"), "");
    EXPECT_TRUE(logged("ERR Could not load project file 'x' because no project is loaded at the moment."));
}

TEST(PackedWriter, RefusesTextsTooLong) {
    std::string out, error;
    EXPECT_FALSE(prj_write({std::string(65536, 't'), "d", "m"}, {}, "p", &out, &error));
    EXPECT_EQ(error, "the title is longer than 65535 bytes.");
    EXPECT_TRUE(prj_write({std::string(65535, 't'), "d", "m"}, {}, "p", &out, &error));
}

}  // namespace
