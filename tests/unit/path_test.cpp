/*
 * Checks the path functions in two groups: rules on text alone, and lookups that depend on the
 * process, current and root folders. The second group runs on a fixture whose temporary folder,
 * root_, starts out as all three. Tests write files there with put() and move the current folder,
 * so a lookup's result depends on the steps before it.
 */
#include "files_fixture.h"
#include "talvo/files/path.h"

namespace {

TEST(PathModel, AbsoluteTest) {
    // A drive letter with a colon is enough: "C:rel" counts as absolute although no separator
    // follows, and so does a lone leading slash of either kind.
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"", false}, {"/", true}, {"\\", true}, {"a", false}, {"C:", true}, {"C:rel", true},
        {"\\\\server\\share", true}, {"data/x", false}, {"./x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_is_absolute(c.path), c.absolute) << c.path;
}

TEST(PathModel, Normalize) {
    // A ".." takes away the segment before it under a root or drive, so "C:/a/.." gives "C:", but
    // a leading "a/.." is kept. Of a run of separators the first one stays, which is why "a\/b"
    // becomes "a\b".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:/a//b/./../c", "C:/a/c"},
        {"a/./b", "a/b"},
        {"a\\.\\b", "a\\b"},
        {"a/.", "a"},
        {"/./x", "/x"},
        {"C:/a/b/../c", "C:/a/c"},
        {"C:/a/..", "C:"},
        {"a/..", "a/.."},
        {"../x", "../x"},
        {"a/../..", "a"},  // the kept ".." is removed by the next one
        {"a/.x/..y", "a/.x/..y"},
        {"a//b///c", "a/b/c"},
        {"a\\/b", "a\\b"},
        {"a/b/", "a/b/"},
        {"x/./", "x/"},
        {"/a/..", "/"},  // a rooted path stays rooted
        {"/a/../b", "/b"},
        {"/home/u/game/../save/./x.sav", "/home/u/save/x.sav"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(path_normalize(c.in), c.out) << c.in;
}

TEST(PathModel, NormalizeHasNoSegmentLimit) {
    std::string deep = "/r";
    for (int i = 0; i < 1000; ++i) deep += "/d";
    for (int i = 0; i < 1000; ++i) deep += "/..";
    EXPECT_EQ(path_normalize(deep), "/r");
}

class PathFolders : public FilesTest {};

TEST_F(PathFolders, InitFillsTheFolders) {
    EXPECT_EQ(path_process_folder(), root_);
    EXPECT_EQ(path_current_folder(), root_);
    EXPECT_EQ(path_root_folder(), root_);
    EXPECT_EQ(path_executable_name(), "talvo");
    // This getter returns no trailing slash, unlike the three folder getters above, so one is
    // added before comparing.
    EXPECT_EQ(path_executable_folder() + "/", root_);
    EXPECT_EQ(std::filesystem::current_path().string() + "/", root_);
}

TEST_F(PathFolders, Relative) {
    // The process folder is root_, e.g. /tmp/talvo-files-XXXXXX/.
    const std::string parent = root_.substr(0, root_.rfind('/', root_.size() - 2) + 1);
    // For a root_ of "/tmp/t/" the search skips the final slash, so parent is "/tmp/" and last is
    // "t".
    const std::string last = root_.substr(parent.size(), root_.size() - parent.size() - 1);
    std::string to_top;
    // Starts at 1 to pass over the leading slash: "/tmp/t/" has two more, so to_top is "../../".
    for (size_t i = 1; i < root_.size(); ++i)
        if (root_[i] == '/') to_top += "../";
    struct Case {
        std::string path, out;
    } cases[] = {
        {root_ + "data/x.png", "data/x.png"},
        {parent + "other/x", "../other/x"},
        {parent + last + "z/x", "../" + last + "z/x"},  // a sibling sharing the name's start
        {root_, ""},
        {"/", to_top},
        {root_ + "a\\b", "a\\b"},
        {"data/x", "data/x"},
        {"D:/x", "D:/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_relative(c.path, false), c.out) << c.path;
    EXPECT_EQ(path_relative(root_ + "a/../b", true), "b");
}

TEST_F(PathFolders, ResolveLooksInCurrentThenRootThenAsGiven) {
    put("x.png", "root");
    EXPECT_EQ(path_resolve("x.png", false), "x.png");
    put("sub/x.png", "sub");
    path_set_current_folder(root_ + "sub/");
    // Both folders now hold x.png and the current one wins; the result is still written relative
    // to the process folder.
    EXPECT_EQ(path_resolve("x.png", false), "sub/x.png");
    EXPECT_EQ(path_resolve("sub\\x.png", false), "sub/x.png");  // found beside the executable
    EXPECT_EQ(path_resolve("", false), root_ + "sub/");
    // Missing: an error without allow-missing, else the path in the current folder.
    EXPECT_EQ(path_resolve("new.txt", false), "");
    EXPECT_TRUE(logged("ERR Could not find 'new.txt'."));
    EXPECT_EQ(path_resolve("new.txt", true), "sub/new.txt");
    EXPECT_EQ(path_resolve("../up/./n.txt", true), "up/n.txt");
}

TEST_F(PathFolders, ResolveAbsolute) {
    put("a.txt", "a");
    EXPECT_EQ(path_resolve(root_ + "a.txt", false), root_ + "a.txt");
    const std::string missing = root_ + "missing\\m.txt";
    EXPECT_EQ(path_resolve(missing, false), "");
    // The message quotes the path as given, backslash included, while the allowed result below has
    // it turned into a slash.
    EXPECT_TRUE(logged("ERR Could not find '" + missing + "'."));
    EXPECT_EQ(path_resolve(missing, true), root_ + "missing/m.txt");
}

TEST_F(PathFolders, ResolveExtension) {
    put("font.ttf", "f");
    put("font.TTF.ttf", "g");
    EXPECT_EQ(path_resolve_ext("font", ".ttf", false), "font.ttf");
    EXPECT_EQ(path_resolve_ext("font.ttf", ".ttf", false), "font.ttf");
    EXPECT_EQ(path_resolve_ext("font", "ttf", false), "font.ttf");
    // The ending is compared with case, so ".ttf" is still added to "font.TTF".
    EXPECT_EQ(path_resolve_ext("font.TTF", ".ttf", false), "font.TTF.ttf");
}

TEST_F(PathFolders, StatusQueries) {
    put("sub/f.txt", "f");
    path_set_current_folder(root_ + "sub/");
    EXPECT_TRUE(path_is_file("f.txt"));
    EXPECT_FALSE(path_is_folder("f.txt"));
    EXPECT_TRUE(path_is_folder(""));  // the current folder
    EXPECT_FALSE(path_is_file(""));
    EXPECT_TRUE(path_is_folder(root_ + "sub\\"));
    EXPECT_FALSE(path_is_file("sub/f.txt"));  // no lookup beside the executable
    EXPECT_TRUE(path_exists("sub/f.txt"));    // as given: from the process folder
    EXPECT_FALSE(path_exists("f.txt"));
    EXPECT_EQ(path_file_size("sub/f.txt"), 1u);
    // A missing file also reports 0, so the size alone can't tell it from an empty one.
    EXPECT_EQ(path_file_size("nothing"), 0u);
}

TEST_F(PathFolders, MakeAbsoluteAndParent) {
    path_set_current_folder(root_ + "sub/");
    EXPECT_EQ(path_make_absolute("a\\..\\b.tvo"), root_ + "sub/b.tvo");
    EXPECT_EQ(path_make_absolute("/x/./y"), "/x/y");
    EXPECT_EQ(path_parent("a/b\\c"), "a/b");
    EXPECT_EQ(path_parent("abc"), "abc");
    // Unlike path_make_absolute, this starts from the process folder: the current folder is sub/,
    // yet the result has no "sub/".
    EXPECT_EQ(path_absolute("x/../y"), root_ + "y");
    EXPECT_EQ(path_absolute("/../a//b/"), "/a/b/");
}

}  // namespace
