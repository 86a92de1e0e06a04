// Banks: creation, cells at every depth, data strings and ".bnk" files,
// bounds, selection and deletion.
#include <filesystem>
#include <fstream>

#include "gfx_support.h"
#include "talvo/gfx/bank.h"

namespace {

// Drives the script-side bank calls with short scripts through run, str and num, then compares
// return values, log lines and the raw bytes of the chunk that holds the cells. A bank is a region
// of a memory chunk, so some tests place one at an explicit offset and inspect the chunk around
// it. Banks and the selection outlast a single run call: one script creates a bank and later ones
// read it as the selected one.
class BankTest : public GfxTest {
protected:
    void TearDown() override {
        // Deleting a bank also edits the request list of its chunk, so this comes before the base
        // teardown.
        bnk_delete_all();
        GfxTest::TearDown();
    }
};

// newbnk selects what it creates, so the calls without a name act on 'm'. Export gives width,
// height and depth, then two hex digits per byte: 3 * 2 * 1 = 6 bytes, 12 digits.
TEST_F(BankTest, CreationAndExport) {
    EXPECT_EQ(str("tostring(newbnk('m', 3, 2))"), "true");
    EXPECT_EQ(str("bank()"), "m");
    EXPECT_EQ(num("select(1, bnksize())"), 3);
    EXPECT_EQ(num("select(2, bnksize())"), 2);
    EXPECT_EQ(num("select(3, bnksize())"), 1);
    EXPECT_EQ(str("expbnk()"), "3:2:1:000000000000");
    EXPECT_EQ(str("expbnk('m')"), "3:2:1:000000000000");
    // Cells are zero also where the chunk held other bytes.
    run("newbnk('pad', 1, 1, 1, 610)");
    // Dirties the first byte of the next bank, whose 4 * 1 * 4 = 16 bytes start at offset 600.
    // Without clearing, the export would begin with 55.
    chk_find("_talvo_")->data[600] = 0x55;
    run("newbnk('z', 4, 1, 4, 600)");
    EXPECT_EQ(str("expbnk()"), "4:1:4:00000000000000000000000000000000");
    // Sizes and depth lose their fractions: 2 * 1 * 2 = 4 bytes.
    run("newbnk('w', 2.9, 1.9, 2.9)");
    EXPECT_EQ(str("expbnk()"), "2:1:2:00000000");
    // A width of zero is accepted; the bank has no bytes and exports an empty data part.
    run("newbnk('e', 0, 5)");
    EXPECT_EQ(str("expbnk('e')"), "0:5:1:");
}

TEST_F(BankTest, CellsAtEveryDepth) {
    struct Case {
        const char* calls;
        const char* read;
        double value;
    };
    // A whole-cell write keeps the low bytes that fit: 300 is 0x12C, so depth 1 stores 0x2C = 44.
    // The optional last argument picks one byte, 0 being the lowest; an index outside the cell,
    // such as 2 at depth 2 or -2 at depth 4, means the whole cell. Only depth 4 reads back signed:
    // 0xFF34 stays positive, 2^31 turns negative.
    const Case cases[] = {
        {"newbnk('b', 2, 2) bset(1, 0, 300)", "bget(1, 0)", 44},
        {"newbnk('b', 2, 2) bset(1, 1, 7, 3)", "bget(1, 1, 2)", 7},  // depth 1 ignores the byte
        {"newbnk('b', 2, 2, 2) bset(0, 0, 0x1234)", "bget(0, 0, 0)", 0x34},
        {"newbnk('b', 2, 2, 2) bset(0, 0, 0x1234)", "bget(0, 0, 1)", 0x12},
        {"newbnk('b', 2, 2, 2) bset(0, 0, 0x1234)", "bget(0, 0, 2)", 0x1234},
        {"newbnk('b', 2, 2, 2) bset(0, 0, 0x1234) bset(0, 0, 0xFF, 1)", "bget(0, 0)", 0xFF34},
        {"newbnk('b', 2, 2, 2) bset(1, 1, 0x12345)", "bget(1, 1)", 0x2345},
        {"newbnk('b', 2, 2, 4) bset(0, 0, -1)", "bget(0, 0)", -1},
        {"newbnk('b', 2, 2, 4) bset(1, 0, 2^31)", "bget(1, 0)", -2147483648.0},
        {"newbnk('b', 2, 2, 4) bset(1, 0, 0x11223344) bset(1, 0, 0xAA, 2)", "bget(1, 0)", 0x11AA3344},
        {"newbnk('b', 2, 2, 4) bset(1, 0, 0x11223344)", "bget(1, 0, 3)", 0x11},
        {"newbnk('b', 2, 2, 4) bset(1, 0, 0x11223344)", "bget(1, 0, -2)", 0x11223344},
        // Outside the bank: no write, read 0.
        {"newbnk('b', 2, 2) bset(-1, 0, 9) bset(2, 0, 9) bset(0, 2, 9)", "bget(-1, 0) + bget(2, 0) + bget(0, 2)", 0},
        {"newbnk('b', 2, 2)", "bget(0/0, 0)", 0},
        // Named forms; a name of no bank reads 0 and writes nothing.
        {"newbnk('n', 2, 2) newbnk('b', 2, 2) bset('n', 1, 1, 5)", "bget('n', 1, 1) + bget(1, 1)", 5},
        {"newbnk('b', 2, 2, 2) bset('nope', 0, 0, 5)", "bget('nope', 0, 0) + bget(0, 0)", 0},
        {"newbnk('b', 2, 2, 2) bset('b', 0, 1, 0xABCD, 1)", "bget('b', 0, 1, 1)", 0xCD},
    };
    for (const Case& c : cases) {
        // Each case makes its banks anew, so no cell value carries over from the case before.
        run(c.calls);
        EXPECT_EQ(num(c.read), c.value) << c.calls << " / " << c.read;
    }
    // Cells are little-endian, row after row.
    run("newbnk('l', 2, 2, 2) bset(1, 1, 0xABCD)");
    // Cell (1, 1) is number 1 * 2 + 1 = 3, at byte 6, and its low byte CD comes first.
    EXPECT_EQ(str("expbnk()"), "2:2:2:000000000000CDAB");
}

// A string in place of the sizes is parsed in the format expbnk writes. Exporting again shows what
// was understood, with hex digits in upper case.
TEST_F(BankTest, DataStrings) {
    struct Case {
        const char* data;
        const char* exported;  // "" when the load fails
    };
    const Case cases[] = {
        {"1:1:2:CDAB", "1:1:2:CDAB"},
        {"2:1:1:ab0c", "2:1:1:AB0C"},
        {"3:1:1:AB", "3:1:1:AB0000"},    // short: the other cells stay 0
        {" 2x:1a:1 :0102", "2:1:1:0102"},  // numbers end at the first other character
        {"+2:1:1:0102", "2:1:1:0102"},
        {"1:1:1:", "1:1:1:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(std::string("tostring(newbnk('d', '") + c.data + "'))"), "true") << c.data;
        EXPECT_EQ(str("expbnk('d')"), c.exported) << c.data;
    }
    // Digits past the bank go on into the bytes after it, up to the chunk's end.
    run("newbnk('pad', 1, 1, 1, 710) newbnk('d', '1:1:1:112233', 700)");
    // Only 0x11, at offset 700, is a cell of 'd'; the other two bytes land at 701 and 702.
    EXPECT_EQ(num("bget(0, 0)"), 0x11);
    EXPECT_EQ(chk_find("_talvo_")->data[701], 0x22);
    EXPECT_EQ(chk_find("_talvo_")->data[702], 0x33);
    // The new chunk becomes the current one. A bank at offset 2 leaves room for two of the eight
    // bytes given, and the load must not grow the chunk.
    chk_create(4, "small");
    run("newbnk('e', '1:1:1:0102030405060708', 2)");
    const Chunk* small = chk_find("small");
    EXPECT_EQ(small->size, 4u);
    EXPECT_EQ(small->data[2], 1);
    EXPECT_EQ(small->data[3], 2);
    // Back to the default chunk, so that the banks below are not requested from the 4-byte one.
    chk_select("_talvo_");

    // Three numbers, each followed by a colon, are required. "1:2:3" lacks the last colon,
    // "1::1:00" and "1:1:-:00" have a field without digits, and 99999999999 is above 2^32.
    const char* misformatted[] = {"", "1:2", "1:2:3", "x:1:1:00", "1::1:00", "1:1:-:00", "99999999999:1:1:00",
                                  "FONT.BNK"};
    for (const char* data : misformatted) {
        // Gives every round a known selection, which a failed load must leave alone.
        run("newbnk('keep', 1, 1)");
        EXPECT_EQ(str(std::string("tostring(newbnk('bad', '") + data + "'))"), "false") << data;
        EXPECT_TRUE(logged("ERR Couldn't make bank 'bad': data string is misformatted.")) << data;
        EXPECT_EQ(bnk_find("bad"), nullptr) << data;
        EXPECT_EQ(str("bank()"), "keep") << data;
    }
}

TEST_F(BankTest, RefusedBanks) {
    // A bad depth: the old bank of that name is gone all the same.
    run("newbnk('m', 1, 1)");
    EXPECT_EQ(str("tostring(newbnk('m', 2, 2, 3))"), "false");
    EXPECT_TRUE(has_lines_in_order({" !! Bank 'm' already exists, deleting it.",
                                    " !! Could not create bank 'm': depth needs to be either 1, 2 or 4."}));
    EXPECT_EQ(bnk_find("m"), nullptr);
    // 'm' was the selected bank, so its deletion leaves nothing selected.
    EXPECT_EQ(str("bank()"), "");
    // Sizes of 2^31 bytes or more, also where 32 or 64 bits would wrap to a
    // small size (2^31 x 2^31 x 4 is 2^64).
    const char* sizes[] = {"65536, 32768", "65536, 65536, 4", "-1, 1",        "1073741824, 2, 1",
                           "2^31, 1, 4",   "2^31, 2^31, 4",   "2^32-1, 2^32-1, 4", "2^32-1, 2^32-1, 2"};
    // 65536 * 32768 is exactly 2^31, the first size refused. (2^32-1)^2 * 4 would come out as 4 in
    // 32-bit arithmetic, so the product has to be checked before it is narrowed.
    for (const char* size : sizes) {
        EXPECT_EQ(str(std::string("tostring(newbnk('big', ") + size + "))"), "false") << size;
        EXPECT_TRUE(logged("ERR Could not create bank 'big': memory req failed.")) << size;
        EXPECT_EQ(bnk_find("big"), nullptr) << size;
    }
}

TEST_F(BankTest, SelectionAndDeletion) {
    run("newbnk('a', 1, 1) newbnk('b', 2, 2)");
    run("bank('a')");
    EXPECT_EQ(str("bank()"), "a");
    run("bank('a')");
    EXPECT_EQ(str("bank()"), "a");
    // An unknown name only logs a warning; the selection stays on 'a'.
    run("bank('zz')");
    EXPECT_TRUE(logged(" !! Bank 'zz' doesn't exist."));
    EXPECT_EQ(str("bank()"), "a");
    run("delbnk('zz') expbnk('zz')");
    EXPECT_TRUE(logged(" !! Could not delete inexistant bank 'zz'."));
    EXPECT_TRUE(logged(" !! Tried to export inexistant bank 'zz'."));
    run("delbnk()");
    // Deletion without a name leaves out the log line that delbnk('b') writes below. The remaining
    // bank 'b' is not selected in its place.
    EXPECT_FALSE(logged("  . Deleted bank 'a'."));
    EXPECT_EQ(bnk_find("a"), nullptr);
    EXPECT_EQ(str("bank()"), "");
    // With no bank selected, sizes and reads are 0 and the export is empty; only the export logs a
    // warning.
    EXPECT_EQ(num("select(1, bnksize()) + select(2, bnksize()) + select(3, bnksize())"), 0);
    EXPECT_EQ(num("bget(0, 0)"), 0);
    EXPECT_EQ(str("expbnk()"), "");
    EXPECT_TRUE(logged(" !! Tried to export inexistant bank."));
    run("bank('b') delbnk('b')");
    EXPECT_TRUE(logged("  . Deleted bank 'b'."));
    EXPECT_EQ(str("bank()"), "");
    run("newbnk('x', 1, 1) newbnk('y', 1, 1)");
    bnk_delete_all();
    EXPECT_TRUE(has_lines_in_order({"  . Deleted bank 'x'.", "  . Deleted bank 'y'."}));
    EXPECT_EQ(str("bank()"), "");
}

// A bank's request is released in its own chunk, and a bank goes with its chunk.
TEST_F(BankTest, BanksLiveInTheirChunk) {
    // 'in' belongs to 'c', the current chunk when it was made. Making 'd' current does not move
    // it: bset still writes byte 1 * 2 + 1 = 3 of 'c'.
    run("newchk(8, 'c') newbnk('in', 2, 2) newchk(8, 'd') bset(1, 1, 9)");
    EXPECT_EQ(chk_find("c")->data[3], 9);
    EXPECT_EQ(str("expbnk()"), "2:2:1:00000009");
    EXPECT_EQ(chk_current()->name, "d");
    run("delbnk('in')");
    EXPECT_TRUE(chk_find("c")->requests.empty());
    // The bank's log line comes before the chunk's, and the selection is cleared although 'd' is
    // the current chunk.
    run("chunk('c') newbnk('in', 2, 2) chunk('d') delchk('c')");
    EXPECT_TRUE(has_lines_in_order({"  . Deleted bank 'in'.", "  . Deleted memory chunk 'c'."}));
    EXPECT_EQ(bnk_find("in"), nullptr);
    EXPECT_EQ(str("bank()"), "");
}

TEST_F(BankTest, BankFiles) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "talvo_bank_files";
    std::filesystem::create_directories(dir);
    const auto put = [&dir](const std::string& name, const std::string& text) {
        // Binary mode keeps "\r\n" as written, and the temporary stream closes at the end of the
        // statement, so the file is complete before a script opens it.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string direct = put("direct.bnk", "1:1:2:CDAB");
    const std::string crlf = put("crlf.bnk", "2:1:1:0102\r\n");
    // A file naming another is followed, at most 8 deep.
    std::string next = direct;
    // chain1 names direct.bnk and each later file names the one before it.
    for (int i = 1; i <= 8; ++i) next = put("chain" + std::to_string(i) + ".bnk", next);
    const std::string loop = put("loop.bnk", (dir / "loop.bnk").string());

    EXPECT_EQ(str("tostring(newbnk('f', '" + direct + "'))"), "true");
    EXPECT_EQ(str("expbnk()"), "1:1:2:CDAB");
    EXPECT_EQ(str("tostring(newbnk('f', '" + crlf + "'))"), "true");
    EXPECT_EQ(str("expbnk()"), "2:1:1:0102");
    EXPECT_EQ(str("tostring(newbnk('f', '" + (dir / "chain7.bnk").string() + "'))"), "true");
    EXPECT_EQ(str("expbnk()"), "1:1:2:CDAB");
    // chain7 reaches the data in the eighth file opened; chain8 would need a ninth. The same limit
    // ends loop.bnk, which names itself.
    EXPECT_EQ(str("tostring(newbnk('f', '" + (dir / "chain8.bnk").string() + "'))"), "false");
    EXPECT_EQ(str("tostring(newbnk('f', '" + loop + "'))"), "false");
    EXPECT_EQ(str("tostring(newbnk('f', '" + (dir / "missing.bnk").string() + "'))"), "false");
    EXPECT_TRUE(logged("ERR Couldn't make bank 'f': data string is misformatted."));
    std::filesystem::remove_all(dir);
}

}  // namespace
