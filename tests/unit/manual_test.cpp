// The manual: parsing its source into categories, functions, signatures,
// see-also names and changelog versions; the pages of help, man, changelog and
// mantxt with empty and with loaded tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "talvo/core/script.h"
#include "talvo/core/script_api.h"
#include "talvo/files/dat.h"
#include "talvo/tools/manual.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Joins text and depth into one string, such as "col@1" for an argument inside one open bracket,
// so that a single ElementsAre compares both.
std::vector<std::string> argument_texts(const ManualSignature& s) {
    std::vector<std::string> out;
    for (const ManualArgument& a : s.arguments) out.push_back(a.text + "@" + std::to_string(a.depth));
    return out;
}

// Kind 1 marks an entry for a function and kind 0 one for a category. The result refers to the
// manual's own record and not to a copy, so tests can compare addresses to show that two names
// lead to the same function.
const ManualFunction& function(const std::string& name) {
    const ManualEntry* entry = man_find(name);
    EXPECT_TRUE(entry && entry->kind == 1) << name;
    return *entry->function;
}

// A small manual in the source form: two categories, several forms, a see-also
// line, indented text, indentation before prefixes and two versions.
constexpr const char* kSource =
    "#Graphics\n"
    "^Drawing on surfaces.\n"
    "^Second category line.\n"
    ">circ x y r [col\n"
    "^Draws a circle.\n"
    "-x, y: centre\n"
    "&circfill oval\n"
    ">cls [col\n"
    "|cls\n"
    "|clear a\n"
    "   \t>pset x y\n"
    "\n"
    "  \t \n"
    "#Sound\n"
    ">sfx name [vol [pan\n"
    "*0.0.7d\n"
    "=Added: export to macOS\n"
    "=Fixed: a crash\n"
    "=Removed: something\n"
    "*0.0.7c\n"
    "=Changed: faster sprites";

class ManualTest : public FilesTest {
protected:
    // The tables belong to the program and not to a fixture, so they would reach the next test.
    // Parsing an empty text also drops the changelog, which man_clear() keeps and which
    // PagesWithEmptyTables expects to be empty.
    void TearDown() override {
        man_parse("");
        FilesTest::TearDown();
    }
};

TEST_F(ManualTest, ParsesCategoriesFunctionsAndLines) {
    man_parse(kSource);
    const auto& categories = man_categories();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0].name, "Graphics");
    EXPECT_THAT(categories[0].lines, ElementsAre("Drawing on surfaces.", "Second category line."));
    // These are circ, cls and pset. The "|" lines give cls more signatures and make no functions
    // of their own.
    ASSERT_EQ(categories[0].functions.size(), 3u);
    EXPECT_EQ(categories[1].name, "Sound");

    const ManualFunction& circ = function("circ");
    // The category is a pointer into the vector that man_categories() returns, so the parser must
    // leave these pointers valid once all categories have been added.
    EXPECT_EQ(circ.category, &categories[0]);
    EXPECT_THAT(circ.lines, ElementsAre("Draws a circle."));
    EXPECT_THAT(circ.sub_lines, ElementsAre("x, y: centre"));
    EXPECT_THAT(circ.see_also, ElementsAre("circfill", "oval"));
    ASSERT_EQ(circ.signatures.size(), 1u);
    // The source has "[col" with no closing bracket. An opening bracket alone raises the depth,
    // for its argument and for those after it.
    EXPECT_THAT(argument_texts(circ.signatures[0]), ElementsAre("x@0", "y@0", "r@0", "col@1"));

    // Further forms: "cls" already names the function, "clear" is added.
    const ManualFunction& cls = function("cls");
    // One signature comes from ">cls [col" and two from the "|" lines, so index 2 is the form
    // written as "|clear a".
    ASSERT_EQ(cls.signatures.size(), 3u);
    EXPECT_EQ(&function("clear"), &cls);
    EXPECT_THAT(argument_texts(cls.signatures[2]), ElementsAre("a@0"));

    // The line for pset starts with blanks and a tab, which are skipped before the prefix is read.
    // The two lines after it hold nothing and change nothing.
    EXPECT_EQ(function("pset").category, &categories[0]);
    EXPECT_EQ(man_find("Sound")->kind, 0);
    EXPECT_EQ(man_find("nothing"), nullptr);
    // The depth adds up along the line: "name" has 0, "[vol" raises it to 1 and "[pan" to 2.
    EXPECT_THAT(argument_texts(function("sfx").signatures[0]), ElementsAre("name@0", "vol@1", "pan@2"));
}

TEST_F(ManualTest, ParsesTheChangelogAndWarnsOfUnknownKinds) {
    man_parse(kSource);
    const auto& changelog = man_changelog();
    ASSERT_EQ(changelog.size(), 2u);
    EXPECT_EQ(changelog[0].name, "0.0.7d");
    // The source has three "=" lines for this version. The one with the unknown kind "Removed" is
    // dropped with a warning and leaves no empty change behind.
    ASSERT_EQ(changelog[0].changes.size(), 2u);
    EXPECT_EQ(changelog[0].changes[0].kind, ChangeKind::added);
    EXPECT_EQ(changelog[0].changes[0].text, "export to macOS");
    EXPECT_EQ(changelog[0].changes[1].kind, ChangeKind::fixed);
    EXPECT_EQ(changelog[1].changes[0].kind, ChangeKind::changed);
    EXPECT_EQ(changelog[1].changes[0].text, "faster sprites");
    EXPECT_TRUE(logged(" !! Not recognizing 'Removed' change type in changelog data.")) << log_text();
    // A version line leaves the current function: "=" lines do not reach it.
    EXPECT_THAT(function("sfx").lines, IsEmpty());
}

TEST_F(ManualTest, SignaturesAndNamesFollowTheRestOfTheLineExactly) {
    struct Case {
        const char* source;
        const char* lookup;
        std::vector<std::string> arguments;
    };
    // Each blank or tab ends an argument, so two blanks in a row give an empty one and a blank at
    // the end gives another: "f a  b " reads as a, "", b, "". A lone "[" is an empty argument of
    // depth 1, and "]" is plain text that does not lower the depth.
    const Case cases[] = {
        {"#C\n>circ x y r", "circ", {"x@0", "y@0", "r@0"}},
        // A blank after the prefix: the name is empty and "circ" is an argument.
        {"#C\n> circ x y r", "", {"circ@0", "x@0", "y@0", "r@0"}},
        {"#C\n>f a  b ", "f", {"a@0", "@0", "b@0", "@0"}},
        {"#C\n>f\ta [b c", "f", {"a@0", "b@1", "c@1"}},
        {"#C\n>f a [ ]b", "f", {"a@0", "@1", "]b@1"}},
        {"#C\n>f", "f", {}},
    };
    for (const Case& c : cases) {
        man_parse(c.source);
        const ManualEntry* entry = man_find(c.lookup);
        // This must be an ASSERT, because the next line follows the entry's function pointer.
        ASSERT_TRUE(entry && entry->kind == 1) << c.source;
        EXPECT_EQ(argument_texts(entry->function->signatures[0]), c.arguments) << c.source;
    }
    // A category's name is everything after the "#", the blank included, so only a lookup with the
    // blank finds it.
    man_parse("# Graphics");
    EXPECT_NE(man_find(" Graphics"), nullptr);
    EXPECT_EQ(man_find("Graphics"), nullptr);
}

TEST_F(ManualTest, NameTableReplacesOnFunctionLinesOnly) {
    // Here "#draw" enters a category, "|draw" under f finds the name taken, and ">draw x" takes
    // the name over for a function. Last, "|f y" gives that function one more signature while "f"
    // still leads to the first one.
    man_parse("#draw\n>f\n|draw\n#Other\n>draw x\n|f y");
    const ManualEntry* draw = man_find("draw");
    ASSERT_NE(draw, nullptr);
    // The category's entry was kept by the further form and replaced by the function line.
    EXPECT_EQ(draw->kind, 1);
    EXPECT_EQ(draw->function->category->name, "Other");
    // A further form with an existing name leaves the entry alone.
    EXPECT_EQ(man_find("f")->function->category->name, "draw");
}

TEST_F(ManualTest, LinesWithoutTheirRecordAreDroppedAndTheLastLineIsReadOnce) {
    // The first five lines come before any category, function or version, so they have nothing to
    // belong to. Later "^c" finds the category, but "|nothing" and "-x" still have no function.
    // The text ends without a line break, which must neither lose the last change nor add it
    // twice.
    man_parse("^orphan\n>lost\n-lost\n&lost\n=Added: lost\n#C\n^c\n|nothing\n-x\n*1\n=Added: last");
    ASSERT_EQ(man_categories().size(), 1u);
    EXPECT_THAT(man_categories()[0].lines, ElementsAre("c"));
    EXPECT_THAT(man_categories()[0].functions, IsEmpty());
    EXPECT_EQ(man_find("lost"), nullptr);
    ASSERT_EQ(man_changelog().size(), 1u);
    ASSERT_EQ(man_changelog()[0].changes.size(), 1u);
    EXPECT_EQ(man_changelog()[0].changes[0].text, "last");
}

TEST_F(ManualTest, ChangeTextsWithoutTheBlankOrColon) {
    // The text of a change starts two characters after the colon, which skips the blank in
    // "=Added: a". For "=Changed:" that position lies past the end of the line, and the result has
    // to be an empty text and not a range error.
    man_parse("*1\n=Added:x\n=Fixed\n=Changed:");
    ASSERT_EQ(man_changelog()[0].changes.size(), 3u);
    EXPECT_EQ(man_changelog()[0].changes[0].text, "");  // two characters after the colon: past "x"
    EXPECT_EQ(man_changelog()[0].changes[1].kind, ChangeKind::fixed);
    EXPECT_EQ(man_changelog()[0].changes[1].text, "");
    EXPECT_EQ(man_changelog()[0].changes[2].text, "");
}

TEST_F(ManualTest, LoadReadsTheEngineDataBlock) {
    // With no data open the load only logs an error, and the test goes on to load normally.
    man_load();  // no engine data open
    EXPECT_TRUE(logged("ERR Couldn't get manual data from talvo.tvo.")) << log_text();
    dat_open(root_ + "talvo", "talvo");
    dat_set("talvo", "manual", kSource, false);
    man_load();
    EXPECT_EQ(man_categories().size(), 2u);
    // An empty block leaves the tables as they were.
    dat_set("talvo", "manual", "", false);
    man_load();
    EXPECT_EQ(man_categories().size(), 2u);
    // The parsed tables do not need the data any more: the clearing and the lookups below work
    // with it closed.
    dat_close("talvo");
    // Clearing drops categories and names, not the changelog.
    man_clear();
    EXPECT_THAT(man_categories(), IsEmpty());
    EXPECT_EQ(man_find("circ"), nullptr);
    EXPECT_EQ(man_changelog().size(), 2u);
}

// Pages

constexpr const char* kFront =
    "  Welcome to TALVO!\n  TALVO is a 2D game engine designed for making small neo-retro games and programs."
    "\n  Use 'man [category]' to list functions of that category.\n"
    "  Use 'man [function]' to get the description of that function.\n"
    "  Use 'mantxt' to print the complete manual to manual.txt.\n\nThese are the existing categories:\n";

TEST_F(ManualTest, PagesWithEmptyTables) {
    // The help text does not depend on a parsed manual, and only its length is compared.
    EXPECT_EQ(man_help().size(), 194u);
    // With no categories the page stops right after its last heading, so kFront is the whole text.
    EXPECT_EQ(man_front_page(true), kFront);
    EXPECT_EQ(man_page("circ", true), "circ is not a known function or category.");
    EXPECT_EQ(man_latest_changes(), "");
    EXPECT_EQ(man_version_changes("v1"), "");
    // The leading "v" is removed before the search, so the error names "1" although "v1" was asked
    // for. With no changelog the list of known versions is empty.
    EXPECT_TRUE(logged("ERR 1 version could not be found in the changelog. Known versions are:")) << log_text();
}

TEST_F(ManualTest, PagesWithLoadedTables) {
    man_parse(kSource);
    // Names are appended to the front page with two blanks before each, in the order of the
    // source.
    EXPECT_EQ(man_front_page(false), std::string(kFront) + "  Graphics  Sound");
    // The category has three functions but lists four names, because the further form "clear" is
    // shown after the function it belongs to.
    EXPECT_EQ(man_page("Graphics", false),
              "Category: Graphics\n\n  Drawing on surfaces.\n  Second category line.\n\n  circ  cls  clear  pset");
    // A tab follows the opening parenthesis when there are arguments. Lines from "^" are indented
    // by two blanks and lines from "-" by four, and the see-also names come back on one line.
    EXPECT_EQ(man_page("circ", false),
              "circ(\tx, y, r, [col] )\n  Draws a circle.\n    x, y: centre\n\nSee also: circfill oval"
              "\n\nCategory: Graphics");
    // Looking up a further form gives the page of the whole function with its three signatures.
    // The form without arguments has a blank between the parentheses and no tab.
    EXPECT_EQ(man_page("clear", false), "cls(\t[col] )\ncls( )\nclear(\ta )\n\nCategory: Graphics");
    EXPECT_EQ(man_page("sfx", false), "sfx(\tname, [vol, [pan]] )\n\nCategory: Sound");

    // The latest version is the first one in the source and not one found by comparing names. The
    // dropped "Removed" line does not show up here either.
    const std::string latest = "v0.0.7d:\n  Added: export to macOS\n  Fixed: a crash";
    EXPECT_EQ(man_latest_changes(), latest);
    EXPECT_EQ(man_version_changes("v0.0.7d"), latest);
    EXPECT_EQ(man_version_changes("0.0.7d"), latest);
    EXPECT_EQ(man_version_changes("0.0.7c"), "v0.0.7c:\n  Changed: faster sprites");
    EXPECT_EQ(man_version_changes("vv0.0.7c"), "");  // only one "v" is removed
    // The error shows the name as it was searched for, with one "v" gone, and then the known
    // versions in source order, one to a line.
    EXPECT_TRUE(logged("ERR v0.0.7c version could not be found in the changelog. Known versions are:\n"
                       "0.0.7d\n0.0.7c"))
        << log_text();
}

TEST_F(ManualTest, SignatureBracketsOpenOncePerDeeperArgument) {
    // Each parse adds a signature to the same function, so the formatted text has one line for
    // each call.
    ManualFunction f;
    man_parse_signature(f, "f a [[b c");   // depth 1, text "[b"
    man_parse_signature(f, "g a [b [c");
    // Brackets follow the stored depths. In the first line b and c both have depth 1, so one
    // bracket opens and one closes, and the extra "[" is part of b's text. In the second c has
    // depth 2, which gives two closing brackets at the end.
    EXPECT_EQ(man_format_signature(f), "f(\ta, [[b, c] )\ng(\ta, [b, [c]] )");
    ManualFunction none;
    EXPECT_EQ(man_format_signature(none), "");
}

TEST_F(ManualTest, ManualFileWithEmptyAndLoadedTables) {
    // The version in this header does not come from the changelog: it is the same when there are
    // no versions and when the only one is "1".
    const std::string header =
        "TALVO v0.0.7d\n\n  Welcome to TALVO!\n  TALVO is a 2D game engine designed for making small neo-retro "
        "games and programs.\n\n";
    const std::string changelog_heading =
        "\n\n-------------------------------\n\tVersion Changelog\n- - - - - - - - - - - - - - - -\n\n";
    // Written in text mode: every line ends with CR LF on disk.
    const auto on_disk = [](const std::string& text) {
        std::string out;
        for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    // The changelog heading is written even when there is no version to list under it.
    man_write_text();
    EXPECT_EQ(get("manual.txt"), on_disk(header + changelog_heading));

    // The see-also name "music" is absent from the expected file, unlike on the pages. The
    // category "Empty" still gets its heading, and the second write replaces the first file
    // instead of adding to it.
    man_parse("#Sound\n^Sound things.\n>sfx name [vol\n^Plays.\n-name: a sound\n&music\n#Empty\n*1\n=Added: a\n=Fixed: b");
    man_write_text();
    EXPECT_EQ(get("manual.txt"),
              on_disk(header +
                      "\n-------------------------------\n\tSound\n- - - - - - - - - - - - - - - -\n"
                      "\n\tSound things.\n\n\n"
                      "sfx(\tname, [vol] )\n\tPlays.\n\t\tname: a sound\n\n"
                      "\n-------------------------------\n\tEmpty\n- - - - - - - - - - - - - - - -\n\n\n" +
                      changelog_heading + "v1\n\tAdded: a\n\tFixed: b\n\n"));
    EXPECT_TRUE(logged("  . Successfully wrote 'manual.txt'.")) << log_text();
}

// The script functions in a furnished Lua state.
class ManualApiTest : public ManualTest {
protected:
    // The files fixture is set up before the Lua state opens, and the teardown runs in the reverse
    // order, so the state is gone before the folder and the tables are.
    void SetUp() override {
        ManualTest::SetUp();
        scr_open();
    }
    void TearDown() override {
        scr_close();
        ManualTest::TearDown();
    }
    // Evaluates a Lua expression and returns each result as text. A failure to compile or to run
    // gives the single text "error", without the message.
    std::vector<std::string> call(const std::string& expression) {
        lua_State* L = scr_state();
        // Results are counted from this height, and the stack is cut back to it at the end, so one
        // call leaves nothing for the next.
        const int base = lua_gettop(L);
        std::vector<std::string> results;
        if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || scr_pcall(L, 0, LUA_MULTRET) != 0) {
            results.push_back("error");
        } else {
            for (int i = base + 1; i <= lua_gettop(L); ++i) results.push_back(scr_format_value(L, i));
        }
        lua_settop(L, base);
        return results;
    }
};

TEST_F(ManualApiTest, ArgumentsAndResults) {
    man_parse(kSource);
    struct Case {
        const char* expression;
        std::vector<std::string> results;
    };
    // An empty list means that the function returns nothing. A table as the name reads as an empty
    // text, which is looked up and not found, while man() without an argument gives the front page
    // instead.
    const Case cases[] = {
        {"help()", {}},
        {"help('x')", {}},
        {"man('')", {" is not a known function or category."}},
        {"man({})", {" is not a known function or category."}},
        {"man(12)", {"12 is not a known function or category."}},
        {"man('sfx', 'ignored')", {"sfx(\tname, [vol, [pan]] )\n\nCategory: Sound"}},
        {"changelog()", {"v0.0.7d:\n  Added: export to macOS\n  Fixed: a crash"}},
        {"changelog('0.0.7c')", {"v0.0.7c:\n  Changed: faster sprites"}},
        {"mantxt()", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.expression), c.results) << c.expression;
    // Here at(0) throws when there is no result, which fails the test and avoids a read past the
    // end.
    EXPECT_EQ(call("man()").at(0).substr(0, 19), "  Welcome to TALVO!");
    EXPECT_TRUE(exists("manual.txt"));
    // An unknown version is an error that ends the script call.
    EXPECT_EQ(call("changelog(nil)"), std::vector<std::string>{"error"});
}

}  // namespace
