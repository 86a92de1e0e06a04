// Project export of a small project to every target: the entries of each
// archive read back with libzip, the loose folders beside them, the packed
// project read back by the loader, the icon on each target, the checks of the
// package name and of paths, and the warnings of each failure.
#include <gmock/gmock.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <lodepng.h>

#include "files_fixture.h"
#include "pe_support.h"
#include "talvo/core/script.h"
#include "talvo/files/dat.h"
#include "talvo/files/folders.h"
#include "talvo/files/project.h"
#include "talvo/platform/pe_resources.h"
#include "talvo/tools/export.h"
#include "talvo/tools/package.h"
#include "zip_support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using zip_test::find_entry;
using zip_test::names_of;
using zip_test::read_zip;

namespace {

// The project lives in "proj/", the current folder; "outside.txt" lies beside it.
constexpr const char* kExportInfo =
    "> title: My Game\n"
    "> dev: Me\n"
    "> package: game\n"
    "# a comment\n"
    "include : lua : game.lua\n"
    "include : txt : notes.txt\n"
    "include : png : gfx/a\n"
    "copy : png : gfx/a\n"
    "copy : wav : sfx/b.wav\n"
    "copy : fil : levels/one/map.dat\n"
    "make : dir : saves\n"
    "ignore : fil : secret.txt\n"
    "include : fil : gone.dat\n"
    "copy : fil : gone.dat\n";

// Entries made by the copy and make lines of kExportInfo. The folders needed by the copied files
// come first, shorter paths before longer ones and equal lengths by name, so "gfx/" precedes
// "sfx/", then "levels/", then "levels/one/". The files follow in the order of their lines, and
// the folder of the make line comes last. "gone.dat" has a copy line but no file on disk, so it
// has no entry.
const std::vector<std::string> kCopyEntries = {"gfx/",  "sfx/",      "levels/", "levels/one/", "gfx/a",
                                               "sfx/b.wav", "levels/one/map.dat", "saves/"};

// Takes the first list by value, so the caller's list stays as it was and calls can be nested to
// build up one expected order.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Used for the macOS bundle, where "gfx/" becomes "game.app/Contents/MacOS/gfx/".
std::vector<std::string> prefixed(const std::string& prefix, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(prefix + n);
    return out;
}

// Runs each test on a fresh copy of the small project. The tests work through global state, namely
// g_project, the current folder, the "talvo" dat and the log, so what a test changes there must be
// undone in TearDown.
class ExportTest : public FilesTest {
protected:
    // The base fixture goes first because put needs root_. The files are written before the export
    // info is read, and the project path is set before it as well. put works from root_ and not
    // from the current folder, so its paths keep their "proj/" after the change of folder.
    void SetUp() override {
        FilesTest::SetUp();
        put("proj/game.lua", "log('hi')\n");
        put("proj/notes.txt", "line one\r\nline two\r\n");
        put("proj/gfx/a.png", "PNGBYTES");
        put("proj/sfx/b.wav", "WAVBYTES");
        put("proj/levels/one/map.dat", "MAP");
        put("proj/secret.txt", "secret");
        mkdirs("proj/saves");
        put("outside.txt", "outside");
        path_change_current("proj");
        prj_set_path("game.lua");
        info(kExportInfo);
    }
    // g_project and the "talvo" dat outlive a test object, so they are reset here or the next test
    // would start with this one's title, package or engine blocks. The base comes last since it
    // closes the log and deletes the folder.
    void TearDown() override {
        dat_close("talvo");
        g_project = Project{};
        prj_unload();
        FilesTest::TearDown();
    }

    // Writes the export info and reads it, as a developer build does before exporting.
    void info(const std::string& text) {
        // Overwrites the earlier text, so a test that calls info again must pass kExportInfo along
        // with its extra lines if it still wants the usual entries.
        put("proj/game_export_info", text);
        prj_read_export_info();
    }

    // Reads the archive from disk again on each call and returns a temporary. A pointer from
    // find_entry into it lasts only to the end of that full expression, so tests either copy the
    // data at once or keep the list in a variable.
    std::vector<zip_test::ZipEntry> package(const std::string& base) const {
        return read_zip(root_ + "proj/game_exports/" + base + ".zip");
    }
    // A missing file reads as "" just like an empty one, so comparing with "" doesn't prove that
    // the file is there; loose_exists does.
    std::string loose(const std::string& base, const std::string& name) const {
        return get("proj/game_exports/" + base + "/" + name);
    }
    bool loose_exists(const std::string& base, const std::string& name) const {
        return exists("proj/game_exports/" + base + "/" + name);
    }

    // Fills each block with its own name in angle brackets, such as "<sdl2_so>", so a test can
    // tell from an entry's bytes which block it was made from.
    void open_engine_data() {
        dat_open(root_ + "talvo", "talvo");
        for (const char* block : {"export_exe_sl", "export_mac", "export_mac_sl", "export_linux", "export_linux_sl",
                                  "sdl2_dll", "steam_api_dll", "discord_game_sdk_dll", "sdl2_dylib",
                                  "freetype_dylib", "steam_api_dylib", "sdl2_so", "steam_api_so"})
            dat_set("talvo", block, std::string("<") + block + ">", false);
        // This block alone needs a real executable, because the Windows export writes the icon
        // into its resources.
        dat_set("talvo", "export_exe", pe_test::make_pe(), false);
    }

    // Keeps only lines that end in a newline: "a\nb\nc" gives "a" and "b". The log lines the tests
    // look for are all complete ones.
    static std::vector<std::string> split_lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // True when the log holds these lines in this order (others may stand between).
    bool has_lines(const std::vector<std::string>& expected) const {
        // One pass is enough: at moves on when the next expected line turns up, and each log line
        // can satisfy one expected line at most. A line expected twice must therefore stand twice
        // in the log.
        const std::vector<std::string> lines = split_lines(log_text());
        size_t at = 0;
        for (const std::string& line : lines)
            if (at < expected.size() && line == expected[at]) ++at;
        return at == expected.size();
    }

    // A 2 x 2 RGBA icon written as a PNG.
    void put_icon(const std::string& relative) {
        // Four bytes for each pixel, with the alpha values 255, 127, 128 and 0.
        // TheIconGoesIntoEachTarget repeats these sixteen bytes in its expected images, so both
        // places must change together.
        const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 127, 0, 0, 255, 128, 9, 9, 9, 0};
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(lodepng_encode32_file((root_ + relative).c_str(), pixels, 2, 2), 0u);
    }
};

// Compares whole name lists, so a missing, extra or misplaced entry fails. "all" stands for six
// targets: three systems, each with and without Steam.
TEST_F(ExportTest, EveryTargetGetsItsEntriesInOrder) {
    exp_project({"all"});
    // Built without the Steam library, so the same list serves the steamless package, and the
    // Steam one only adds its library at the end.
    const std::vector<std::string> windows =
        concat(concat({"game.exe", "data.tvo"}, kCopyEntries), {"SDL2.dll", "discord_game_sdk.dll"});
    EXPECT_THAT(names_of(package("game_windows")), ElementsAreArray(concat(windows, {"steam_api.dll"})));
    EXPECT_THAT(names_of(package("game_windows_steamless")), ElementsAreArray(windows));

    // The executable has no extension on Linux. That is why a project folder named "game" clashes
    // here, as CopiesNeverReplaceThePackagesOwnEntries checks.
    const std::vector<std::string> linux = concat(concat({"game", "data.tvo"}, kCopyEntries), {"libSDL2-2.0.so.0"});
    EXPECT_THAT(names_of(package("game_linux")), ElementsAreArray(concat(linux, {"libsteam_api.so"})));
    EXPECT_THAT(names_of(package("game_linux_steamless")), ElementsAreArray(linux));

    // On macOS the executable, the packed project, the copies and the libraries all go below this
    // folder inside the bundle.
    const std::string macos = "game.app/Contents/MacOS/";
    // Each bundle folder has an entry of its own, with parents ahead of their children and ahead
    // of the files in them.
    const std::vector<std::string> bundle = concat(
        concat({"game.app/", "game.app/Contents/", "game.app/Contents/MacOS/", "game.app/Contents/Resources/",
                macos + "game", macos + "data.tvo"},
               prefixed(macos, kCopyEntries)),
        {macos + "libSDL2-2.0.0.dylib", macos + "libfreetype.6.dylib"});
    // The property list comes after the libraries, so the Steam library stands between the shared
    // part and info.plist.
    EXPECT_THAT(names_of(package("game_mac")),
                ElementsAreArray(concat(bundle, {macos + "libsteam_api.dylib", "game.app/Contents/info.plist"})));
    EXPECT_THAT(names_of(package("game_mac_steamless")),
                ElementsAreArray(concat(bundle, {"game.app/Contents/info.plist"})));

    // Only the order of these lines is fixed. The first four come from reading the export info in
    // SetUp, the others from the export, where the Windows target runs before the steamless Linux
    // one.
    EXPECT_TRUE(has_lines({"  . treating title: My Game", "  . treating game.lua", "  . treating secret.txt",
                           "  . excluding secret.txt", "  . Exporting win", "  . win export done.",
                           "  . Exporting linux_sl", "  . linux_sl export done.", "  . Done exporting!"}));
    // Had the line "# a comment" been treated, the log would show it without its first character,
    // which explains the two spaces in this text.
    EXPECT_THAT(log_text(), Not(HasSubstr("treating  a comment")));
}

// Walks each archive and looks up every entry in the folder of the same base name, so the two
// outputs of one target can't drift apart. It checks in that direction only: an extra loose file
// would go unnoticed here.
TEST_F(ExportTest, LooseFoldersHoldTheArchivesEntries) {
    exp_project({"win", "linux", "mac"});
    for (const char* base : {"game_windows", "game_linux", "game_mac"}) {
        const auto entries = package(base);
        // With an empty list the loop below would check nothing and the test would pass.
        ASSERT_FALSE(entries.empty()) << base;
        for (const auto& e : entries) {
            // Entries without data are left out of the method check. Here those are the folders
            // and, as no engine data is open, the executables and libraries.
            if (!e.data.empty()) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
            // A trailing slash marks a folder entry, which has no bytes to compare and must exist
            // as a folder on disk.
            if (e.name.back() == '/')
                EXPECT_TRUE(std::filesystem::is_directory(root_ + "proj/game_exports/" + base + "/" + e.name)) << e.name;
            else
                EXPECT_EQ(loose(base, e.name), e.data) << base << " " << e.name;
        }
    }
    // Copies are named as the export info writes them, without the extension found.
    const auto windows = package("game_windows");
    EXPECT_EQ(find_entry(windows, "gfx/a")->data, "PNGBYTES");
    EXPECT_EQ(find_entry(windows, "levels/one/map.dat")->data, "MAP");
    // Without engine data every executable and library is empty.
    EXPECT_EQ(find_entry(windows, "game.exe")->data, "");
    EXPECT_EQ(find_entry(windows, "SDL2.dll")->data, "");
    // Unpacked, only the owner may change anything; the executables of Linux
    // and macOS may be run.
    for (const auto& [base, executable] : {std::pair{"game_windows", ""}, std::pair{"game_linux", "game"},
                                           std::pair{"game_mac", "game.app/Contents/MacOS/game"}}) {
        // For Windows the executable's name is given as "", which matches no entry, so game.exe is
        // expected to be an ordinary 0644 file.
        for (const auto& e : package(base)) {
            // The upper 16 bits of the external attributes hold the Unix mode with its file type:
            // 0100755 is a regular file with rwxr-xr-x, 040755 a folder with the same rights.
            const uint32_t mode = e.attributes >> 16;
            if (e.name == executable)
                EXPECT_EQ(mode, 0100755u) << e.name;
            else if (e.name.back() == '/')
                EXPECT_EQ(mode, 040755u) << e.name;
            else
                EXPECT_EQ(mode, 0100644u) << e.name;
            // An unpacker reads those upper bits as a Unix mode only if the entry says it was made
            // on Unix, so this holds for the Windows package too.
            EXPECT_EQ(e.system, ZIP_OPSYS_UNIX);
        }
    }
}

// Takes data.tvo out of the archive and gives its bytes to the loader, which replaces what SetUp
// put into g_project. What is checked afterwards therefore comes from the pack.
TEST_F(ExportTest, PackedProjectReadsBack) {
    exp_project({"win", "linux_sl"});
    const std::string packed = find_entry(package("game_windows"), "data.tvo")->data;
    // The packed project doesn't depend on the target: Windows with Steam and Linux without it
    // hold the same bytes.
    EXPECT_EQ(find_entry(package("game_linux_steamless"), "data.tvo")->data, packed);
    std::string error;
    ASSERT_TRUE(prj_load_bytes(packed, "data.tvo", &error)) << error;
    EXPECT_EQ(g_project.title, "My Game");
    EXPECT_EQ(g_project.developer, "Me");
    EXPECT_EQ(g_project.path, "game.lua");
    // Only include lines put files into the pack, in their order and under the names they were
    // written with. "gone.dat" is included too but has no file, so it gets no key.
    EXPECT_THAT(prj_file_keys(), ElementsAre("game.lua", "notes.txt", "gfx/a"));
    EXPECT_EQ(prj_read_file("game.lua"), "log('hi')\n");
    // The file on disk has "\r\n" line ends, while the pack holds plain "\n" because the line
    // includes it as txt.
    EXPECT_EQ(prj_read_file("notes.txt"), "line one\nline two\n");  // text mode
    EXPECT_EQ(prj_read_file("gfx/a"), "PNGBYTES");
    // The same project exports to the same bytes.
    exp_project({"win"});
    // Nothing that differs from run to run, such as the time, may go into data.tvo. This export
    // also starts with g_project filled from the pack rather than from the export info.
    EXPECT_EQ(find_entry(package("game_windows"), "data.tvo")->data, packed);
}

// An empty list means "win", and "all" counts only as the first name, where it replaces the rest
// of the list. Elsewhere "all" is an unknown name like "3" or "Win": it gets an "Exporting" line
// but no "export done." line. Names are case-sensitive, and a repeated name is exported again.
TEST_F(ExportTest, TargetLists) {
    struct Case {
        std::vector<std::string> targets;
        std::vector<std::string> exported;  // "Exporting " lines in order
        std::vector<std::string> done;
    };
    const Case cases[] = {
        {{}, {"win"}, {"win"}},
        {{"all", "linux"}, {"win", "win_sl", "mac", "mac_sl", "linux", "linux_sl"},
         {"win", "win_sl", "mac", "mac_sl", "linux", "linux_sl"}},
        {{"linux", "all"}, {"linux", "all"}, {"linux"}},
        {{"windows", "3", "Win", "linux", "linux"}, {"windows", "3", "Win", "linux", "linux"}, {"windows", "linux", "linux"}},
    };
    // The cases share one log and one project, so each starts by removing the packages of the case
    // before it.
    for (const Case& c : cases) {
        std::filesystem::remove_all(root_ + "proj/game_exports");
        // The log keeps growing during a test; what lies beyond this size was written by this
        // case.
        const size_t before = log_text().size();
        exp_project(c.targets);
        const std::string text = log_text().substr(before);
        std::vector<std::string> exported, done;
        for (const std::string& line : split_lines(text)) {
            // 14 is the length of "  . Exporting ", so the rest of the line is the target's name.
            if (line.rfind("  . Exporting ", 0) == 0) exported.push_back(line.substr(14));
            // " export done." has 13 characters and the leading "  . " has 4, 17 together. "  .
            // win export done." has 20, which leaves 3 for "win". Asking for more than 17 also
            // keeps the subtractions from wrapping around on short lines.
            if (line.size() > 17 && line.compare(line.size() - 13, 13, " export done.") == 0)
                done.push_back(line.substr(4, line.size() - 17));
        }
        EXPECT_EQ(exported, c.exported);
        EXPECT_EQ(done, c.done);
    }
    // "windows" makes the package of "win".
    EXPECT_TRUE(exists("proj/game_exports/game_windows.zip"));
    EXPECT_FALSE(exists("proj/game_exports/windows"));
}

// A second export clears the target's own folder but leaves the exports folder around it alone, so
// a user's file beside the packages survives.
TEST_F(ExportTest, ExportingAgainReplacesThePackage) {
    exp_project({"linux"});
    put("proj/game_exports/game_linux/stale.txt", "old");
    put("proj/game_exports/keep.txt", "mine");
    // The extra copy line names a file that an earlier line ignores, and it is copied all the
    // same. Finding it in the archive shows that the zip was written anew as well.
    info(std::string(kExportInfo) + "copy : fil : secret.txt\n");
    exp_project({"linux"});
    EXPECT_FALSE(exists("proj/game_exports/game_linux/stale.txt"));
    EXPECT_TRUE(exists("proj/game_exports/keep.txt"));
    EXPECT_NE(find_entry(package("game_linux"), "secret.txt"), nullptr);
}

// Both checks come before any folder is made. In the second half the package name is still empty
// too, so the message about the project shows that the project path is checked first.
TEST_F(ExportTest, NoProjectOrNoPackageStopsBeforeAnything) {
    g_project.package.clear();
    exp_project({"win"});
    EXPECT_TRUE(logged("ERR Can't export without a package name in export info.")) << log_text();
    g_project.path.clear();
    exp_project({"win"});
    EXPECT_TRUE(logged("ERR No loaded project to export.")) << log_text();
    EXPECT_FALSE(exists("proj/game_exports"));
    EXPECT_FALSE(exists("proj/project_exports"));
}

// The package name becomes part of the folder and file names of the export, so a separator or a
// dot name could place them elsewhere. Such a name stops the whole export, even for "all".
TEST_F(ExportTest, PackageNamesThatAreNoPlainNameAreRefused) {
    for (const char* name : {"../evil", "a/b", "a\\b", "..", "."}) {
        info(std::string("> package: ") + name + "\ninclude : lua : game.lua\n");
        exp_project({"all"});
        EXPECT_TRUE(logged(std::string("ERR Can't export with the package name '") + name +
                           "': it must be a plain file name."))
            << log_text();
    }
    // From "proj/" the name "../evil" would give "../evil_exports", which is this folder beside
    // the project. In the same way "a/b" would need a folder "proj/a".
    EXPECT_FALSE(exists("evil_exports"));
    EXPECT_FALSE(exists("proj/a"));
    // Dots inside a name and spaces are fine; only "." and ".." as the whole name are refused.
    for (const char* name : {"a.b", "My Game"}) EXPECT_TRUE(exp_package_name_safe(name)) << name;
}

// Covers a leading "..", an absolute path, ".." alone, and a path that first enters a folder and
// then climbs further than it went down. The last line repeats that with backslashes, which count
// as separators on every host. A bad path costs only its own entry, and the export goes on.
TEST_F(ExportTest, PathsLeavingThePackageFolderAreLeftOut) {
    const std::string absolute = root_ + "outside.txt";
    info(std::string(kExportInfo) + "copy : fil : ../outside.txt\ncopy : fil : " + absolute +
         "\nmake : dir : ..\ncopy : fil : gfx/../../outside.txt\ncopy : fil : gfx\\..\\..\\outside.txt\n");
    exp_project({"win", "mac"});
    for (const std::string& text : {std::string("../outside.txt"), absolute, std::string(".."),
                                    std::string("gfx/../../outside.txt"), std::string("gfx\\..\\..\\outside.txt")})
        EXPECT_TRUE(logged(" !! Left '" + text + "' out of the export: its path leads outside the package folder."))
            << text;
    // The list is exactly the one without the added lines, so neither the files nor any folder
    // entries for them got in.
    EXPECT_THAT(names_of(package("game_windows")),
                ElementsAreArray(concat(concat({"game.exe", "data.tvo"}, kCopyEntries),
                                        {"SDL2.dll", "discord_game_sdk.dll", "steam_api.dll"})));
    // "../outside.txt" taken from "proj/game_exports/game_windows/" would end up here.
    EXPECT_FALSE(exists("proj/game_exports/outside.txt"));
    EXPECT_FALSE(exists("proj/outside.txt"));
    EXPECT_EQ(get("outside.txt"), "outside");
}

// The project has files with the names of the packed project, of two libraries and of a folder
// that clashes with the Linux executable. The package's own entry wins each time, with a warning,
// but only in targets that really make that entry.
TEST_F(ExportTest, CopiesNeverReplaceThePackagesOwnEntries) {
    put("proj/data.tvo", "not the packed project");
    put("proj/SDL2.dll", "a library of the project's");
    put("proj/steam_api.dll", "the project's Steam library");
    put("proj/game/readme.txt", "readme");
    info(std::string(kExportInfo) +
         "copy : fil : data.tvo\ncopy : fil : SDL2.dll\ncopy : fil : steam_api.dll\ncopy : fil : game/readme.txt\n");
    exp_project({"win", "win_sl", "linux"});
    // The two names differ when a folder is in the way: "game/readme.txt" is left out because of
    // "game".
    const auto taken = [this](const std::string& entry, const std::string& own) {
        return logged(" !! Left '" + entry + "' out of the package: the package's own '" + own + "' takes its place.");
    };
    // Each package has each name once, its own entry, loose and archived alike.
    for (const char* base : {"game_windows", "game_windows_steamless", "game_linux"}) {
        const auto entries = package(base);
        std::vector<std::string> names = names_of(entries);
        // adjacent_find compares neighbours only, so equal names must first be sorted next to each
        // other.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << base;
        EXPECT_NE(find_entry(entries, "data.tvo")->data, "not the packed project") << base;
        EXPECT_EQ(loose(base, "data.tvo"), find_entry(entries, "data.tvo")->data) << base;
    }
    EXPECT_TRUE(taken("data.tvo", "data.tvo"));
    // No engine data is open, so the package's own library is empty and can be told from the
    // project's file by its bytes.
    EXPECT_EQ(find_entry(package("game_windows"), "SDL2.dll")->data, "");
    EXPECT_EQ(loose("game_windows", "SDL2.dll"), "");
    EXPECT_TRUE(taken("SDL2.dll", "SDL2.dll"));
    // Without Steam the package makes no Steam library: the project's is copied.
    EXPECT_EQ(find_entry(package("game_windows"), "steam_api.dll")->data, "");
    EXPECT_EQ(find_entry(package("game_windows_steamless"), "steam_api.dll")->data, "the project's Steam library");
    // A folder named like the Linux executable is left out there, kept elsewhere.
    EXPECT_EQ(find_entry(package("game_windows"), "game/readme.txt")->data, "readme");
    // On disk one name can't be both a file and a folder. Since "game" is the executable on Linux,
    // the folder and the file in it are both left out, each with its own warning below.
    EXPECT_EQ(find_entry(package("game_linux"), "game/readme.txt"), nullptr);
    EXPECT_EQ(find_entry(package("game_linux"), "game/"), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "proj/game_exports/game_linux/game"));
    EXPECT_TRUE(taken("game", "game"));
    EXPECT_TRUE(taken("game/readme.txt", "game"));
}

// Only a whole part that is ".." makes a path unsafe, so "..a/b.." passes. "a/../b" is refused
// even though it would stay inside, and so are an empty path, a leading separator and a drive such
// as "C:".
TEST_F(ExportTest, EntryPathSafety) {
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"a.png", true},     {"gfx/a.png", true},  {"a/./b", true},    {"..a/b..", true}, {"a//b", true},
        {"", false},         {"..", false},        {"../a", false},    {"a/../b", false}, {"a\\..\\b", false},
        {"a/..", false},     {"/etc/x", false},    {"\\x", false},     {"C:x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(exp_entry_path_safe(c.path), c.safe) << c.path;
    // Length decides first and the alphabet only between equal lengths, so "sfx" precedes "levels"
    // while "gfx" precedes "sfx". A parent folder is shorter than anything in it and so always
    // comes before it. A path never precedes itself, as a sort requires.
    EXPECT_TRUE(exp_path_shorter("sfx", "levels"));
    EXPECT_TRUE(exp_path_shorter("gfx", "sfx"));
    EXPECT_FALSE(exp_path_shorter("sfx", "gfx"));
    EXPECT_FALSE(exp_path_shorter("gfx", "gfx"));
}

// Each system takes the icon in another form: as a resource inside the Windows executable, as the
// untouched PNG on Linux and as an icns file in the macOS bundle.
TEST_F(ExportTest, TheIconGoesIntoEachTarget) {
    open_engine_data();
    put_icon("proj/icon.png");
    // kExportInfo ends with a newline, so the added line stands on its own.
    info(std::string(kExportInfo) + "> icon: icon.png\n");
    exp_project({"win", "win_sl", "linux", "mac"});

    // Windows: the loose executable and the archived one carry the new icon image.
    const std::string exe = find_entry(package("game_windows"), "game.exe")->data;
    EXPECT_EQ(loose("game_windows", "game.exe"), exe);
    std::vector<ResourceItem> items;
    ASSERT_TRUE(res_list(exe, &items));
    // Stops the test before the two items are indexed below.
    ASSERT_EQ(items.size(), 2u);
    // The expected bytes come from the program's own converter, given the pixels of put_icon. This
    // proves that the PNG was decoded and the right image stored, not that the resource layout
    // itself is correct.
    EXPECT_EQ(items[0].data, exp_icon_resource({{255, 0, 0, 255, 0, 255, 0, 127, 0, 0, 255, 128, 9, 9, 9, 0}, 2, 2}));
    EXPECT_EQ(items[1].data, "GROUP");
    // A template that is no executable keeps its bytes, with the two warnings.
    EXPECT_EQ(find_entry(package("game_windows_steamless"), "game.exe")->data, "<export_exe_sl>");
    EXPECT_TRUE(has_lines({" !! Oops, failed.", " !! Failed to write."}));

    const auto linux = package("game_linux");
    // The icon is the first entry of the Linux package, ahead of the executable.
    EXPECT_EQ(names_of(linux).front(), "game.png");
    EXPECT_EQ(find_entry(linux, "game.png")->data, get("proj/icon.png"));
    EXPECT_EQ(find_entry(linux, "game")->data, "<export_linux>");
    EXPECT_EQ(find_entry(linux, "libsteam_api.so")->data, "<steam_api_so>");

    const auto mac = package("game_mac");
    // The icns file is the last entry, even after info.plist, which is otherwise the end of the
    // macOS package.
    EXPECT_EQ(names_of(mac).back(), "game.app/Contents/Resources/game.icns");
    EXPECT_EQ(find_entry(mac, "game.app/Contents/Resources/game.icns")->data,
              exp_make_icns({{255, 0, 0, 255, 0, 255, 0, 127, 0, 0, 255, 128, 9, 9, 9, 0}, 2, 2}));
    EXPECT_EQ(find_entry(mac, "game.app/Contents/MacOS/game")->data, "<export_mac>");
}

// Whether a broken icon matters depends on the target. Windows and macOS have to decode it and go
// on without it, while Linux only copies the bytes.
TEST_F(ExportTest, AnIconThatDoesNotDecodeOrIsMissing) {
    open_engine_data();
    put("proj/icon.png", "not a png");
    info(std::string(kExportInfo) + "> icon: icon.png\n");
    exp_project({"win", "linux", "mac"});
    // The executable must equal the template byte for byte, so a failed icon doesn't leave it half
    // changed.
    EXPECT_EQ(find_entry(package("game_windows"), "game.exe")->data, pe_test::make_pe());
    EXPECT_EQ(find_entry(package("game_linux"), "game.png")->data, "not a png");
    EXPECT_EQ(find_entry(package("game_mac"), "game.app/Contents/Resources/game.icns"), nullptr);
    // The property list names the icon all the same.
    EXPECT_THAT(find_entry(package("game_mac"), "game.app/Contents/info.plist")->data, HasSubstr("game.icns"));

    // Outside a script the missing icon's error returns: the export goes on without one.
    info(std::string(kExportInfo) + "> icon: nope.png\n");
    exp_project({"linux"});
    EXPECT_TRUE(logged("ERR Could not find 'nope.png'.")) << log_text();
    // The export above did put a game.png into this archive, so the check also relies on the
    // archive being replaced.
    EXPECT_EQ(find_entry(package("game_linux"), "game.png"), nullptr);
}

// The same missing icon as in the test before, but with a script running: the error now ends the
// Lua call, so neither the second target nor the rest of the script runs.
TEST_F(ExportTest, FromAScriptAMissingIconEndsTheExportAndTheCall) {
    info(std::string(kExportInfo) + "> icon: nope.png\n");
    scr_open();
    lua_State* L = scr_state();
    // luaL_loadstring only compiles the text and leaves it on the stack as a function; the
    // scr_pcall that follows runs it without arguments.
    ASSERT_EQ(luaL_loadstring(L, "export('linux', 'mac') log('not reached')"), 0);
    EXPECT_NE(scr_pcall(L, 0, 0), 0);
    scr_close();
    EXPECT_TRUE(logged("ERR Could not find 'nope.png'.")) << log_text();
    EXPECT_FALSE(logged("  . not reached"));
    // The exports folder is already made when the icon is looked up, but nothing of the target is,
    // neither its folder nor its archive.
    EXPECT_TRUE(exists("proj/game_exports"));
    EXPECT_FALSE(exists("proj/game_exports/game_linux"));
    EXPECT_FALSE(exists("proj/game_exports/game_linux.zip"));
}

// Archive and loose folder are written independently: each entry that can't go into the zip gets a
// warning and is still written to disk.
TEST_F(ExportTest, AnArchiveThatCannotBeOpenedStillLeavesTheLooseFolder) {
    // put makes the missing folders of a path, which turns "game_linux.zip" itself into a folder.
    put("proj/game_exports/game_linux.zip/blocker", "");  // a folder where the archive goes
    exp_project({"linux"});
    EXPECT_TRUE(logged(" !! Could not open zip file 'proj/game_exports/game_linux.zip' for writing.")) << log_text();
    // Two messages are looked for per file: the failed zip entry and the tail of a line that names
    // the loose file. Only the tail is compared, as the path before it isn't fixed here.
    for (const std::string& name : {"game", "data.tvo", "gfx/a", "libSDL2-2.0.so.0"}) {
        EXPECT_THAT(log_text(), HasSubstr(" !! Failed to write '" + name + "' into zip file.\n"));
        EXPECT_THAT(log_text(), HasSubstr("game_linux/" + name + "'.\n"));
        EXPECT_TRUE(loose_exists("game_linux", name)) << name;
    }
    // Setting the executable mode is a step of its own on the archive, so it has its own warning.
    EXPECT_TRUE(logged(" !! Could not mark 'game' as executable in 'proj/game_exports/game_linux.zip'."));
}

}  // namespace
