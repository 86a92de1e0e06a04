/*
 * Exercises a store of named byte blocks, comparing the values read back, the log lines and the
 * exact bytes on disk. Damaged, older and newer input files are built by hand with record() or raw
 * bytes, written through put() and then loaded under the dat name 'd'. Blocks reach the disk
 * through dat_save, or through dat_set with true as its last argument. Opening under a name
 * already in use replaces what that name held, so several tests reopen 'd' without closing it.
 */
#include "files_fixture.h"
#include "talvo/files/dat.h"

namespace {

// Builds one block as stored on disk: a length byte, the name, a four-byte data length with the
// lowest byte first, then the data. A name must stay within 255 bytes, or its length byte would
// wrap.
std::string record(const std::string& name, const std::string& data) {
    std::string out(1, static_cast<char>(name.size()));
    out += name;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(data.size() >> (8 * i));
    return out + data;
}

class DatTest : public FilesTest {
protected:
    void TearDown() override {
        // Open dats are reached by name alone, so 'd' is closed here to keep its blocks out of the
        // next test.
        dat_close("d");
        FilesTest::TearDown();
    }
};

TEST_F(DatTest, NewDatSavesItsRecordsByteForByte) {
    dat_open("save", "d");
    EXPECT_TRUE(logged("  . Opened empty dat 'd'."));
    dat_set("d", "hi", "abc", true);
    // The explicit 25 is needed because the text holds zero bytes: 15 for the version record and
    // 10 for 'hi'. The literals are split so that "7" and "abc" are not read as part of the hex
    // escape before them.
    EXPECT_EQ(get("save.tvo"), std::string("\x09__tvo_ver\x01\x00\x00\x00" "7" "\x02hi\x03\x00\x00\x00" "abc", 25));
    EXPECT_TRUE(logged("  . Saved dat 'd' to: " + root_ + "save.tvo"));
    // Opening with or without the extension is the same file.
    dat_open("save.tvo", "d");
    EXPECT_EQ(dat_get("d", "hi"), "abc");
    EXPECT_EQ(dat_get("d", "__prv_ver"), "7");
    EXPECT_TRUE(logged("  . Opened dat 'd' with 2 blocks."));
}

TEST_F(DatTest, BlocksRoundTripUnchanged) {
    const std::string zeros("\0a\0", 3);
    // Five records give four blocks, since the second 'dup' replaces the value of the first.
    put("f.tvo", record("__tvo_ver", "5") + record("empty", "") + record("zeros", zeros) + record("dup", "one") +
                     record("dup", "two"));
    dat_open("f", "d");
    EXPECT_TRUE(logged("  . Opened dat 'd' with 4 blocks."));
    EXPECT_EQ(dat_get("d", "__tvo_ver"), "7");
    EXPECT_EQ(dat_get("d", "__prv_ver"), "5");
    EXPECT_EQ(dat_get("d", "empty"), "");
    EXPECT_EQ(dat_get("d", "zeros"), zeros);
    EXPECT_EQ(dat_get("d", "dup"), "two");
    dat_save("d");
    // Saving keeps the order of first appearance, and the file's old version, added on opening,
    // comes last.
    EXPECT_EQ(get("f.tvo"), record("__tvo_ver", "7") + record("empty", "") + record("zeros", zeros) +
                                record("dup", "two") + record("__prv_ver", "5"));
}

TEST_F(DatTest, NewerVersionIsNeverOverwritten) {
    const std::string newer = record("__tvo_ver", "8") + record("k", "v");
    put("n.tvo", newer);
    dat_open("n", "d");
    EXPECT_TRUE(logged(" !! Cannot use file " + root_ + "n.tvo because it was made with a newer version of Talvo."));
    EXPECT_TRUE(logged("  . Opened empty dat 'd'."));
    EXPECT_EQ(dat_get("d", "k"), "");
    EXPECT_EQ(dat_get("d", "__tvo_ver"), "7");
    // Asks for a save, which must leave the newer file's bytes as they were.
    dat_set("d", "k", "w", true);
    EXPECT_EQ(get("n.tvo"), newer);
    EXPECT_FALSE(logged("  . Saved dat 'd' to: " + root_ + "n.tvo"));
}

TEST_F(DatTest, VersionTexts) {
    struct Case {
        // Leading spaces, a plus sign and trailing letters are tolerated, so " +8x" counts as 8.
        // Text without a number is not newer, while a number too large for an integer still is.
        const char* text;
        bool newer;
    } cases[] = {{"7", false}, {" +8x", true}, {"-9", false}, {"abc", false}, {"99999999999999999999", true}};
    for (const Case& c : cases) {
        put("v.tvo", record("__tvo_ver", c.text));
        dat_open("v", "d");
        EXPECT_EQ(dat_get("d", "__prv_ver"), c.newer ? "" : c.text) << c.text;
    }
}

TEST_F(DatTest, DamagedFiles) {
    // Cut short inside the data: the declared length, zero-padded.
    put("a.tvo", record("k", "v") + std::string("\x01z\x05\x00\x00\x00" "ab", 8));
    dat_open("a", "d");
    EXPECT_EQ(dat_get("d", "z"), std::string("ab\0\0\0", 5));
    EXPECT_EQ(dat_get("d", "k"), "v");
    // Cut inside a name or a length field: reading ends there.
    put("b.tvo", record("k", "v") + std::string("\x05na", 3));
    dat_open("b", "d");
    EXPECT_TRUE(logged("  . Opened dat 'd' with 1 blocks."));
    put("c.tvo", record("k", "v") + std::string("\x01z\x05\x00", 4));
    dat_open("c", "d");
    EXPECT_TRUE(logged("  . Opened dat 'd' with 1 blocks."));
    // A length beyond any record: a warning, the records before it stay.
    put("e.tvo", record("k", "v") + std::string("\x01z\xFF\xFF\xFF\x7F", 6));
    dat_open("e", "d");
    EXPECT_TRUE(logged(" !! Data file '" + root_ + "e.tvo' is damaged: a record claims 2147483647 bytes."));
    EXPECT_EQ(dat_get("d", "k"), "v");
}

TEST_F(DatTest, LargeBlockReadsBackAfterSaving) {
    // One byte more than 64 MiB. The small block after it shows that reading goes on at the right
    // place.
    const std::string large((64u << 20) + 1, 'x');
    dat_open("big", "d");
    dat_set("d", "large", large, false);
    dat_set("d", "after", "v", true);
    dat_open("big", "d");
    EXPECT_EQ(dat_get("d", "large"), large);
    EXPECT_EQ(dat_get("d", "after"), "v");
    EXPECT_EQ(log_text().find("damaged"), std::string::npos);
}

TEST_F(DatTest, KeysAndBlockOperations) {
    dat_open("k", "d");
    // 255 is the longest key whose length fits the single length byte; 256 is refused.
    dat_set("d", std::string(255, 'k'), "x", true);
    EXPECT_EQ(dat_get("d", std::string(255, 'k')), "x");
    dat_set("d", std::string(256, 'k'), "x", false);
    EXPECT_TRUE(logged("ERR Key is too long for setdat() call. (>255)"));
    dat_set("d", "", "x", false);
    EXPECT_TRUE(logged("ERR Empty key for setdat() call."));
    put("in.bin", std::string("\0bin", 4));
    dat_import_file("d", "imp", root_ + "in.bin");
    EXPECT_EQ(dat_get("d", "imp"), std::string("\0bin", 4));
    dat_import_file("d", "none", root_ + "missing.bin");
    EXPECT_EQ(dat_get("d", "none"), "");
    dat_export_block("d", "imp", "out.bin");
    EXPECT_EQ(get("out.bin"), std::string("\0bin", 4));
    EXPECT_TRUE(logged("  . Done writing to 'out.bin'."));
    dat_export_block("d", "nope", "out2.bin");
    EXPECT_TRUE(logged("ERR Couldn't find 'nope' in data 'd'."));
    dat_erase("d", "imp");
    EXPECT_EQ(dat_get("d", "imp"), "");
    // Clearing drops the caller's blocks, but the version block must still read as "7".
    dat_clear("d");
    EXPECT_EQ(dat_get("d", std::string(255, 'k')), "");
    EXPECT_EQ(dat_get("d", "__tvo_ver"), "7");
    // Nothing happens to a dat that is not open.
    dat_set("closed", "k", "v", true);
    EXPECT_EQ(dat_get("closed", "k"), "");
    dat_close("d");
    EXPECT_TRUE(logged("  . Closed dat 'd'."));
}

}  // namespace
