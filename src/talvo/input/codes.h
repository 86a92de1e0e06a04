#pragma once
// Input codes: one physical input as a kind and a code; input ids, the short
// texts scripts write for them (k:space, m:lb, c:lstick:left), and their
// numeric form (kind in the top four bits, the code's low 28 bits below).
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kKindNone = 0;
inline constexpr int32_t kKindKey = 1;
inline constexpr int32_t kKindMouseAxis = 2;   // 0 x, 1 y, 2 dx, 3 dy
inline constexpr int32_t kKindMouse = 3;       // buttons 1-5, wheels 6 and 7 (+256 negative)
inline constexpr int32_t kKindPadButton = 4;
inline constexpr int32_t kKindPadAxis = 5;
inline constexpr int32_t kKindHat = 6;         // hat index x 16 + direction mask
inline constexpr int32_t kKindNumericOnly = 7;  // never active

// The any-key input: F8's scancode, read as "some key went down" instead.
inline constexpr int32_t kAnyKeyCode = 65;
// A controller code made from a game-controller name: bit 27 set, the name's
// button or axis in bits 16-23, bit 24 for an axis's negative direction. The
// low 16 bits receive the raw input a controller maps the name to.
inline constexpr int32_t kNamedFlag = 0x08000000;
inline constexpr int32_t kNamedNegative = 0x01000000;
// Raw axes and wheels: the negative direction.
inline constexpr int32_t kNegativeFlag = 0x100;

struct InputCode {
    int32_t kind = kKindNone;
    int32_t code = 0;
    // The kind the id was read as. Resolving a name for a controller changes
    // `kind` to the raw input's; resolving again for another controller starts
    // from this one, so a trigger never turns into a button of the same number.
    int32_t named_kind = kKindNone;

    bool operator==(const InputCode&) const = default;
};

// Reads one id; kind 0 and one warning when it is malformed (digits-only ids
// below 2^28 are kind 0 without a warning).
InputCode inp_parse_id(std::string_view id);
// The id of a code; the empty text for kinds 0 and 7.
std::string inp_format_id(int32_t kind, int32_t code);
inline std::string inp_format_id(const InputCode& c) { return inp_format_id(c.kind, c.code); }
// Numeric form of an id; 0 when malformed.
int32_t inp_id_to_number(std::string_view id);
int32_t inp_pack_code(int32_t kind, int32_t code);
InputCode inp_unpack_code(int32_t number);
// Removes every tab, carriage return and space; with `lower`, A-Z become a-z.
void inp_strip_blanks(std::string& text, bool lower);

// The reverse name tables (number to name) that writing ids needs; built by
// inp_init.
void inp_build_reverse_maps();
