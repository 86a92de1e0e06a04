#pragma once
// What the console reads of input: buttons of a player and whether a window
// has the keyboard focus, under the names input gives them.
//
// Stand-in: input's players and buttons are not in this tree yet, so
// console_keys_least.cpp answers for them, with handles for tests. Once input
// lands, this header and that file go, and the console includes
// input/players.h and platform/seams.h instead.
#include <cstdint>
#include <string>
#include <string_view>

struct SDL_Window;

void inp_define_button(std::string_view name, int32_t player, std::string ids);
bool inp_is_held(std::string_view name, int32_t player);
bool inp_is_pressed(std::string_view name, int32_t player);
void inp_set_allinputs(int32_t player, bool on);
// SDL's window flags.
uint32_t seam_window_flags(SDL_Window* window);

// Stand-in handles (tests only): the ids a button was defined with ("" for
// none), the allinputs flag, a button's state this frame, the one window that
// has the keyboard focus, and back to program-load state.
std::string least_button_ids(std::string_view name, int32_t player);
bool least_allinputs(int32_t player);
void least_set_button(std::string_view name, int32_t player, bool held, bool pressed);
void least_set_focus(SDL_Window* window);
void least_clear();
