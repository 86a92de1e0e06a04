/*
 * Puts small game_export_info files on disk, has them read into the entry list, and compares that
 * list, the fields of g_project and the file as written back. A read fills the list and also keeps
 * the bytes it stopped at; a write puts out the list and then those bytes, so the tests read
 * before they write or add. Adding an entry rewrites the file by itself. The list is shared state,
 * and each read replaces what the one before it left.
 */
#include "files_fixture.h"
#include "talvo/files/export_info.h"
#include "talvo/files/project.h"

namespace {

class ExportInfoTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // The list file takes its name from the project: game.lua goes with game_export_info.
        prj_set_path("game.lua");
    }
    // Gives one line per entry: the action letter, the type letter, a bar and the text. "include :
    // png : sprites/hero" shows as "ip|sprites/hero"; entries without a type have a space in its
    // place.
    std::string entries_text() const {
        std::string out;
        for (const ExportInfoEntry& e : prj_export_info()) out += std::string(1, e.action) + e.type + "|" + e.text + "\n";
        return out;
    }
};

TEST_F(ExportInfoTest, ParsesEveryKindOfLine) {
    put("game_export_info",
        "# a comment \n"
        "> title : My Game \n"
        ">dev:Me\n"
        ">  color: red\n"
        "include : png : sprites/hero\n"
        "\tcopy:wav:  sound file.wav  \n"
        "ignore : ogg : music\n"
        "make : dir : saves\n"
        "includ : png : a\n"
        "include : txt : c:/odd:path\n");
    prj_read_export_info();
    // Spaces around the fields go, those inside "sound file.wav" stay, and only the first two
    // colons divide a line, so "c:/odd:path" is kept whole. The package entry comes first because
    // the file names none and the default is added.
    EXPECT_EQ(entries_text(),
              "> | package: project\n"
              "# | a comment \n"
              "> |title: My Game\n"
              "> |dev: Me\n"
              "> |color: red\n"
              "ip|sprites/hero\n"
              "cw|sound file.wav\n"
              "eo|music\n"
              "md|saves\n"
              "#p|a\n"
              "it|c:/odd:path\n");
    EXPECT_EQ(g_project.title, "My Game");
    EXPECT_EQ(g_project.developer, "Me");
    EXPECT_EQ(g_project.package, "project");
    // The unknown action is reported and its line is kept as a '#' entry, not dropped.
    EXPECT_TRUE(logged(" !! export info 'includ' wasn't recognized for file 'a'."));
}

TEST_F(ExportInfoTest, WritesAndReadsBackTheSame) {
    put("game_export_info",
        ">title:My Game\n"
        "include : png : a\n"
        "includ : png : b\n"
        "make : dir : saves\n");
    prj_read_export_info();
    // No write call follows the adds: each one that changes the list has already rewritten the
    // file.
    prj_add_export_entry("music.ogg", 'o', 'i');
    // A blank type leaves the middle field empty, as in "copy : : loose", which keeps a colon in
    // the name that follows from being taken for a divider.
    prj_add_export_entry("loose", ' ', 'c');
    prj_add_export_entry("loose:colon", ' ', 'e');
    prj_add_export_entry("a", 'p', 'e');  // already listed: nothing changes
    // Text mode: CR LF on disk.
    EXPECT_EQ(get("game_export_info"),
              "> package: project\r\n"
              "> dev: talvo\r\n"
              ">title: My Game\r\n"
              "include : png : a\r\n"
              "#png : b\r\n"
              "   make : dir : saves\r\n"
              "include : ogg : music.ogg\r\n"
              "   copy : : loose\r\n"
              " ignore : : loose:colon\r\n");
    // Every file line reads back as it was written.
    const auto file_lines = [] {
        std::string out;
        // Lines starting with '>' or '#' are not compared: "includ : png : b" is written as "#png
        // : b", which is a comment to the next read.
        for (const ExportInfoEntry& e : prj_export_info())
            if (e.action != '>' && e.action != '#') out += std::string(1, e.action) + e.type + "|" + e.text + "\n";
        return out;
    };
    const std::string before = file_lines();
    EXPECT_EQ(before, "ip|a\nmd|saves\nio|music.ogg\nc |loose\ne |loose:colon\n");
    prj_read_export_info();
    EXPECT_EQ(file_lines(), before);
    EXPECT_EQ(g_project.title, "My Game");
}

TEST_F(ExportInfoTest, AnEmptyLineEndsTheReadingAndARewriteKeepsWhatFollows) {
    // Lines of spacing only are passed over; an empty line ends the list.
    const std::string parked = "\r\ninclude : lua : parked\r\n\r\n# notes\r\n";
    // The text in parked opens with the empty line itself, so that line belongs to the part that
    // is kept.
    put("game_export_info", "include : lua : one\r\n   \r\n>title: T\r\n" + parked);
    prj_read_export_info();
    EXPECT_EQ(entries_text(), "> | package: project\n> | dev: talvo\nil|one\n> |title: T\n");
    prj_add_export_entry("two", 'l', 'i');
    // The new entry goes after the last one read and before the parked text. The line of three
    // spaces is not written back.
    EXPECT_EQ(get("game_export_info"),
              "> package: project\r\n> dev: talvo\r\ninclude : lua : one\r\n>title: T\r\ninclude : lua : two\r\n" +
                  parked);
    // Read again, the parked lines are still left out; written again, still kept.
    prj_read_export_info();
    EXPECT_EQ(prj_export_info().back().text, "two");
    prj_write_export_info();
    EXPECT_EQ(get("game_export_info").substr(get("game_export_info").size() - parked.size()), parked);
    // A third line that is empty: two lines are read.
    put("game_export_info", ">title:A\n>dev:B\n\n>package:C\n");
    prj_read_export_info();
    // ">package:C" stands after the empty line, so the package is the default "project" and not C.
    EXPECT_EQ(entries_text(), "> | package: project\n> |title: A\n> |dev: B\n");
}

TEST_F(ExportInfoTest, ARewriteKeepsTheUnreadBytesAsTheyAre) {
    struct Case {
        const char* name;
        std::string file;  // ">title:A" then the unread part
        std::string unread;
    };
    // In each case the unread part starts with the very byte that ended the reading, be it the
    // empty line or the 0x1A.
    const Case cases[] = {
        {"bare line feeds", ">title:A\n\ninclude : lua : x\n", "\ninclude : lua : x\n"},
        {"lone and doubled carriage returns", ">title:A\r\n\r\na\rb\r\r\nc", "\r\na\rb\r\r\nc"},
        {"a byte 0x1A ends the text", ">title:A\r\n\x1a>dev:B\r\n\n", "\x1a>dev:B\r\n\n"},
        {"0x1A inside the unread lines", ">title:A\n\n\x1a\n\r\n", "\n\x1a\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("game_export_info", c.file);
        prj_read_export_info();
        EXPECT_EQ(entries_text(), "> | package: project\n> | dev: talvo\n> |title: A\n");
        prj_write_export_info();
        // Lines from the list get CR LF, but the unread part must skip that conversion: in the
        // first case its bare line feeds come back bare.
        EXPECT_EQ(get("game_export_info"), "> package: project\r\n> dev: talvo\r\n>title: A\r\n" + c.unread);
    }
}

TEST_F(ExportInfoTest, MissingFileGivesTheDefaultList) {
    prj_read_export_info();
    EXPECT_TRUE(logged("  . No export info file was found for project game"));
    EXPECT_TRUE(logged("  . Added to export info: game.lua"));
    const auto& list = prj_export_info();
    // With no file, reading still fills the list, here with ten entries, and the project's own
    // script is among them as an include.
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[5].text, "game.lua");
    EXPECT_EQ(list[5].action, 'i');
    EXPECT_EQ(list[5].type, 'l');
    // The text is written straight after the action character, so its leading space gives "> dev:
    // talvo". The icon entry has '#' as its action and comes out as "#> icon: ...".
    EXPECT_EQ(list[6].text, " dev: talvo");
    EXPECT_EQ(list[9].text, "> icon: path/to/icon.png");
    // Reading alone does not create the file; the write below does.
    EXPECT_FALSE(exists("game_export_info"));
    prj_write_export_info();
    const std::string text = get("game_export_info");
    EXPECT_NE(text.find("include : lua : game.lua\r\n> dev: talvo\r\n> title: Talvo\r\n> package: project\r\n"
                        "#> icon: path/to/icon.png\r\n"),
              std::string::npos);
}

TEST(ExportInfoTypes, DefaultExtensions) {
    EXPECT_EQ(prj_type_extension('s'), ".shader");
    EXPECT_EQ(prj_type_extension('a'), ".ttf");
    // 't', the letter that txt is read as, is a known type without a default extension and gives
    // the same empty string as the unknown '?'.
    EXPECT_EQ(prj_type_extension('t'), "");
    EXPECT_EQ(prj_type_extension('?'), "");
}

}  // namespace
