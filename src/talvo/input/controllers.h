#pragma once
// Joysticks and game controllers: opened as SDL reports them, numbered by
// their joystick instance id, assigned to players, closed when removed. Axes
// read through a self-adjusting calibration; game-controller names resolved
// to each controller's raw inputs; rumble.
#include <cstdint>
#include <string>
#include <vector>

struct _SDL_Joystick;
struct _SDL_GameController;
struct Player;
struct Button;

struct Controller {
    _SDL_Joystick* joystick = nullptr;
    _SDL_GameController* gamecontroller = nullptr;  // null for a plain joystick
    uint8_t is_gamecontroller = 0;
    uint8_t has_rumble = 0;
};

bool inp_open_controller(int device_index);
void inp_close_controller(int32_t number);
// Closes every controller, in registry order.
void inp_close_all_controllers();
const Controller* inp_find_controller(int32_t number);
int32_t inp_controller_count();
std::vector<int32_t> inp_list_controllers();
std::string inp_controller_name(int32_t number);
std::string inp_controller_type(int32_t number);
bool inp_controller_has_rumble(int32_t number);
int32_t inp_get_player_controller(int32_t player);
void inp_assign_controller(int32_t number, int32_t player);
void inp_rumble(int32_t player, float low, float high, float seconds);

// An axis direction of a binding, 0 to 1 (0 without a controller).
double inp_read_axis(const Controller* controller, int32_t number, int32_t code);
void inp_clear_calibration();
// Once per frame: every rest level may climb a little.
void inp_age_calibration();

// Maps the game-controller names of bindings to the raw inputs of the
// player's controller (only for a game controller).
void inp_resolve_binding(const Player& player, Button& button);
void inp_resolve_button(const Player& player, Button& button);
void inp_resolve_player(Player& player);
