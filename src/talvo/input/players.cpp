// Players and their buttons: definitions from id lists, descriptions, the
// reads of a button and its clearing, thresholds, allinputs, control texts.
#include "talvo/input/players.h"

#include "talvo/core/log.h"
#include "talvo/core/state.h"
#include "talvo/input/controllers.h"
#include "talvo/input/mouse.h"

namespace {

// Keeps the registry of players and their named buttons, and turns id lists and control texts into
// bindings. Definitions all go through inp_define_button, which parses ids into codes; inp_update
// in the input step then fills down, was_down and value each frame, and the reads here only look
// at that result. Reads, clearing and single thresholds find their button through inp_find_button,
// which may define a missing one on the way. The registry and the default threshold are shared by
// everything here, and the current window comes from g_state.
PlayerRegistry players;
// Copied into a button whenever it is defined, so redefining a button also drops a threshold set
// for it alone.
double default_threshold = 0.5;

std::string missing_player(int32_t player) { return "Player " + std::to_string(player) + " doesn't exist."; }

Window* current_window() { return g_state ? g_state->window : nullptr; }

// The id text of every binding, joined by ",".
std::string binding_ids(const Button& button) {
    std::string out;
    for (const InputCode& binding : button.bindings) {
        if (!out.empty()) out += ',';
        out += inp_format_id(binding);
    }
    return out;
}

}  // namespace

PlayerRegistry& inp_players() { return players; }

// A std::map never moves its entries, so the reference holds until this player is erased.
Player& inp_player(int32_t number) { return players[number]; }

Player* inp_find_player(int32_t number) {
    const auto at = players.find(number);
    return at == players.end() ? nullptr : &at->second;
}

// Negative players go too, unlike in inp_reset.
void inp_clear_players() { players.clear(); }

void inp_define_button(std::string_view name, int32_t number, std::string ids) {
    inp_strip_blanks(ids, true);
    Player& player = inp_player(number);
    Button& button = player.buttons[name];
    // Redefinition replaces the bindings but leaves down, was_down and cleared alone, so a button
    // cleared while held stays cleared.
    button.bindings.clear();
    button.threshold = default_threshold;
    if (Window* window = current_window()) {
        player.window = window;
        inp_mouse_record(window);
    }
    const std::string_view list = ids;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const InputCode code = inp_parse_id(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // Without a current window, a mouse binding resets the player's window to null;
        // update_player then adopts the current window once there is one.
        if (code.kind == kKindMouseAxis || code.kind == kKindMouse) player.window = current_window();
        if (code.kind != kKindNone) button.bindings.push_back(code);
        // The last id has no comma after it: "a,b" gives "a" at 0, then start 2 finds no comma,
        // takes "b" and stops.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Comes after the loop because resolving works on the finished bindings.
    if (player.controller >= 0) inp_resolve_binding(player, button);
}

std::string inp_describe_button(std::string_view name, int32_t player) {
    // inp_player makes a missing player, so even a description can add an empty one.
    const Button* button = inp_player(player).buttons.find(name);
    if (!button || button->bindings.empty()) return "";
    return std::string(name) + ">" + binding_ids(*button);
}

Button* inp_find_button(std::string_view name, int32_t number) {
    Player* player = inp_find_player(number);
    if (!player) {
        log_error(missing_player(number));
        return nullptr;
    }
    if (Button* button = player->buttons.find(name)) return button;
    const std::string text(name);
    log_warn("Not recognizing button '" + text + "', attempting to parse it as input code.");
    if (inp_parse_id(name).kind != kKindNone) {
        // The text serves as both name and id list. Null is still returned, so this first read
        // gives false or 0.
        inp_define_button(name, number, text);
        log_info("Added '" + text + "' button for player " + std::to_string(number) + ".");
        return nullptr;
    }
    log_error("Button " + text + " for player " + std::to_string(number) + " doesn't exist.");
    return nullptr;
}

bool inp_is_held(std::string_view name, int32_t player) {
    const Button* button = inp_find_button(name, player);
    return button && button->down;
}

bool inp_is_pressed(std::string_view name, int32_t player) {
    const Button* button = inp_find_button(name, player);
    // For down over four frames 0, 1, 1, 0, pressed is true in the second only, held in the second
    // and third, released in the fourth.
    return button && button->down && !button->was_down;
}

bool inp_is_released(std::string_view name, int32_t player) {
    const Button* button = inp_find_button(name, player);
    return button && button->was_down && !button->down;
}

double inp_get_value(std::string_view name, int32_t player) {
    const Button* button = inp_find_button(name, player);
    return button ? button->value : 0;
}

namespace {
void clear(Button& button) {
    // Set only for a button that is down: update_player then suppresses it until its inputs are
    // let go. With was_down zeroed as well, clearing never shows up as a release.
    if (button.down) button.cleared = 1;
    button.down = 0;
    button.was_down = 0;
    button.value = 0;
}
}  // namespace

void inp_clear_button(std::string_view name, int32_t player) {
    if (Button* button = inp_find_button(name, player)) clear(*button);
}

void inp_clear_all_buttons() {
    for (auto& [number, player] : players)
        for (auto& [name, button] : player.buttons) clear(button);
}

void inp_set_button_threshold(std::string_view name, int32_t player, double level) {
    if (Button* button = inp_find_button(name, player)) button->threshold = level;
}

void inp_set_default_threshold(double level) {
    default_threshold = level;
    // Overwrites every existing button, including levels set through inp_set_button_threshold.
    for (auto& [number, player] : players)
        for (auto& [name, button] : player.buttons) button.threshold = level;
}

double inp_default_threshold() { return default_threshold; }

bool inp_get_allinputs(int32_t number) {
    const Player* player = inp_find_player(number);
    if (!player) {
        log_error(missing_player(number));
        return false;
    }
    return player->allinputs;
}

void inp_set_allinputs(int32_t number, bool on) {
    Player* player = inp_find_player(number);
    if (!player) {
        log_error(missing_player(number));
        return;
    }
    player->allinputs = on;
}

void inp_set_player_window(int32_t player) {
    Window* window = current_window();
    if (!window) return;
    inp_player(player).window = window;
    inp_mouse_record(window);
}

void inp_define_controls(std::string text, int32_t player) {
    inp_strip_blanks(text, false);
    const std::string_view all = text;
    uint32_t count = 0;
    size_t start = 0;
    // With "a>b\nc>d" (7 characters) the lines start at 0 and 4; the last one ends at 7, start
    // becomes 8 and the loop stops.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        // The first ">" splits the line, so a name cannot contain one. Lines without it are
        // skipped and not counted; a repeated name counts twice and the later line wins.
        const size_t mark = line.find('>');
        if (mark != std::string_view::npos) {
            inp_define_button(line.substr(0, mark), player, std::string(line.substr(mark + 1)));
            ++count;
        }
        start = end + 1;
    }
    log_info("Defined " + std::to_string(count) + " buttons for player " + std::to_string(player) + ".");
}

std::string inp_describe_controls(int32_t number) {
    std::string out;
    for (const auto& [name, button] : inp_player(number).buttons) {
        // Buttons without bindings are left out, and the rest use the "name>ids" form that
        // inp_define_controls reads.
        if (button.bindings.empty()) continue;
        if (!out.empty()) out += '\n';
        out += name + ">" + binding_ids(button);
    }
    return out;
}
