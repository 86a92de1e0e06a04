// Stand-in for input's players and buttons (see console_keys.h): buttons
// remember their ids, and are held or pressed as a test last set them.
#include <SDL.h>

#include <map>
#include <set>
#include <utility>

#include "talvo/tools/console_keys.h"

namespace {

// Answers the console's button and focus queries from three file-level variables that tests fill
// in. Buttons are keyed by player and name. Defining one writes only its ids and least_set_button
// writes only its two flags, so either may come first and neither undoes the other.
struct LeastButton {
    std::string ids;
    bool held = false;
    bool pressed = false;
};

std::map<std::pair<int32_t, std::string>, LeastButton, std::less<>> buttons;
std::set<int32_t> allinputs;
SDL_Window* focused = nullptr;

// Looks up without inserting; null means the button was neither defined nor set, which the callers
// turn into false or an empty string.
const LeastButton* find(std::string_view name, int32_t player) {
    const auto at = buttons.find(std::pair<int32_t, std::string>(player, std::string(name)));
    return at == buttons.end() ? nullptr : &at->second;
}

}  // namespace

void inp_define_button(std::string_view name, int32_t player, std::string ids) {
    buttons[{player, std::string(name)}].ids = std::move(ids);
}

bool inp_is_held(std::string_view name, int32_t player) {
    const LeastButton* button = find(name, player);
    return button && button->held;
}

bool inp_is_pressed(std::string_view name, int32_t player) {
    const LeastButton* button = find(name, player);
    return button && button->pressed;
}

void inp_set_allinputs(int32_t player, bool on) {
    if (on)
        allinputs.insert(player);
    else
        allinputs.erase(player);
}

// Adds the focus bit to SDL's own flags but does not take away one that SDL reports itself. A null
// window gives 0, even while focused is null too.
uint32_t seam_window_flags(SDL_Window* window) {
    const uint32_t flags = window ? SDL_GetWindowFlags(window) : 0;
    return window && window == focused ? flags | SDL_WINDOW_INPUT_FOCUS : flags;
}

std::string least_button_ids(std::string_view name, int32_t player) {
    const LeastButton* button = find(name, player);
    return button ? button->ids : "";
}

bool least_allinputs(int32_t player) { return allinputs.count(player) != 0; }

void least_set_button(std::string_view name, int32_t player, bool held, bool pressed) {
    LeastButton& button = buttons[{player, std::string(name)}];
    button.held = held;
    button.pressed = pressed;
}

void least_set_focus(SDL_Window* window) { focused = window; }

void least_clear() {
    buttons.clear();
    allinputs.clear();
    focused = nullptr;
}
