// The engine data tools: building "talvo.tvo" block by block, writing a packed
// project back to disk, and unpacking a zip archive held in a block.
#include <gmock/gmock.h>
#include <algorithm>
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "talvo/files/dat.h"
#include "talvo/files/project.h"
#include "talvo/tools/engine_data.h"
#include "talvo/tools/package.h"
#include "zip_support.h"

using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// The records of a data file, in file order.
std::vector<std::pair<std::string, std::string>> records(const std::string& bytes) {
    // A record is one length byte, the name, four length bytes with the lowest first, then the
    // data. The nine bytes "\x03old\x01\x00\x00\x00x" give n = 3, the length at offsets 4 to 7,
    // the data at offset 8, and the next record at 5 + 3 + 1 = 9.
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = static_cast<uint8_t>(bytes[at]);
        std::string name = bytes.substr(at + 1, n);
        uint32_t length = 0;
        // Going from the last byte down puts the first one lowest. Without the cast a byte above
        // 0x7F would be sign-extended and spoil the bits already gathered.
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(bytes[at + 1 + n + i]);
        out.emplace_back(std::move(name), bytes.substr(at + 5 + n, length));
        at += 5 + n + length;
    }
    return out;
}

// The open dat, the loaded project and g_project are shared state that would outlive a test, so
// they are cleared before the base fixture takes its own things down.
class EngineDataTest : public FilesTest {
protected:
    bool has_text(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    void TearDown() override {
        dat_close("talvo");
        prj_unload();
        g_project = Project{};
        FilesTest::TearDown();
    }
};

TEST_F(EngineDataTest, BuildsEveryBlockFromItsSourceFile) {
    // The tools run one folder below the data file.
    mkdirs("bin");
    // The program path lies in bin/, where the source files are put, while talvo.tvo is read and
    // written one folder up.
    path_init(root_ + "bin/talvo");
    // The explicit size, 1 + 3 + 4 + 1 = 9, carries the string past its zero bytes. The block
    // "old" is counted in the log as the one block opened, but must be gone from the built file.
    put("talvo.tvo", std::string("\x03old\x01\x00\x00\x00x", 9));
    put("bin/man.dat", "#Graphics\r\n>cls\r\n");
    put("bin/TALVO_EXPORT.exe", "EXE");
    put("bin/TALVO_EXPORT_LINUX_SL", std::string("L\0X", 3));
    put("bin/libsteam_api.so", "SO");
    // The second round builds over the first round's output and must give the same list, with no
    // block doubled or left behind.
    for (int build = 0; build < 2; ++build) {
        exp_build_engine_data();
        dat_close("talvo");
        // ElementsAre fixes both the order and the number of blocks. A source file that does not
        // exist still gets its block, with empty data, and the manual's CR LF becomes LF.
        EXPECT_THAT(records(get("talvo.tvo")),
                    ElementsAre(Pair("__tvo_ver", "7"), Pair("manual", "#Graphics\n>cls\n"), Pair("export_exe", "EXE"),
                                Pair("export_exe_sl", ""), Pair("export_mac", ""), Pair("export_mac_sl", ""),
                                Pair("export_linux", ""), Pair("export_linux_sl", std::string("L\0X", 3)),
                                Pair("sdl2_dll", ""), Pair("steam_api_dll", ""), Pair("discord_game_sdk_dll", ""),
                                Pair("sdl2_dylib", ""), Pair("freetype_dylib", ""), Pair("steam_api_dylib", ""),
                                Pair("sdl2_so", ""), Pair("steam_api_so", "SO")));
    }
    EXPECT_TRUE(has_text("  . Making talvo.tvo file.\n  . Opened dat 'talvo' with 1 blocks.\n  . Adding manual.\n"
                         "  . Adding Talvo exports.\n  . Adding DLL files.\n  . Adding dylib files.\n"
                         "  . Adding so files.\n"));
    EXPECT_TRUE(logged("  . All done!"));
}

TEST_F(EngineDataTest, ANewerVersionsFileIsRebuiltAndAFailedSaveIsNotDone) {
    mkdirs("bin");
    path_init(root_ + "bin/talvo");
    put("talvo.tvo", std::string("\x09__tvo_ver\x01\x00\x00\x00" "9", 14));
    put("bin/TALVO_EXPORT.exe", "EXE");
    exp_build_engine_data();
    dat_close("talvo");
    const auto rebuilt = records(get("talvo.tvo"));
    ASSERT_FALSE(rebuilt.empty());
    using Record = std::pair<std::string, std::string>;
    EXPECT_EQ(rebuilt.front(), Record("__tvo_ver", "7"));
    // The block must be there exactly once; a second copy would fail here just as a missing one
    // would.
    EXPECT_EQ(std::count(rebuilt.begin(), rebuilt.end(), Record("export_exe", "EXE")), 1);
    EXPECT_TRUE(logged("  . Saved dat 'talvo' to: " + root_ + "talvo.tvo"));
    EXPECT_TRUE(logged("  . All done!"));
    // A folder where the file should be: the save fails, and nothing says it is done.
    std::filesystem::remove(root_ + "talvo.tvo");
    mkdirs("talvo.tvo");
    // The first build has already logged "All done!", so the log is started again; otherwise the
    // last check would find that older line.
    log_close();
    log_open(root_ + "log.txt");
    exp_build_engine_data();
    EXPECT_TRUE(logged(" !! Could not create file '" + root_ + "talvo.tvo': Is a directory.")) << log_text();
    EXPECT_FALSE(logged("  . All done!")) << log_text();
}

TEST_F(EngineDataTest, ScavengingWritesThePackedFilesBack) {
    std::string bytes, error;
    // The six files cover a main script without an extension, a nested path, a plain name, two
    // paths that lead outside and one written with backslashes.
    ASSERT_TRUE(prj_write({"T", "D", "code"},
                          {{"code", "main"}, {"levels/one/a.txt", "A"}, {"notes", "N"}, {"../escape.txt", "E"},
                           {"/abs.txt", "B"}, {"levels\\two\\b.txt", "B2"}},
                          "pkg", &bytes, &error))
        << error;
    ASSERT_TRUE(prj_load_bytes(bytes, "data.tvo", &error)) << error;
    exp_scavenge();
    // The main file is stored as "code" but written as code.lua, and no copy under the bare name
    // may be left beside it.
    EXPECT_EQ(get("code.lua"), "main");
    EXPECT_FALSE(exists("code"));
    EXPECT_EQ(get("levels/one/a.txt"), "A");
    EXPECT_EQ(get("notes"), "N");
    EXPECT_EQ(get("levels/two/b.txt"), "B2");
    // root_ ends in a slash, so the first parent_path only drops that slash; the second one
    // reaches the folder above, where "../escape.txt" would land.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_).parent_path().parent_path() / "escape.txt"));
    EXPECT_TRUE(logged(" !! Skipped '../escape.txt': its path leads outside the current folder."));
    EXPECT_TRUE(logged(" !! Skipped '/abs.txt': its path leads outside the current folder."));
    EXPECT_TRUE(has_text("  . Scavenging...\n  . Scavenging code\n  . Loading code\n  . Scavenging levels/one/a.txt\n"));
    EXPECT_TRUE(logged("  . All done!"));
}

TEST_F(EngineDataTest, UnpacksAZipBlockIntoFolderAndArchive) {
    // Besides plain files the archive holds folder entries, one of them for an empty folder, and a
    // name that climbs out of the target.
    zip_test::make_zip(root_ + "block.zip",
                       {{"lib/", ""}, {"lib/a.so", "A"}, {"b.txt", "B"}, {"../evil", "E"}, {"lib/c/", ""}});
    dat_open(root_ + "engine", "talvo");
    dat_set("talvo", "libs", get("block.zip"), false);
    dat_set("talvo", "not_zip", "plain bytes", false);
    mkdirs("out/P");
    ExportZip archive;
    ASSERT_TRUE(archive.open(root_ + "out.zip"));
    // The prefix "P/" goes before each name, in the folder on disk and in the archive alike; out/P
    // is made beforehand.
    exp_unpack_block_zip("libs", "P/", root_ + "out", archive);
    // A block that is no zip and a block that does not exist must add nothing: the archive is
    // later found to hold four entries, all from "libs".
    exp_unpack_block_zip("not_zip", "P/", root_ + "out", archive);
    exp_unpack_block_zip("missing", "P/", root_ + "out", archive);
    // A zip's directory stands at its end, so the archive is closed before it is read back.
    archive.close();
    const auto entries = zip_test::read_zip(root_ + "out.zip");
    EXPECT_THAT(zip_test::names_of(entries), ElementsAre("P/lib/", "P/lib/a.so", "P/b.txt", "P/lib/c/"));
    EXPECT_EQ(get("out/P/lib/a.so"), "A");
    EXPECT_EQ(get("out/P/b.txt"), "B");
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "out/P/lib/c"));
    // "out/P/" followed by "../evil" would come out as out/evil, so that is the place to look for
    // a stray file.
    EXPECT_FALSE(exists("out/evil"));
    // The name is logged before its write is tried, so the refused entry is listed too. The
    // refusal does not stop the work: lib/c/, which follows it in the block, is still unpacked.
    EXPECT_TRUE(has_text("  . lib/\n  . lib/a.so\n  . b.txt\n  . ../evil\n !! Failed to write 'P/../evil' into zip file.\n"));
}

}  // namespace
