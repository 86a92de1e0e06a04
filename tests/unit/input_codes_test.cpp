// Input ids: reading every form and its warnings, writing every kind, the
// numeric form, and the blank stripping of id lists.
#include "input_support.h"

namespace {

using InputCodeTest = InputTest;

// Bit 27, the top bit of the 28-bit code field, marks a controller input given by name. "c:3"
// reads as plain 3, while "c:a" reads as kNamed plus button 0.
constexpr int32_t kNamed = 0x08000000;
// Multiplying by kG puts the number in bits 16 and up, so "c:dpad:left" is kNamed + 13 * kG. The
// low 16 bits stay free for the joystick number a name resolves to.
constexpr int32_t kG = 0x10000;  // one game-controller button or axis number

// A null warning means the log must stay empty for that id. Malformed ids expect kind and code 0
// along with their warning.
struct ParseCase {
    const char* id;
    int32_t kind, code;
    const char* warning;  // the detail after "Malformed input id '<id>': ", or null
};

TEST_F(InputCodeTest, ReadsIdsAndWarnsOnceForEachMalformedOne) {
    // A minus direction adds 256 to the axis number: "c:2-" is 2 + 256 = 258, and the named
    // "c:lstick:left" has the same 256 shifted up by 16 bits, which is 0x01000000. The inner colon
    // is optional in "m:scrollup" and ignored in "c:ltrig:ger", yet "c:lstickleft" is rejected.
    // Hat numbers too large for 32 bits end at INT32_MAX.
    const ParseCase cases[] = {
        {"k:space", 1, 44, nullptr},
        {"k:a", 1, SDL_SCANCODE_A, nullptr},
        {"k:0", 1, SDL_SCANCODE_0, nullptr},
        {"k:anypress", 1, 65, nullptr},
        {"k:f8", 1, 65, nullptr},
        {"k:apostrophe", 1, SDL_SCANCODE_APOSTROPHE, nullptr},
        {"k:grave", 1, SDL_SCANCODE_GRAVE, nullptr},
        {"k:kp_0", 1, 98, nullptr},
        {"k:lctrl", 1, 224, nullptr},
        {"k:sleep", 1, 282, nullptr},
        {"m:x", 2, 0, nullptr},
        {"m:dx", 2, 2, nullptr},
        {"m:lb", 3, 1, nullptr},
        {"m:xb2", 3, 5, nullptr},
        {"m:scroll:up", 3, 263, nullptr},
        {"m:scrollup", 3, 263, nullptr},
        {"m:scroll:right", 3, 6, nullptr},
        {"c:a", 4, kNamed, nullptr},
        {"c:touchpad", 4, kNamed + 20 * kG, nullptr},
        {"c:dpad:left", 4, kNamed + 13 * kG, nullptr},
        {"c:dpadup", 4, kNamed + 11 * kG, nullptr},
        {"c:dpad:up", 4, kNamed + 11 * kG, nullptr},
        {"c:3", 4, 3, nullptr},
        {"c:-3", 4, -3, nullptr},
        {"c:ltrigger", 5, kNamed + 4 * kG, nullptr},
        {"c:ltrig:ger", 5, kNamed + 4 * kG, nullptr},
        {"c:lstick:left", 5, kNamed + 0x01000000, nullptr},
        {"c:rstick:down", 5, kNamed + 3 * kG, nullptr},
        {"c:2+", 5, 2, nullptr},
        {"c:2-", 5, 258, nullptr},
        {"c:3+x", 5, 3, nullptr},
        {"c:hat:18", 6, 18, nullptr},
        {"c:hat:1:up", 6, 1, nullptr},
        {"c:hat: -2", 6, -2, nullptr},
        {"c:hat:99999999999", 6, INT32_MAX, nullptr},
        {"268435500", 1, 44, nullptr},   // 1 x 2^28 + 44
        {"268435521", 1, 65, nullptr},
        {"1879048192", 7, 0, nullptr},   // 7 x 2^28
        {"0", 0, 0, nullptr},            // below 2^28: silently nothing
        {"65", 0, 0, nullptr},
        {"K:A", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"x:a", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"a", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"12a", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"2147483648", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"99999999999999999999999", 0, 0, "must be '[k/m/c]:[key/button/[axis:direction]]'."},
        {"k:Space", 0, 0, "Space is not a known key."},
        {"k:", 0, 0, " is not a known key."},
        {"k:exclaim", 0, 0, "exclaim is not a known key."},
        {"k:app1", 0, 0, "app1 is not a known key."},
        {"m:foo", 0, 0, "foo is not a known mouse input."},
        {"m:wheel:up", 0, 0, "wheel is not a known directional mouse input."},
        {"m:scroll:north", 0, 0, "north should be either left, right, up or down."},
        {"c:dpad:north", 0, 0, "north should be either left, right, up or down."},
        {"c:lstick:north", 0, 0, "north should be either left, right, up or down."},
        {"c:lthumb:up", 0, 0, "lthumb is not a known stick or dpad."},
        {"c:hat:up", 0, 0, "bad hat id, should be a number."},
        {"c:3x", 0, 0, "3x is not a known controller button."},
        {"c:misc1", 0, 0, "misc1 is not a known controller button."},
        {"c:lstickleft", 0, 0, "lstickleft is not a known controller button."},
    };
    // The numeric form is kind * 2^28 plus the low 28 bits of the code. For "c:-3" these bits are
    // 0x0FFFFFFD, so the number is 1073741824 + 268435453 = 1342177277.
    for (const ParseCase& c : cases) {
        // Clearing per row lets the comparison cover the whole log text, so a second warning for
        // the same id would fail.
        log().clear();
        const InputCode code = inp_parse_id(c.id);
        EXPECT_EQ(code.kind, c.kind) << c.id;
        EXPECT_EQ(code.code, c.code) << c.id;
        EXPECT_EQ(code.named_kind, c.kind) << c.id;
        const std::string expected =
            c.warning ? std::string(" !! Malformed input id '") + c.id + "': " + c.warning + "\n" : "";
        // The log is compared before inp_id_to_number gets the same id, so anything that call logs
        // is not counted here.
        EXPECT_EQ(log().text(), expected) << c.id;
        // Codes lose their sign in the numeric form.
        EXPECT_EQ(inp_id_to_number(c.id), c.kind * (int64_t{1} << 28) + (c.code & 0x0FFFFFFF)) << c.id;
    }
}

// Codes without a name still give a result: the bare prefix, "k:unknown" for a negative key, or
// the whole code as a number, as in 134217728 + 15 * 65536 = 135200768. For named controller
// inputs the low 16 bits do not affect the text.
TEST_F(InputCodeTest, WritesIdsOfEveryKind) {
    const struct {
        int32_t kind, code;
        const char* id;
    } cases[] = {
        {1, 44, "k:space"},
        {1, 65, "k:f8"},  // the any-key input is F8's scancode
        {1, SDL_SCANCODE_APP1, "k:"},  // a key without a row
        {1, -5, "k:unknown"},
        {2, 3, "m:dy"},
        {2, 9, "m:"},
        {3, 1, "m:lb"},
        {3, 263, "m:scroll:up"},
        {3, 6, "m:scroll:right"},
        {3, 8, "m:"},
        {4, 3, "c:3"},
        {4, kNamed, "c:a"},
        {4, kNamed + 11 * kG, "c:dpad:up"},
        {4, kNamed + 20 * kG + 7, "c:touchpad"},
        {4, kNamed + 15 * kG, "c:135200768"},  // an extra button has no name
        {5, kNamed + 0x01000000, "c:lstick:left"},
        {5, kNamed + 2 * kG + 2, "c:rstick:right"},
        {5, kNamed + 4 * kG, "c:ltrigger"},
        {5, 258, "c:2-"},
        {5, 0, "c:0+"},
        {6, 18, "c:hat:18"},
        {6, kNamed + 13 * kG + 0x38, "c:dpad:left"},  // a dpad name resolved to a hat
        {0, 0, ""},
        {7, 5, ""},
        {9, 1, ""},
    };
    // Several rows expect the same text, such as "m:" or the empty string, so a failure prints
    // kind and code to tell them apart.
    for (const auto& c : cases) EXPECT_EQ(inp_format_id(c.kind, c.code), c.id) << c.kind << " " << c.code;
}

// The ids here are in the spelling the writer produces. An alias such as "m:scrollup" would come
// back as "m:scroll:up" and fail the text comparison.
TEST_F(InputCodeTest, EveryWrittenIdReadsBackToItsCode) {
    const char* ids[] = {"k:space", "k:kp_enter", "k:lshift", "k:z", "k:9", "k:f13", "k:ac_back", "m:x", "m:dy",
                         "m:rb", "m:scroll:left", "m:scroll:down", "c:b", "c:dpad:right", "c:lstickb", "c:rstick:up",
                         "c:rtrigger", "c:7", "c:4+", "c:4-", "c:hat:33"};
    for (const char* id : ids) {
        const InputCode code = inp_parse_id(id);
        EXPECT_EQ(inp_format_id(code), id);
        // Packing must lose nothing for these codes: each is non-negative and fits in 28 bits, the
        // kNamed bit included.
        const InputCode back = inp_unpack_code(inp_pack_code(code.kind, code.code));
        EXPECT_EQ(back, code) << id;
    }
}

TEST_F(InputCodeTest, StripsBlanksAndOptionallyLowersCase) {
    std::string text = " K:Space ,\tc:A\r\n#X\v";
    // Spaces, the tab and the carriage return go, while the newline and the vertical tab stay. The
    // string is changed in place.
    inp_strip_blanks(text, false);
    EXPECT_EQ(text, "K:Space,c:A\n#X\v");
    inp_strip_blanks(text, true);
    EXPECT_EQ(text, "k:space,c:a\n#x\v");
}

TEST_F(InputCodeTest, InpnumReadsTheIdAsGiven) {
    EXPECT_EQ(values("inpnum('k:space')"), std::to_string((1 << 28) + 44));
    // Upper case is not folded here, so the id is malformed and the result is 0, the same as for a
    // call without arguments.
    EXPECT_EQ(values("inpnum('K:A')"), "0");
    EXPECT_EQ(values("inpnum(268435521)"), std::to_string((1 << 28) + 65));
    EXPECT_EQ(values("inpnum()"), "0");
}

}  // namespace
