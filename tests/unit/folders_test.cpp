/*
 * Checks the functions that change, list, make, empty and remove folders, and those that find the
 * desktop and preference folders. Relative names start from the current folder, which is global
 * state that path_change_current and path_set_current_folder move, so the order of calls within a
 * test matters. Results are compared with the real file system below the fixture's temporary
 * folder and with the log. The environment tests also redirect HOME into that folder, so the
 * user's own folders are never touched.
 */
#include <filesystem>
#include <optional>
#include <tuple>

#include "files_fixture.h"
#include "talvo/files/dat.h"
#include "talvo/files/folders.h"
#include "talvo/files/project.h"

namespace {

namespace fs = std::filesystem;

class FoldersTest : public FilesTest {};

// The function returns the folder it ends up in, relative to the executable's folder and with a
// final slash, so "" means the root. A failed change returns the old folder and leaves it in
// place.
TEST_F(FoldersTest, ChangeCurrentFolder) {
    put("sub/x.png", "sub");
    mkdirs("sub/inner");
    put("x.png", "root");
    EXPECT_EQ(path_print_current(), "");
    EXPECT_EQ(path_change_current("sub"), "sub/");
    EXPECT_TRUE(logged("  . Moved to directory: sub/"));
    EXPECT_EQ(path_current_folder(), root_ + "sub/");
    // Both folders have an x.png; the one in the current folder wins.
    EXPECT_EQ(path_resolve("x.png", false), "sub/x.png");
    EXPECT_EQ(path_change_current("nope"), "sub/");
    EXPECT_TRUE(logged("  . Directory 'nope' not found from sub/"));
    EXPECT_EQ(path_change_current(""), "sub/");
    EXPECT_TRUE(logged("  . Directory '' not found from sub/"));
    EXPECT_EQ(path_change_current("inner\\"), "sub/inner/");
    // Backslashes work as separators too: two steps up from "sub/inner/" lead back to the root.
    EXPECT_EQ(path_change_current("..\\..\\"), "");
    EXPECT_EQ(path_current_folder(), root_);
    // An absolute path is accepted, and its "." part disappears from the result.
    EXPECT_EQ(path_change_current(root_ + "sub/./inner"), "sub/inner/");
    EXPECT_EQ(path_change_current("x.png"), "sub/inner/");  // a file is no folder
}

TEST_F(FoldersTest, ChangeCurrentRemembersInTheMemoryDat) {
    mkdirs("sub");
    dat_open(root_ + "memory", "memory");
    path_change_current("sub");
    EXPECT_EQ(dat_get("memory", "last_cd"), "sub/");
    // Closing the dat writes it to disk, under the name given to dat_open plus ".tvo".
    dat_close("memory");
    EXPECT_TRUE(exists("memory.tvo"));
}

// Lists are sorted and include "." and "..". A missing folder or a file gives an empty list,
// without even those two.
TEST_F(FoldersTest, Listings) {
    put("b.txt", "");
    put("a.txt", "");
    put("sub/c", "");
    using List = std::vector<std::string>;
    // log.txt is in the list because the fixture keeps its log in this folder.
    EXPECT_EQ(path_list_current(), (List{".", "..", "a.txt", "b.txt", "log.txt", "sub"}));
    EXPECT_EQ(path_list_folder("sub", false), (List{".", "..", "c"}));
    EXPECT_EQ(path_list_folder(root_ + "sub", true), (List{".", "..", "c"}));
    EXPECT_EQ(path_list_folder("missing", false), List{});
    // The line ends with a space because the current folder is the root, which prints as "".
    EXPECT_TRUE(logged("  . Directory 'missing' not found from "));
    EXPECT_EQ(path_list_folder("a.txt", true), List{});
    EXPECT_EQ(path_list("", false), List{});
    EXPECT_EQ(path_list(root_ + "missing", true), List{});
    EXPECT_TRUE(logged(" !! Couldn't open directory"));
}

// Tries numbers from 0 upwards, padded with zeros to the given width: with 000 and 001 taken,
// three digits give 002. When no number is left, it warns and returns "".
TEST_F(FoldersTest, FindFreeName) {
    put("shot000.png", "");
    put("shot001.png", "");
    EXPECT_EQ(path_find_free_name("shot", ".png", 3), root_ + "shot002.png");
    mkdirs("sub");
    path_set_current_folder(root_ + "sub/");
    EXPECT_EQ(path_find_free_name("shot", ".png", 3), root_ + "sub/shot000.png");
    // The ".." is resolved in the result, so the name points straight into the root folder and
    // counts the files there.
    EXPECT_EQ(path_find_free_name("../shot", ".png", 3), root_ + "shot002.png");
    path_set_current_folder(root_);
    for (int i = 0; i < 10; ++i) put("d" + std::to_string(i) + ".png", "");
    EXPECT_EQ(path_find_free_name("d", ".png", 1), "");
    EXPECT_TRUE(logged(" !! Could not find a free name for 'd': all 1-digit numbers are already taken."));
    // "d0.png" to "d9.png" don't block two digits, because "d00.png" is another name.
    EXPECT_EQ(path_find_free_name("d", ".png", 2), root_ + "d00.png");
    // With no digits there is nothing to count, so it fails even though "z" itself is free. A
    // negative width behaves the same.
    EXPECT_EQ(path_find_free_name("z", "", 0), "");
    EXPECT_TRUE(logged(" !! Could not find a free name for 'z': all 0-digit numbers are already taken."));
    EXPECT_EQ(path_find_free_name("z", "", -4), "");
    EXPECT_TRUE(logged(" !! Could not find a free name for 'z': all -4-digit numbers are already taken."));
}

TEST_F(FoldersTest, MakeFolders) {
    path_make_folder_in_current("a/b\\c", false);
    EXPECT_TRUE(fs::is_directory(root_ + "a/b/c"));
    put("a/b/c/keep", "x");
    // Making a folder that exists already isn't an error and keeps its contents when the second
    // argument is false.
    path_make_folder_in_current("a/b/c", false);
    EXPECT_TRUE(exists("a/b/c/keep"));
    path_make_folder(root_ + "a/b/c", true);  // cleared
    EXPECT_FALSE(exists("a/b/c/keep"));
    EXPECT_TRUE(fs::is_directory(root_ + "a/b/c"));
}

// The path is 600000 characters long, far beyond what the system accepts. The call must still
// return normally after making the first levels.
TEST_F(FoldersTest, MakeFoldersOfAPathWithVeryManySeparators) {
    // Far more levels than a path can hold: the folders that fit are made.
    std::string path;
    for (int i = 0; i < 300000; ++i) path += "d/";
    path_make_folder_in_current(path, false);
    EXPECT_TRUE(fs::is_directory(root_ + "d/d/d/d"));
}

// Emptying removes links themselves and never what they point to. Names that start with a dot are
// kept.
TEST_F(FoldersTest, EmptyFolderKeepsDotNamesAndNeverFollowsLinks) {
    put("out/.keep", "k");
    put("out/file", "f");
    put("out/deep/er/file", "f");
    put("outside/precious", "p");
    fs::create_directory_symlink(root_ + "outside", root_ + "out/link");
    fs::create_symlink(root_ + "outside/precious", root_ + "out/filelink");
    path_empty_folder(root_ + "out");
    EXPECT_TRUE(exists("out/.keep"));
    EXPECT_FALSE(exists("out/file"));
    EXPECT_FALSE(exists("out/deep"));
    // exists on the plain path would follow the link and look at its target; symlink_status looks
    // at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "out/link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "out/filelink")));
    EXPECT_EQ(get("outside/precious"), "p");
    // The folder itself as a link is not followed either.
    fs::create_directory_symlink(root_ + "outside", root_ + "alias");
    // The file is reached through the alias, so it would be lost if the folder's own link were
    // followed.
    path_empty_folder(root_ + "alias");
    EXPECT_EQ(get("outside/precious"), "p");
}

// Removal looks only in the current folder, unlike reads, which also find files beside the
// executable. Folders are refused even when they are empty.
TEST_F(FoldersTest, RemoveFile) {
    file_remove("");
    EXPECT_TRUE(logged(" !! Couldn't remove file '': file wasn't found."));
    file_remove("missing.txt");
    EXPECT_TRUE(logged(" !! Couldn't remove file 'missing.txt': No such file or directory"));
    put("x.txt", "x");
    file_remove("x.txt");
    EXPECT_TRUE(logged("  . Removed file 'x.txt'."));
    EXPECT_FALSE(exists("x.txt"));
    // Only the current folder: the file beside the executable stays.
    put("save.txt", "s");
    mkdirs("sub");
    path_set_current_folder(root_ + "sub/");
    file_remove("save.txt");
    EXPECT_TRUE(exists("save.txt"));
    mkdirs("sub/folder");
    file_remove("folder");
    EXPECT_TRUE(fs::is_directory(root_ + "sub/folder"));
}

TEST_F(FoldersTest, RevealMissingPathWarns) {
    path_reveal("nothing/here");
    EXPECT_TRUE(logged(" !! Could not open folder at 'nothing/here': path doesn't exist."));
}

// Gives each test a HOME inside the temporary folder and no XDG folders, and restores the real
// values afterwards, since the environment belongs to the whole process.
class EnvironmentTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied because later setenv calls may invalidate the pointer. An unset
            // variable is kept as nullopt, so it can be told from an empty one.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", (root_ + "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The preference folder is remembered once it has been found; without this the next test
        // would get a path in a folder that is deleted.
        path_set_pref_cache("");
        FilesTest::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Without a user-dirs.dirs file the answer is "Desktop" below HOME. The file is first looked for
// in ".config", or in XDG_CONFIG_HOME once that is set. "$HOME" is replaced and a final slash
// dropped, and the folder needn't exist.
TEST_F(EnvironmentTest, DesktopFolder) {
    EXPECT_EQ(path_get_desktop(), root_ + "home/Desktop");
    put("home/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau/\"\n");
    EXPECT_EQ(path_get_desktop(), root_ + "home/Bureau");
    put("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
    setenv("XDG_CONFIG_HOME", (root_ + "cfg").c_str(), 1);
    EXPECT_EQ(path_get_desktop(), "/srv/desk");
}

// Title and developer each become one folder name. Separators turn into "_", so "a/../b\c" gives
// "a_.._b_c", a single harmless name, and a title that is just ".." becomes "_".
TEST_F(EnvironmentTest, PreferenceFolderCannotLeaveItsPlace) {
    g_project.title = "..";
    g_project.developer = "a/../b\\c";
    const std::string pref = path_get_pref();
    EXPECT_EQ(pref, root_ + "home/.local/share/a_.._b_c/_/");
    EXPECT_TRUE(fs::is_directory(pref));
    g_project.title = "Other";
    EXPECT_EQ(path_get_pref(), pref);  // fixed once known
    // An empty name is a folder of its own too, never the shared data folder.
    for (const auto& [title, developer, folder] :
         {std::tuple{"", "Dev", "Dev/_/"}, std::tuple{"Game", "", "_/Game/"}, std::tuple{"", "", "_/_/"}}) {
        // Without clearing the remembered folder, each round would return the first one's path
        // whatever the names are.
        path_set_pref_cache("");
        g_project.title = title;
        g_project.developer = developer;
        EXPECT_EQ(path_get_pref(), root_ + "home/.local/share/" + folder) << title << "|" << developer;
    }
    path_set_pref_cache("");
    // XDG_DATA_HOME is already unset, so now nothing says where the data folder is, and the result
    // is "" with a warning.
    unsetenv("HOME");
    EXPECT_EQ(path_get_pref(), "");
    // Only the start of the line is compared, as the reason after the colon isn't fixed here.
    EXPECT_NE(log_text().find(" !! Could not get the preference folder: "), std::string::npos);
}

}  // namespace
