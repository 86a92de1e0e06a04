#pragma once
// Players with named buttons bound to input codes, the reads of a button
// (held, pressed, released, value), clearing, thresholds, the allinputs flag,
// the window a player listens to, and control texts (one "name>ids" line per
// button).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/core/ordered_map.h"
#include "talvo/input/codes.h"

struct Window;

struct Button {
    uint8_t down = 0;
    uint8_t was_down = 0;
    double value = 0;
    std::vector<InputCode> bindings;
    double threshold = 0.5;  // an axis presses the button when strictly above
    uint8_t cleared = 0;     // reads released until every input is released
};

struct Player {
    OrderedMap<Button> buttons;  // in definition order
    int32_t controller = -1;
    uint8_t allinputs = 0;       // read even while the window lacks focus
    Window* window = nullptr;    // whose focus and mouse record the player uses
};

// Players by number, ascending; negative numbers are the engine's own and
// survive inp_reset.
using PlayerRegistry = std::map<int32_t, Player>;
PlayerRegistry& inp_players();
// The player, made empty when missing.
Player& inp_player(int32_t number);
Player* inp_find_player(int32_t number);
void inp_clear_players();

void inp_define_button(std::string_view name, int32_t player, std::string ids);
std::string inp_describe_button(std::string_view name, int32_t player);
// The button, or null after an error or a warning (an unknown name that is an
// id becomes a button, found from the next call on).
Button* inp_find_button(std::string_view name, int32_t player);
bool inp_is_held(std::string_view name, int32_t player);
bool inp_is_pressed(std::string_view name, int32_t player);
bool inp_is_released(std::string_view name, int32_t player);
double inp_get_value(std::string_view name, int32_t player);
void inp_clear_button(std::string_view name, int32_t player);
void inp_clear_all_buttons();
void inp_set_button_threshold(std::string_view name, int32_t player, double level);
void inp_set_default_threshold(double level);
double inp_default_threshold();
bool inp_get_allinputs(int32_t player);
void inp_set_allinputs(int32_t player, bool on);
// The current window becomes the player's; nothing without one.
void inp_set_player_window(int32_t player);

// Control texts.
void inp_define_controls(std::string text, int32_t player);
std::string inp_describe_controls(int32_t player);
