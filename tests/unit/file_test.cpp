/*
 * Checks how files are read and written: the compressed format, the translation of line ends, the
 * search order of reads, and what is logged or returned on failure. Bytes are placed and read back
 * through the fixture's put and get, which bypass the functions under test, so both directions are
 * checked separately. Relative names are looked up in a loaded pack first, then in the current
 * folder, then beside the executable, while writes go to the current folder only. A loaded pack
 * and the change watch are global, so they are cleared after each test.
 */
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>

#include "files_fixture.h"
#include "talvo/files/compress.h"
#include "talvo/files/file.h"
#include "talvo/files/project.h"

namespace {

// compressBound gives the largest size the result can have. n goes in as the room available and
// comes back as the length used, to which the buffer is then cut.
std::string zlib_level1(const std::string& data) {
    std::string out(compressBound(data.size()), '\0');
    uLongf n = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()), data.size(), 1);
    out.resize(n);
    return out;
}

// Highest byte first: 11 becomes 00 00 00 0B.
std::string be32(uint32_t v) {
    std::string out(4, '\0');
    write_u32_be(out.data(), v);
    return out;
}

class FileTest : public FilesTest {
protected:
    void TearDown() override {
        prj_unload();
        file_clear_watch();
        FilesTest::TearDown();
    }
};

// The expected bytes are put together here with zlib itself, so a change of the level or of the
// length field's byte order fails. Empty data still gets a length field and a stream.
TEST_F(FileTest, CompressedFormatIsTheLengthThenZlibLevel1) {
    std::string big;
    // Gives "aced..." and repeats every 24 characters, so the data is large but packs well.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>("abcdefgh"[i % 8] + i % 3);
    // The explicit length 3 keeps the zero byte inside the string; without it the string would end
    // after "a".
    for (const std::string& data : {std::string("abc"), std::string(), big, std::string("a\0b", 3)}) {
        file_write_compressed("c.bin", data);
        const std::string bytes = get("c.bin");
        EXPECT_EQ(bytes, be32(static_cast<uint32_t>(data.size())) + zlib_level1(data));
        EXPECT_EQ(file_read_compressed_disk("c.bin"), data);
    }
    file_write_compressed("abc.bin", "abc");
    // Fixed bytes pin the format without calling zlib in the test. The length 15 is needed because
    // there are zero bytes among them.
    EXPECT_EQ(get("abc.bin"), std::string("\x00\x00\x00\x03\x78\x01\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 15));
    EXPECT_TRUE(logged("  . Successfully wrote 'abc.bin'."));
}

// The length field is only a promise about the size. Too large a value is harmless, even
// 0xFFFFFFFF before a few bytes, and the result has the stream's real length. Too small a value
// fails with zlib's Z_BUF_ERROR (-5), as 5 does for the 11 bytes here. Broken streams and data
// shorter than the four length bytes give Z_DATA_ERROR (-3). Each failure returns "".
TEST_F(FileTest, DecodingUntrustedLengths) {
    const std::string stream = zlib_level1("hello world");
    struct Case {
        const char* what;
        std::string data;
        std::string result;
        int status;  // 0: decoded
    } cases[] = {
        {"exact", be32(11) + stream, "hello world", 0},
        {"length larger than the data", be32(1000) + stream, "hello world", 0},
        {"huge length, few bytes", be32(0xFFFFFFFF) + stream, "hello world", 0},
        {"length too small", be32(5) + stream, "", -5},
        {"cut-short stream", be32(100) + stream.substr(0, stream.size() - 3), "", -3},
        {"damaged stream", be32(11) + "xyzxyzxyz", "", -3},
        {"shorter than the length field", "ab", "", -3},
        {"nothing", "", "", -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_decompress(c.data, "n"), c.result) << c.what;
        if (c.status != 0)
            EXPECT_TRUE(logged(" !! Failed to decode 'n' with error code " + std::to_string(c.status))) << c.what;
    }
}

TEST_F(FileTest, TextModeReading) {
    // The literal is split after \x1a because the "a" of "after" would otherwise be read as
    // another hex digit.
    put("t.txt", "a\r\nb\rc\r\n\r\nd\x1a" "after");
    // Only the pair "\r\n" becomes "\n"; a lone "\r" stays, and the byte 0x1A ends the text, so
    // "after" is never returned.
    EXPECT_EQ(file_read_text("t.txt"), "a\nb\rc\n\nd");
    file_write_text("w.txt", "x\ny");
    EXPECT_EQ(get("w.txt"), "x\r\ny");
    EXPECT_EQ(file_read("w.txt"), "x\ny");
}

// A failed read logs a warning and returns "", whereas a failed write logs an error line starting
// with "ERR".
TEST_F(FileTest, ReadFailuresAreWarnings) {
    EXPECT_EQ(file_read_text("missing.txt"), "");
    EXPECT_TRUE(logged(" !! Could not open file 'missing.txt': No such file or directory."));
    mkdirs("dir");
    EXPECT_EQ(file_read_text("dir"), "");
    EXPECT_TRUE(logged(" !! Could not open file 'dir': Is a directory."));
    EXPECT_EQ(file_read_compressed_disk("missing.bin"), "");
}

// The asymmetry is intended: files beside the executable can be read from any folder but aren't
// overwritten from there.
TEST_F(FileTest, ReadsFindTheRootFolderWritesGoToTheCurrentFolder) {
    put("save.txt", "root");
    mkdirs("sub");
    path_set_current_folder(root_ + "sub/");
    EXPECT_EQ(file_read_text("save.txt"), "root");
    file_write_text("save.txt", "new");
    EXPECT_EQ(get("sub/save.txt"), "new");
    EXPECT_EQ(get("save.txt"), "root");
    // The same name now gives the new text, since the current folder is searched before the root
    // folder.
    EXPECT_EQ(file_read_text("save.txt"), "new");
}

TEST_F(FileTest, WriteIntoMissingFolderIsAnError) {
    file_write_text("nowhere/x.txt", "x");
    EXPECT_TRUE(logged("ERR Could not create file 'nowhere/x.txt': No such file or directory."));
    EXPECT_FALSE(exists("nowhere"));
    file_write_compressed("nowhere/x.bin", "x");
    EXPECT_TRUE(logged("ERR Could not create file 'nowhere/x.bin': No such file or directory."));
}

// The new text must be complete before it takes the old file's place, so an interrupted write
// costs only the new version.
TEST_F(FileTest, FailedWriteKeepsTheOldFile) {
    put("save.txt", "old save");
    // A file-size limit makes the write itself fail half-way (EFBIG).
    struct sigaction ignore {}, previous {};
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old_limit{}, small{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    small = old_limit;
    // Only the soft limit is lowered, so the process may raise it again afterwards. Four bytes are
    // less than the new text needs.
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    // (Nothing may log meanwhile: the log file is over the limit too.)
    const int status = file_write_text_status(root_ + "save.txt", "a much longer new save");
    // The limit must be back before the first check, because a failing one would print and the log
    // must be writable again.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(status, EFBIG);
    EXPECT_EQ(get("save.txt"), "old save");
    // No temporary file is left behind.
    size_t entries = 0;
    // Adds 1 for each entry except the log, so save.txt alone gives 1.
    for (const auto& e : std::filesystem::directory_iterator(root_)) entries += e.path().filename() != "log.txt";
    EXPECT_EQ(entries, 1u);
    // A folder in the file's place: the rename fails, reported like a failed open.
    mkdirs("taken");
    file_write_text("taken", "x");
    EXPECT_TRUE(logged("ERR Could not create file 'taken': Is a directory."));
    EXPECT_FALSE(logged("  . Successfully wrote 'taken'."));
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "taken"));
    entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_)) entries += e.path().filename() != "log.txt";
    // save.txt and the folder "taken" are left; a third entry would be a forgotten temporary file.
    EXPECT_EQ(entries, 2u);
}

// These writers return 0 or the errno value instead of logging, so the caller decides what to
// report.
TEST_F(FileTest, QuietWriterStatuses) {
    EXPECT_EQ(file_write_compressed_status(root_ + "q.bin", "data"), 0);
    EXPECT_EQ(file_decompress(get("q.bin"), "q"), "data");
    EXPECT_EQ(file_write_text_status(root_ + "none/q.txt", "x"), ENOENT);
    // The destination is the first argument, the source the second.
    file_copy(root_ + "copy.bin", root_ + "q.bin");
    EXPECT_EQ(get("copy.bin"), get("q.bin"));
}

TEST_F(FileTest, PackedProjectComesFirst) {
    std::string bytes, error;
    ASSERT_TRUE(prj_write({"T", "D", "main.lua"},
                          {{"packed.txt", "from pack\r\n"}, {"empty.txt", ""}, {"enc", be32(3) + zlib_level1("abc")}},
                          "p", &bytes, &error));
    ASSERT_TRUE(prj_load_bytes(bytes, "data.tvo", &error)) << error;
    put("packed.txt", "from disk");
    put("empty.txt", "disk instead");
    EXPECT_EQ(file_read("packed.txt"), "from pack\r\n");  // never translated
    // An empty file in the pack counts as not found, so the one on disk is read.
    EXPECT_EQ(file_read("empty.txt"), "disk instead");
    EXPECT_EQ(file_read_compressed("enc"), "abc");
}

// The first question about a path and tag answers true, and later ones only when the file's time
// has changed since that pair was last asked.
TEST_F(FileTest, ChangeWatch) {
    put("w.txt", "1");
    const std::string path = root_ + "w.txt";
    const auto t0 = std::filesystem::last_write_time(path);
    EXPECT_TRUE(file_changed(path, "font"));
    EXPECT_FALSE(file_changed(path, "font"));
    EXPECT_TRUE(file_changed(path, "sfx"));  // another tag, another entry
    // The time is set by hand, as a quick rewrite could leave the same time stamp.
    std::filesystem::last_write_time(path, t0 + std::chrono::seconds(5));
    EXPECT_TRUE(file_changed(path, "font"));
    EXPECT_FALSE(file_changed(path, "font"));
    // A file that doesn't exist behaves like any other: true once, then false.
    EXPECT_TRUE(file_changed(root_ + "never", "font"));
    EXPECT_FALSE(file_changed(root_ + "never", "font"));
    file_clear_watch();
    EXPECT_TRUE(file_changed(path, "font"));
}

}  // namespace
