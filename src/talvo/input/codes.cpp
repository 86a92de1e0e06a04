// Input ids: the grammar that reads them, the writer, the numeric form, and the
// five name tables behind them (keys, mouse buttons and wheel, mouse axes,
// controller buttons, controller axes).
#include "talvo/input/codes.h"

#include <SDL.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"

namespace {

struct NameRow {
    std::string_view name;
    int32_t number;
};

// One forward table (name to number), fixed from program load, and its
// reverse (number to name), which inp_init fills.
struct NameTable {
    // The names are views of string literals, which live as long as the program, so the maps can
    // hold them without copying text. A name built at run time would dangle here.
    explicit NameTable(std::initializer_list<NameRow> rows) {
        forward.reserve(rows.size());
        for (const NameRow& row : rows) forward.emplace(row.name, row.number);
    }
    // Returns null for an unknown name. The pointer leads into the map itself, so it stays good
    // after a temporary search text is gone.
    const int32_t* find(std::string_view name) const {
        const auto at = forward.find(name);
        return at == forward.end() ? nullptr : &at->second;
    }
    // An empty view means the number has no name, which is also the answer for any number until
    // the reverse map has been built.
    std::string_view name_of(int32_t number) const {
        const auto at = reverse.find(number);
        return at == reverse.end() ? std::string_view() : at->second;
    }
    std::unordered_map<std::string_view, int32_t> forward;
    std::unordered_map<int32_t, std::string_view> reverse;
};

// Should two names share a number, whichever the hash order visits last wins, so a table whose ids
// must be written predictably needs distinct numbers.
void build_reverse_map(NameTable& table) {
    table.reverse.reserve(table.forward.size());
    for (const auto& [name, number] : table.forward) table.reverse[number] = name;
}

// SDL's game-controller buttons; 15 to 19 (extra and paddle buttons) have no name.
NameTable pad_buttons{
    {"a", 0},          {"b", 1},          {"x", 2},        {"y", 3},         {"back", 4},       {"guide", 5},
    {"start", 6},      {"lstickb", 7},    {"rstickb", 8},  {"lshoulder", 9}, {"rshoulder", 10}, {"dpadup", 11},
    {"dpaddown", 12},  {"dpadleft", 13},  {"dpadright", 14}, {"touchpad", 20},
};

// SDL's game-controller axes; +256 for the direction toward negative values.
NameTable pad_axes{
    {"lstickleft", 256}, {"lstickright", 0}, {"lstickup", 257}, {"lstickdown", 1}, {"rstickleft", 258},
    {"rstickright", 2},  {"rstickup", 259},  {"rstickdown", 3}, {"ltrigger", 4},   {"rtrigger", 5},
};

// SDL's mouse buttons, then the horizontal (6) and vertical (7) wheel.
NameTable mouse_buttons{
    {"lb", 1}, {"mb", 2}, {"rb", 3}, {"xb1", 4}, {"xb2", 5},
    {"scrollleft", 262}, {"scrollright", 6}, {"scrollup", 263}, {"scrolldown", 7},
};

// These live apart from the controller buttons because both use x and y: "m:x" is axis 0 here,
// while "c:x" is button 2.
NameTable mouse_axes{{"x", 0}, {"y", 1}, {"dx", 2}, {"dy", 3}};

// SDL keycodes by name; the reader turns them into scancodes through the
// current keyboard layout. The digits and letters are their ASCII codes.
// "anypress" comes last, only so that writing knows 65.
NameTable keys = [] {
    NameTable table{
        {"ac_back", SDLK_AC_BACK}, {"ac_bookmarks", SDLK_AC_BOOKMARKS}, {"ac_forward", SDLK_AC_FORWARD},
        {"ac_home", SDLK_AC_HOME}, {"ac_refresh", SDLK_AC_REFRESH}, {"ac_search", SDLK_AC_SEARCH},
        {"ac_stop", SDLK_AC_STOP}, {"again", SDLK_AGAIN}, {"alterase", SDLK_ALTERASE},
        {"apostrophe", SDLK_QUOTE}, {"application", SDLK_APPLICATION}, {"audiomute", SDLK_AUDIOMUTE},
        {"audionext", SDLK_AUDIONEXT}, {"audioplay", SDLK_AUDIOPLAY}, {"audioprev", SDLK_AUDIOPREV},
        {"audiostop", SDLK_AUDIOSTOP}, {"backslash", SDLK_BACKSLASH}, {"backspace", SDLK_BACKSPACE},
        {"brightnessdown", SDLK_BRIGHTNESSDOWN}, {"brightnessup", SDLK_BRIGHTNESSUP}, {"calculator", SDLK_CALCULATOR},
        {"cancel", SDLK_CANCEL}, {"capslock", SDLK_CAPSLOCK}, {"clear", SDLK_CLEAR},
        {"clearagain", SDLK_CLEARAGAIN}, {"comma", SDLK_COMMA}, {"computer", SDLK_COMPUTER},
        {"copy", SDLK_COPY}, {"crsel", SDLK_CRSEL}, {"currencysubunit", SDLK_CURRENCYSUBUNIT},
        {"currencyunit", SDLK_CURRENCYUNIT}, {"cut", SDLK_CUT}, {"decimalseparator", SDLK_DECIMALSEPARATOR},
        {"delete", SDLK_DELETE}, {"displayswitch", SDLK_DISPLAYSWITCH}, {"down", SDLK_DOWN},
        {"eject", SDLK_EJECT}, {"end", SDLK_END}, {"equals", SDLK_EQUALS},
        {"escape", SDLK_ESCAPE}, {"execute", SDLK_EXECUTE}, {"exsel", SDLK_EXSEL},
        {"f1", SDLK_F1}, {"f10", SDLK_F10}, {"f11", SDLK_F11},
        {"f12", SDLK_F12}, {"f13", SDLK_F13}, {"f14", SDLK_F14},
        {"f15", SDLK_F15}, {"f16", SDLK_F16}, {"f17", SDLK_F17},
        {"f18", SDLK_F18}, {"f19", SDLK_F19}, {"f2", SDLK_F2},
        {"f20", SDLK_F20}, {"f21", SDLK_F21}, {"f22", SDLK_F22},
        {"f23", SDLK_F23}, {"f24", SDLK_F24}, {"f3", SDLK_F3},
        {"f4", SDLK_F4}, {"f5", SDLK_F5}, {"f6", SDLK_F6},
        {"f7", SDLK_F7}, {"f8", SDLK_F8}, {"f9", SDLK_F9},
        {"find", SDLK_FIND}, {"grave", SDLK_BACKQUOTE}, {"help", SDLK_HELP},
        {"home", SDLK_HOME}, {"insert", SDLK_INSERT}, {"kbdillumdown", SDLK_KBDILLUMDOWN},
        {"kbdillumtoggle", SDLK_KBDILLUMTOGGLE}, {"kbdillumup", SDLK_KBDILLUMUP}, {"kp_0", SDLK_KP_0},
        {"kp_00", SDLK_KP_00}, {"kp_000", SDLK_KP_000}, {"kp_1", SDLK_KP_1},
        {"kp_2", SDLK_KP_2}, {"kp_3", SDLK_KP_3}, {"kp_4", SDLK_KP_4},
        {"kp_5", SDLK_KP_5}, {"kp_6", SDLK_KP_6}, {"kp_7", SDLK_KP_7},
        {"kp_8", SDLK_KP_8}, {"kp_9", SDLK_KP_9}, {"kp_a", SDLK_KP_A},
        {"kp_ampersand", SDLK_KP_AMPERSAND}, {"kp_at", SDLK_KP_AT}, {"kp_b", SDLK_KP_B},
        {"kp_backspace", SDLK_KP_BACKSPACE}, {"kp_binary", SDLK_KP_BINARY}, {"kp_c", SDLK_KP_C},
        {"kp_clear", SDLK_KP_CLEAR}, {"kp_clearentry", SDLK_KP_CLEARENTRY}, {"kp_colon", SDLK_KP_COLON},
        {"kp_comma", SDLK_KP_COMMA}, {"kp_d", SDLK_KP_D}, {"kp_dblampersand", SDLK_KP_DBLAMPERSAND},
        {"kp_dblverticalbar", SDLK_KP_DBLVERTICALBAR}, {"kp_decimal", SDLK_KP_DECIMAL}, {"kp_divide", SDLK_KP_DIVIDE},
        {"kp_e", SDLK_KP_E}, {"kp_enter", SDLK_KP_ENTER}, {"kp_equals", SDLK_KP_EQUALS},
        {"kp_equalsas400", SDLK_KP_EQUALSAS400}, {"kp_exclam", SDLK_KP_EXCLAM}, {"kp_f", SDLK_KP_F},
        {"kp_greater", SDLK_KP_GREATER}, {"kp_hash", SDLK_KP_HASH}, {"kp_hexadecimal", SDLK_KP_HEXADECIMAL},
        {"kp_leftbrace", SDLK_KP_LEFTBRACE}, {"kp_leftparen", SDLK_KP_LEFTPAREN}, {"kp_less", SDLK_KP_LESS},
        {"kp_memadd", SDLK_KP_MEMADD}, {"kp_memclear", SDLK_KP_MEMCLEAR}, {"kp_memdivide", SDLK_KP_MEMDIVIDE},
        {"kp_memmultiply", SDLK_KP_MEMMULTIPLY}, {"kp_memrecall", SDLK_KP_MEMRECALL}, {"kp_memstore", SDLK_KP_MEMSTORE},
        {"kp_memsubtract", SDLK_KP_MEMSUBTRACT}, {"kp_minus", SDLK_KP_MINUS}, {"kp_multiply", SDLK_KP_MULTIPLY},
        {"kp_octal", SDLK_KP_OCTAL}, {"kp_percent", SDLK_KP_PERCENT}, {"kp_period", SDLK_KP_PERIOD},
        {"kp_plus", SDLK_KP_PLUS}, {"kp_plusminus", SDLK_KP_PLUSMINUS}, {"kp_power", SDLK_KP_POWER},
        {"kp_rightbrace", SDLK_KP_RIGHTBRACE}, {"kp_rightparen", SDLK_KP_RIGHTPAREN}, {"kp_space", SDLK_KP_SPACE},
        {"kp_tab", SDLK_KP_TAB}, {"kp_verticalbar", SDLK_KP_VERTICALBAR}, {"kp_xor", SDLK_KP_XOR},
        {"lalt", SDLK_LALT}, {"lctrl", SDLK_LCTRL}, {"left", SDLK_LEFT},
        {"leftbracket", SDLK_LEFTBRACKET}, {"lgui", SDLK_LGUI}, {"lshift", SDLK_LSHIFT},
        {"mail", SDLK_MAIL}, {"mediaselect", SDLK_MEDIASELECT}, {"menu", SDLK_MENU},
        {"minus", SDLK_MINUS}, {"mode", SDLK_MODE}, {"mute", SDLK_MUTE},
        {"numlockclear", SDLK_NUMLOCKCLEAR}, {"oper", SDLK_OPER}, {"out", SDLK_OUT},
        {"pagedown", SDLK_PAGEDOWN}, {"pageup", SDLK_PAGEUP}, {"paste", SDLK_PASTE},
        {"pause", SDLK_PAUSE}, {"period", SDLK_PERIOD}, {"power", SDLK_POWER},
        {"printscreen", SDLK_PRINTSCREEN}, {"prior", SDLK_PRIOR}, {"ralt", SDLK_RALT},
        {"rctrl", SDLK_RCTRL}, {"return", SDLK_RETURN}, {"return2", SDLK_RETURN2},
        {"rgui", SDLK_RGUI}, {"right", SDLK_RIGHT}, {"rightbracket", SDLK_RIGHTBRACKET},
        {"rshift", SDLK_RSHIFT}, {"scrolllock", SDLK_SCROLLLOCK}, {"select", SDLK_SELECT},
        {"semicolon", SDLK_SEMICOLON}, {"separator", SDLK_SEPARATOR}, {"slash", SDLK_SLASH},
        {"sleep", SDLK_SLEEP}, {"space", SDLK_SPACE}, {"stop", SDLK_STOP},
        {"sysreq", SDLK_SYSREQ}, {"tab", SDLK_TAB}, {"thousandsseparator", SDLK_THOUSANDSSEPARATOR},
        {"undo", SDLK_UNDO}, {"unknown", SDLK_UNKNOWN}, {"up", SDLK_UP},
        {"volumedown", SDLK_VOLUMEDOWN}, {"volumeup", SDLK_VOLUMEUP}, {"www", SDLK_WWW},
        {"anypress", kAnyKeyCode},
    };
    // The one-character views cut from this text become map keys that outlive the lambda. That
    // works because they point into the string literal, not into a local buffer.
    constexpr std::string_view kDigitsAndLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The key is the character and the number its code, so "a" gives 97 and "0" gives 48, the same
    // values SDL uses as keycodes.
    for (size_t i = 0; i < kDigitsAndLetters.size(); ++i)
        table.forward.emplace(kDigitsAndLetters.substr(i, 1), kDigitsAndLetters[i]);
    return table;
}();

const std::string_view kMustBe = "must be '[k/m/c]:[key/button/[axis:direction]]'.";

// Logs the warning and returns the empty code, kind 0, so that a reader can reject an id with a
// single return statement.
InputCode malformed(std::string_view id, std::string_view detail) {
    std::string text = "Malformed input id '";
    text += id;
    text += "': ";
    text += detail;
    log_warn(text);
    return {};
}

// For messages that start with the offending part of the id; it joins the two texts and leaves the
// logging to the overload above.
InputCode malformed(std::string_view id, std::string_view subject, std::string_view detail) {
    std::string text(subject);
    text += detail;
    return malformed(id, text);
}

// Sets both kinds alike. Resolving a controller name may later change the first, while the third
// field keeps what the id said.
InputCode code_of(int32_t kind, int32_t code) { return {kind, code, kind}; }

// A game-controller name's code: the name's number in bits 16-24.
InputCode named(int32_t kind, int32_t number) { return code_of(kind, number * 65536 + kNamedFlag); }

// Serves error reporting: it decides which half of a stick id that was not found gets the blame.
bool is_direction(std::string_view word) { return word == "left" || word == "right" || word == "up" || word == "down"; }

// A decimal number as hat and raw controller ids hold it: leading white space,
// an optional sign, then digits up to the first other character. Saturates at
// the 32-bit range. False without a digit; `end` is where the digits stop.
bool read_number(std::string_view text, int32_t* value, size_t* end) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // The sign is stepped over whether it is plus or minus. A sign with nothing after it fails the
    // digit check below.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t first_digit = i;
    int64_t magnitude = 0;
    // Clamping to 2^31 at each digit keeps the product far inside 64 bits however long the text
    // is. The limit is 2^31 and not INT32_MAX so that "-2147483648" comes out exact; without the
    // minus it is cut to 2147483647 afterwards.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t{1} << 31);
    // On failure neither output is written, so callers give both a value beforehand.
    if (i == first_digit) return false;
    *value = static_cast<int32_t>(negative ? -magnitude : std::min<int64_t>(magnitude, INT32_MAX));
    *end = i;
    return true;
}

InputCode parse_key(std::string_view id, std::string_view rest) {
    // This has to come before the table lookup, because kAnyKeyCode is already a scancode while
    // the table holds keycodes that still need converting.
    if (rest == "anypress") return code_of(kKindKey, kAnyKeyCode);
    const int32_t* keycode = keys.find(rest);
    if (!keycode) return malformed(id, rest, " is not a known key.");
    // The result depends on the keyboard layout at the time of reading. A known name whose keycode
    // has no key on that layout yields scancode 0 without a warning.
    return code_of(kKindKey, SDL_GetScancodeFromKey(*keycode));
}

InputCode parse_mouse(std::string_view id, std::string_view rest) {
    const size_t colon = rest.find(':');
    // A colon after the prefix is accepted for the wheel alone; axes and buttons are plain words.
    if (colon != std::string_view::npos) {
        const std::string_view head = rest.substr(0, colon), tail = rest.substr(colon + 1);
        if (head != "scroll") return malformed(id, head, " is not a known directional mouse input.");
        // The table stores wheel names in one piece, so "m:scroll:up" is looked up as "scrollup"
        // and gives 263, which is wheel 7 plus 256 for the negative direction.
        const int32_t* code = mouse_buttons.find("scroll" + std::string(tail));
        if (!code) return malformed(id, tail, " should be either left, right, up or down.");
        return code_of(kKindMouse, *code);
    }
    // No name is in both the axis and the button table, so the order of these two lookups does not
    // affect the result.
    if (const int32_t* axis = mouse_axes.find(rest)) return code_of(kKindMouseAxis, *axis);
    if (const int32_t* button = mouse_buttons.find(rest)) return code_of(kKindMouse, *button);
    return malformed(id, rest, " is not a known mouse input.");
}

InputCode parse_controller(std::string_view id, std::string_view rest) {
    const size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view head = rest.substr(0, colon), tail = rest.substr(colon + 1);
        if (head == "dpad") {
            // "c:dpad:left" becomes "dpadleft", number 13, and so the code 0x080D0000: the name
            // flag in bit 27 and 13 from bit 16 up.
            const int32_t* button = pad_buttons.find("dpad" + std::string(tail));
            if (!button) return malformed(id, tail, " should be either left, right, up or down.");
            return named(kKindPadButton, *button);
        }
        if (head == "hat") {
            int32_t number = 0;
            size_t end = 0;
            // Where the digits stop is not looked at, so text after them does not reject the id.
            // "c:hat:17" is hat 1 with direction mask 1, as 1 * 16 + 1 = 17.
            if (!read_number(tail, &number, &end)) return malformed(id, "bad hat id, should be a number.");
            return code_of(kKindHat, number);
        }
        // Joining the halves gives the table's spelling: "c:lstick:left" is looked up as
        // "lstickleft", number 256. Shifted up 16 bits, that 256 lands on kNamedNegative, so the
        // code is 0x09000000.
        if (const int32_t* axis = pad_axes.find(std::string(head) + std::string(tail))) return named(kKindPadAxis, *axis);
        // The lookup has failed by now. If the direction is a valid word, the part before the
        // colon must be what is wrong, and the last message names that instead.
        if (!is_direction(tail)) return malformed(id, tail, " should be either left, right, up or down.");
        return malformed(id, head, " is not a known stick or dpad.");
    }
    // Triggers are axes without a direction, so they have no colon and would be missed by the
    // button lookup. The result is dereferenced unchecked because both names are in pad_axes;
    // removing either from that table would break this line.
    if (rest == "ltrigger" || rest == "rtrigger") return named(kKindPadAxis, *pad_axes.find(rest));
    if (const int32_t* button = pad_buttons.find(rest)) return named(kKindPadButton, *button);
    int32_t number = 0;
    size_t end = 0;
    // Raw ids: "c:3" is button 3, "c:2+" is axis 2 towards positive values, and "c:2-" is axis 2
    // with 256 added, 258.
    if (read_number(rest, &number, &end)) {
        if (end == rest.size()) return code_of(kKindPadButton, number);
        // The number may be as large as INT32_MAX, where a plain signed addition would overflow,
        // which C++ leaves undefined.
        if (rest[end] == '-') return code_of(kKindPadAxis, wrap_add_i32(number, kNegativeFlag));
        if (rest[end] == '+') return code_of(kKindPadAxis, number);
    }
    return malformed(id, rest, " is not a known controller button.");
}

// Kinds 4 and 6 written by the name of a game-controller button.
std::string named_button(int32_t number) {
    const std::string_view name = pad_buttons.name_of(number);
    // Direction pad names are stored in one piece but written with a colon, so "dpadleft" is cut
    // after its first four characters to give "c:dpad:left", the form the reader accepts.
    if (name.starts_with("dpad")) return "c:dpad:" + std::string(name.substr(4));
    return "c:" + std::string(name);
}

}  // namespace

InputCode inp_parse_id(std::string_view id) {
    // A colon as the second character selects the lettered form; without it the text has to be the
    // numeric form.
    if (id.size() >= 2 && id[1] == ':') {
        const std::string_view rest = id.substr(2);
        switch (id[0]) {
        case 'k': return parse_key(id, rest);
        case 'm': return parse_mouse(id, rest);
        case 'c': return parse_controller(id, rest);
        default: return malformed(id, kMustBe);
        }
    }
    // Testing for digits first means that signs and blanks are refused here, unlike in
    // read_number, and that the loop below can subtract '0' without checking.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) return malformed(id, kMustBe);
    uint64_t number = 0;
    for (const char c : id) {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit total cannot overflow on a long id. The limit
        // also keeps the kind, the top four bits, at 7 or below.
        if (number > INT32_MAX) return malformed(id, kMustBe);
    }
    // For example, "268435500" is 0x1000002C, which unpacks to kind 1 and code 44, the same as
    // "k:space".
    return inp_unpack_code(static_cast<int32_t>(number));
}

// Needs inp_build_reverse_maps to have run, since the names come from the reverse tables.
std::string inp_format_id(int32_t kind, int32_t code) {
    switch (kind) {
    case kKindKey:
        // The scancode goes back through the current layout, so the name written is that of the
        // key as the layout labels it now. A keycode that has no name leaves just "k:".
        return "k:" + std::string(keys.name_of(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(code))));
    case kKindMouseAxis:
        return "m:" + std::string(mouse_axes.name_of(code));
    case kKindMouse: {
        const std::string_view name = mouse_buttons.name_of(code);
        // Undoes the joining done when reading: 263 is "scrollup", and cutting off the six letters
        // of "scroll" gives "m:scroll:up".
        if (name.starts_with("scroll")) return "m:scroll:" + std::string(name.substr(6));
        return "m:" + std::string(name);
    }
    case kKindPadButton: {
        // Nothing above bit 15 means a raw button, written as its number. With a name, the low 16
        // bits that resolving fills are ignored, so 0x080D0000 and 0x080D0005 both give
        // "c:dpad:left".
        const int32_t high = code >> 16;
        if (high == 0) return "c:" + std::to_string(code);
        if (pad_buttons.reverse.contains(high & 255)) return named_button(high & 255);
        return "c:" + std::to_string(code);
    }
    case kKindPadAxis: {
        const int32_t high = code >> 16;
        // The mask keeps nine bits, one more than for buttons, because the ninth is the direction:
        // 0x0900 & 511 is 256, "lstickleft", whereas masking with 255 would give 0, "lstickright".
        const std::string_view name = high != 0 ? pad_axes.name_of(high & 511) : std::string_view();
        if (!name.empty()) {
            // Stick names split after six characters into stick and direction, "lstick" and
            // "left"; the trigger names fail this test and are written whole.
            if (name.substr(1, 5) == "stick") return "c:" + std::string(name.substr(0, 6)) + ":" + std::string(name.substr(6));
            return "c:" + std::string(name);
        }
        // A raw axis: 258 has the flag 256 set and 2 below it, so it is written "c:2-", which
        // reads back to 258.
        return "c:" + std::to_string(code & 255) + ((code & kNegativeFlag) ? "-" : "+");
    }
    case kKindHat:
        // A direction pad name that was resolved to a hat still carries its button number in the
        // upper bits, so it is written by that name and not as a hat number.
        if ((code >> 16) != 0) return named_button((code >> 16) & 255);
        return "c:hat:" + std::to_string(code);
    default:
        return "";
    }
}

int32_t inp_pack_code(int32_t kind, int32_t code) {
    // The shift is done unsigned because a kind of 8 or more reaches the sign bit. The mask keeps
    // bit 27, so the flag that marks a controller name survives packing.
    return static_cast<int32_t>(static_cast<uint32_t>(kind) << 28 | (static_cast<uint32_t>(code) & 0x0FFFFFFFu));
}

InputCode inp_unpack_code(int32_t number) {
    // Shifting as unsigned fills with zeros; a signed shift would turn kinds 8 to 15 into negative
    // numbers.
    const auto kind = static_cast<int32_t>(static_cast<uint32_t>(number) >> 28);
    // Kind 0 is no input at all, whatever the low bits held.
    if (kind == kKindNone) return {};
    // The number holds a single kind, so the kind the id was first read as comes back equal to it.
    return code_of(kind, number & 0x0FFFFFFF);
}

int32_t inp_id_to_number(std::string_view id) {
    // A malformed id has kind 0 and code 0, which pack to 0.
    const InputCode c = inp_parse_id(id);
    return inp_pack_code(c.kind, c.code);
}

void inp_strip_blanks(std::string& text, bool lower) {
    // The text is compacted in place: the write position never passes the read position, so no
    // character is overwritten before it has been read.
    size_t out = 0;
    for (const char c : text) {
        if (c == '\t' || c == '\r' || c == ' ') continue;
        // Just ASCII capitals are changed, independent of the locale, which leaves the bytes of
        // UTF-8 characters alone. " K:Space " becomes "k:space".
        text[out++] = lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    // Drops the leftover tail, as many characters as were skipped.
    text.resize(out);
}

void inp_build_reverse_maps() {
    // Running this again is harmless: the forward tables are unchanged, so the same names are
    // stored over themselves.
    for (NameTable* table : {&pad_buttons, &pad_axes, &mouse_buttons, &mouse_axes, &keys}) build_reverse_map(*table);
}
