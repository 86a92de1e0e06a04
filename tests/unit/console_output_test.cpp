// Console output: word-wrapping at exact positions, separators, scrolling in
// place, recolouring when the palette moves, and the State left current.
#include "console_support.h"
#include "talvo/gfx/font.h"
#include "talvo/gfx/palette.h"

namespace {

using ConsoleOutputTest = ConsoleTest;

// The start shows the banner and a separator; permanent text then goes on at 64.
TEST_F(ConsoleOutputTest, StartShowsTheBannerAndASeparator) {
    start();
    EXPECT_EQ(text_y(), 64);
    EXPECT_EQ(
        differs(24, 64, {{2, 28, "TALVO\xAD v0.0.7d"}, {2, 40, "Type help for help."}, {0, 52, std::string(32, ':')}}),
        "");
}

struct WrapCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // each at x = 2, one below the other
};

TEST_F(ConsoleOutputTest, PrintWrapsAtBlanksAndCutsLongWords) {
    const std::string a28(28, 'a');
    const WrapCase cases[] = {
        {"empty text is one empty line", "", {""}},
        {"a word longer than the line is cut where it is full",
         std::string(40, 'w'),
         {std::string(31, 'w'), std::string(9, 'w')}},
        {"the blank at a break is on neither line", a28 + " bbbbb", {a28, "bbbbb"}},
        {"a word that no longer fits moves whole",
         "aaaa bbbb cccc dddd eeee ffff gggg",
         {"aaaa bbbb cccc dddd eeee ffff", "gggg"}},
        {"a newline starts a new line", "ab\ncd", {"ab", "cd"}},
        {"two newlines leave an empty line", "ab\n\ncd", {"ab", "", "cd"}},
        {"a final newline leaves an empty line", "ab\n", {"ab", ""}},
        {"a tab at a break disappears", std::string(30, 't') + "\tx", {std::string(30, 't'), "x"}},
        {"blanks inside a line stay", "a b  c", {"a b  c"}},
    };
    start();
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t y0 = text_y();
        con_print(c.text);
        std::vector<Text> expected;
        for (size_t i = 0; i < c.lines.size(); ++i)
            expected.push_back({2, y0 + 12 * static_cast<int32_t>(i), c.lines[i]});
        EXPECT_EQ(text_y(), y0 + 12 * static_cast<int32_t>(c.lines.size()));
        EXPECT_EQ(differs(y0, screen_h(), expected), "");
    }
}

}  // namespace

namespace {

// A console of 192 x 120 screen pixels: four lines fit below the banner.
class ConsoleScrollTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        start({{"w", "384"}, {"h", "240"}});
        for (const char* line : {"one", "two", "three", "four"}) con_print(line);
    }
};

TEST_F(ConsoleScrollTest, APrintPastTheBottomScrollsEverythingUpInPlace) {
    ASSERT_EQ(screen_h(), 120);
    ASSERT_EQ(text_y(), 112);
    // The next line would end at 124: everything moves up 4 rows and it ends at 120.
    std::vector<uint8_t> before = rows(0, 120);
    con_print("five");
    EXPECT_EQ(text_y(), 120);
    EXPECT_EQ(rows(0, 108), std::vector<uint8_t>(before.begin() + 4 * 192, before.begin() + 112 * 192));
    EXPECT_EQ(differs(100, 120, {{2, 96, "four"}, {2, 108, "five"}}), "");
    // From then on each line moves everything up by a whole line.
    before = rows(0, 120);
    con_print("six", "=-");
    EXPECT_EQ(text_y(), 120);
    EXPECT_EQ(rows(0, 84), std::vector<uint8_t>(before.begin() + 24 * 192, before.begin() + 108 * 192));
    std::string pattern;
    for (int i = 0; i < 32; ++i) pattern += "=-"[i % 2];
    EXPECT_EQ(differs(84, 120, {{2, 84, "five"}, {0, 96, pattern}, {2, 108, "six"}}), "");
}

TEST_F(ConsoleScrollTest, ALongTextScrollsLineByLine) {
    // Three lines below 112: the first scroll is 4 rows, the next two 12 each.
    con_print("alpha\nbeta\ngamma");
    EXPECT_EQ(text_y(), 120);
    EXPECT_EQ(
        differs(60, 120, {{2, 60, "three"}, {2, 72, "four"}, {2, 84, "alpha"}, {2, 96, "beta"}, {2, 108, "gamma"}}),
        "");
}

TEST_F(ConsoleScrollTest, TheInputLineScrollsWithThePermanentText) {
    con_print("five");
    // The input line starts at 120: drawing it moves everything up a line.
    con_text_input("typed");
    frame();
    EXPECT_EQ(text_y(), 108);
    EXPECT_EQ(differs(84, 108, {{2, 84, "four"}, {2, 96, "five"}}), "");
    // The next permanent line replaces the input line, which is drawn below it again.
    con_print("six");
    EXPECT_EQ(text_y(), 120);
    EXPECT_EQ(differs(96, 120, {{2, 96, "five"}, {2, 108, "six"}}), "");
}

TEST_F(ConsoleOutputTest, SeparatorsRepeatTheirPatternAcrossTheScreen) {
    start();
    const int32_t y0 = text_y();
    con_print("after", "-=");
    con_print("plain", "");
    std::string pattern;
    for (int i = 0; i < 32; ++i) pattern += "-="[i % 2];
    EXPECT_EQ(text_y(), y0 + 48);
    EXPECT_EQ(differs(y0, screen_h(), {{0, y0, pattern}, {2, y0 + 12, "after"}, {2, y0 + 36, "plain"}}), "");
}

// The separator walks on by the pen the font gives back; a font that does
// not move it, or none at all, must not keep it going for ever.
TEST_F(ConsoleOutputTest, SeparatorsEndWhateverTheFont) {
    ASSERT_EQ(fnt_load_string("0|41=0508000|FFFFFFFFFF", "still", -1), "still");
    fnt_select("still");
    start();
    const int32_t y0 = text_y();
    con_print("A", " ");
    EXPECT_EQ(text_y(), y0 + 24);
    fnt_delete("still");
    fnt_delete("default");
    log().clear();
    con_print("A", "::");
    EXPECT_EQ(text_y(), y0 + 48);
    // Without a font nothing is written, not even an error.
    EXPECT_EQ(log().text().find("ERR "), std::string::npos) << log().text();
    EXPECT_EQ(differs(y0 + 24, screen_h(), {}), "");
}

TEST_F(ConsoleOutputTest, ANewBrightestOrDarkestIndexRecoloursEarlierText) {
    start();
    const std::vector<uint8_t> before = rows(0, text_y());
    const int32_t y0 = text_y();
    // Colours repeat through the 256 entries: white is brightest at 0, black darkest at 1.
    pal_set_color_list({0xFFFFFF, 0x000000});
    con_print("new");
    const std::vector<uint8_t> after = rows(0, y0);
    for (size_t i = 0; i < before.size(); ++i) {
        const uint8_t want = before[i] == 33 ? 0 : before[i] == 0 ? 1 : before[i];
        ASSERT_EQ(after[i], want) << "at byte " << i;
    }
    EXPECT_EQ(differs(y0, screen_h(), {{2, y0, "new"}}, 0, 1), "");
    EXPECT_EQ(con_get().last_bright, 0);
    EXPECT_EQ(con_get().last_dark, 1);
    EXPECT_EQ(g_state, &state_slot(0));
}

}  // namespace
