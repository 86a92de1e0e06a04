// Controllers: opening and closing as SDL reports devices, assignment to
// players, the connection hooks, axis calibration, resolving game-controller
// names to raw inputs, and rumble.
#include "talvo/input/controllers.h"

#include <SDL.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/script.h"
#include "talvo/input/codes.h"
#include "talvo/input/players.h"

namespace {

// Open controllers by number, in the order they were opened.
std::vector<std::pair<int32_t, Controller>> controllers;

// An axis direction's levels as unsigned 16-bit readings: the largest ever
// seen (full deflection), the rest level, and the rest level over 8, which
// climbs by one every frame so that a steady reading becomes the new rest.
struct AxisCalibration {
    // With these starting values the rest limit is 32767 * 8 = 262136, above any 16-bit reading,
    // so a first reading that does not exceed max is taken as the rest level.
    uint16_t max = 16383;
    uint16_t rest = 16383;
    uint16_t rest8 = 32767;
};
// Keyed by controller number and raw code, so the two directions of an axis are calibrated
// separately.
std::unordered_map<uint16_t, AxisCalibration> calibration;

// The pointer leads into the vector, so opening or closing a controller can invalidate it. Look it
// up again by number instead of keeping it.
Controller* find(int32_t number) {
    for (auto& [n, controller] : controllers)
        if (n == number) return &controller;
    return nullptr;
}

// A level of 0 to 1 as a motor strength; NaN is no strength.
uint16_t motor_level(float level) {
    // Written as a negation because comparisons with NaN are false; level <= 0 would let NaN
    // through to the cast.
    if (!(level > 0)) return 0;
    // Also catches infinity, which could not be cast. Within the range the product is cut, so 0.5
    // gives 32767.
    if (level > 1) return 65535;
    return static_cast<uint16_t>(level * 65535);
}

}  // namespace

bool inp_open_controller(int device_index) {
    // The device index shifts as devices come and go, while the instance id stays the same for as
    // long as the device is connected, so the id serves as the controller's number.
    const int32_t number = SDL_JoystickGetDeviceInstanceID(device_index);
    // An open controller counts as success, so a repeated report neither adds a second entry nor
    // runs the connect hook again.
    if (find(number)) return true;
    Controller controller;
    if (SDL_IsGameController(device_index)) {
        controller.gamecontroller = SDL_GameControllerOpen(device_index);
        if (controller.gamecontroller) {
            // This joystick belongs to the game controller and is released with it, so it must not
            // be closed separately.
            controller.joystick = SDL_GameControllerGetJoystick(controller.gamecontroller);
            controller.is_gamecontroller = 1;
            controller.has_rumble = SDL_GameControllerHasRumble(controller.gamecontroller) != SDL_FALSE;
        }
    } else {
        controller.joystick = SDL_JoystickOpen(device_index);
    }
    if (!controller.joystick) {
        log_warn("Could not open controller " + std::to_string(number) + ": " + SDL_GetError());
        return false;
    }
    controllers.emplace_back(number, controller);

    PlayerRegistry& players = inp_players();
    int32_t assigned = -1;
    Player* holder = nullptr;
    // Player 0 is served first wherever it stands in the registry; the others are tried in
    // registry order. If none is free, the controller is still opened but has no player.
    if (Player& first = inp_player(0); first.controller == -1) {
        assigned = 0;
        holder = &first;
    } else {
        for (auto& [p, player] : players)
            if (player.controller == -1) {
                assigned = p;
                holder = &player;
                break;
            }
    }
    const std::string n = std::to_string(number);
    if (holder) holder->controller = number;
    if (holder && assigned >= 0) {
        // The player's named bindings may have been read before any controller was there, or
        // resolved for a different one, so they are mapped to this one now.
        inp_resolve_player(*holder);
        log_info("Game controller " + n + " opened and assigned to player " + std::to_string(assigned) + ".");
    } else {
        log_info("Game controller " + n + " opened.");
    }
    // The hook runs last, so a script called from it finds the controller listed and already
    // assigned.
    scr_call_hook_args("_ctrlr_connect", {n});
    return true;
}

void inp_close_controller(int32_t number) {
    const auto at = std::find_if(controllers.begin(), controllers.end(), [number](const auto& e) { return e.first == number; });
    if (at == controllers.end()) return;
    // The loop does not stop at the first match, because inp_assign_controller can give one
    // controller to several players.
    for (auto& [p, player] : inp_players())
        if (player.controller == number) {
            log_warn("Player " + std::to_string(p) + "'s controller was disconnected.");
            player.controller = -1;
        }
    if (at->second.gamecontroller)
        SDL_GameControllerClose(at->second.gamecontroller);
    else
        SDL_JoystickClose(at->second.joystick);
    // Erased after the SDL handle is closed, since the entry holds that handle, and before the
    // hook, so that scripts no longer find the controller.
    controllers.erase(at);
    const std::string n = std::to_string(number);
    log_info("Game controller " + n + " closed.");
    scr_call_hook_args("_ctrlr_disconnect", {n});
}

// Takes the front entry again each time because closing erases from the vector, which would break
// an ordinary loop over it. The disconnect hook runs for each controller.
void inp_close_all_controllers() {
    while (!controllers.empty()) inp_close_controller(controllers.front().first);
}

const Controller* inp_find_controller(int32_t number) { return find(number); }

int32_t inp_controller_count() { return static_cast<int32_t>(controllers.size()); }

std::vector<int32_t> inp_list_controllers() {
    std::vector<int32_t> numbers;
    for (const auto& [n, controller] : controllers) numbers.push_back(n);
    return numbers;
}

std::string inp_controller_name(int32_t number) {
    const Controller* controller = find(number);
    if (!controller) return "not connected";
    const char* name = SDL_JoystickName(controller->joystick);
    return name ? name : "unnamed controller";
}

std::string inp_controller_type(int32_t number) {
    const Controller* controller = find(number);
    if (!controller) return "not connected";
    if (!controller->is_gamecontroller) return "unknown";
    // Vendor and product are tested before SDL's own type, so a match here decides the name
    // whatever type SDL reports.
    if (SDL_JoystickGetVendor(controller->joystick) == 0x28DE)
        return SDL_JoystickGetProduct(controller->joystick) == 0x1205 ? "SteamDeck" : "SteamController";
    switch (SDL_GameControllerGetType(controller->gamecontroller)) {
    case SDL_CONTROLLER_TYPE_XBOX360: return "Xbox360";
    case SDL_CONTROLLER_TYPE_XBOXONE: return "XboxOne";
    case SDL_CONTROLLER_TYPE_PS3: return "PS3";
    case SDL_CONTROLLER_TYPE_PS4: return "PS4";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return "SwitchPro";
    case SDL_CONTROLLER_TYPE_VIRTUAL: return "virtual";
    case SDL_CONTROLLER_TYPE_PS5: return "PS5";
    default: return "unknown";
    }
}

bool inp_controller_has_rumble(int32_t number) {
    const Controller* controller = find(number);
    return controller && controller->has_rumble;
}

int32_t inp_get_player_controller(int32_t player) { return inp_player(player).controller; }

void inp_assign_controller(int32_t number, int32_t p) {
    Player& player = inp_player(p);
    // A number that is not open, such as -1, takes the player's controller away.
    if (!find(number)) {
        player.controller = -1;
        return;
    }
    player.controller = number;
    // The same name can stand for different raw inputs on different controllers, so the bindings
    // are mapped anew after a change.
    inp_resolve_player(player);
}

void inp_rumble(int32_t p, float low, float high, float seconds) {
    const int32_t number = inp_player(p).controller;
    if (number == -1) return;
    const Controller* controller = find(number);
    if (!controller || !controller->is_gamecontroller || !controller->has_rumble) return;
    // A duration below zero (or none at all) stops the motors rather than
    // running them for SDL's longest time.
    if (!(seconds >= 0)) {
        SDL_GameControllerRumble(controller->gamecontroller, 0, 0, 0);
        return;
    }
    // SDL takes milliseconds, so 0.25 seconds becomes 250.
    SDL_GameControllerRumble(controller->gamecontroller, motor_level(low), motor_level(high),
                             conv_sat_u32(static_cast<double>(seconds) * 1000));
}

double inp_read_axis(const Controller* controller, int32_t number, int32_t code) {
    int32_t reading = 0;
    if (controller) {
        if (controller->gamecontroller)
            reading = SDL_GameControllerGetAxis(controller->gamecontroller,
                                                static_cast<SDL_GameControllerAxis>((code >> 16) & 255));
        else
            reading = SDL_JoystickGetAxis(controller->joystick, code & 255);
    }
    uint32_t v;
    // Each direction is a separate input from 0 up. Deflection the other way returns 0 before the
    // calibration is touched. The negated value needs an unsigned type, because -32768 becomes
    // 32768, one more than a signed 16-bit number holds.
    if (code & kNegativeFlag) {
        if (reading > 0) return 0.0;
        v = static_cast<uint16_t>(-reading);
    } else {
        if (reading < 0) return 0.0;
        v = static_cast<uint16_t>(reading);
    }
    // The cast drops the name bits and keeps the raw code in the low ten bits with the controller
    // number above: controller 2 and code 257 give 2048 + 257 = 2305.
    const auto key = static_cast<uint16_t>(static_cast<uint32_t>(number) << 10 | static_cast<uint32_t>(code));
    AxisCalibration& axis = calibration[key];
    // A new largest reading is full deflection by definition, and later readings are scaled
    // against it.
    if (v > axis.max) {
        axis.max = static_cast<uint16_t>(v);
        return 1.0;
    }
    // With rest 800, rest8 starts at 100 and the limit at 800. Holding the axis at 16000 reads as
    // deflected until rest8 has aged to 2001, when the limit of 16008 passes the reading and 16000
    // becomes the new rest. The product is computed in 32 bits because it can reach 524280.
    if (v < axis.rest || v < uint32_t{axis.rest8} * 8) {
        axis.rest = static_cast<uint16_t>(v);
        axis.rest8 = static_cast<uint16_t>(v / 8);
        return 0.0;
    }
    // A reading at a rest level that equals the full deflection is at rest.
    if (axis.max == axis.rest) return 0.0;
    // Here the reading lies between rest and max, so the subtraction cannot wrap and the result
    // stays within 0 to 1. With rest 767 and max 32767, a reading of 16767 gives 16000 / 32000 =
    // 0.5.
    return static_cast<double>(v - axis.rest) / static_cast<double>(axis.max - axis.rest);
}

void inp_clear_calibration() { calibration.clear(); }

void inp_age_calibration() {
    // Each call raises the rest limit by 8. Stopping at 65535 keeps the counter from wrapping to
    // 0, which would drop the limit to nothing.
    for (auto& [key, axis] : calibration)
        if (axis.rest8 != 65535) ++axis.rest8;
}

void inp_resolve_binding(const Player& player, Button& button) {
    const Controller* controller = find(player.controller);
    if (!controller || !controller->gamecontroller) return;
    for (InputCode& binding : button.bindings) {
        // No upper bits means a raw id, which already says what to read.
        if ((static_cast<uint32_t>(binding.code) & 0xFFFF0000u) == 0) continue;
        const auto name = (binding.code >> 16) & 255;
        SDL_GameControllerButtonBind bind;
        if (binding.named_kind == kKindPadAxis)
            bind = SDL_GameControllerGetBindForAxis(controller->gamecontroller, static_cast<SDL_GameControllerAxis>(name));
        else if (binding.named_kind == kKindPadButton || binding.named_kind == kKindHat)
            bind = SDL_GameControllerGetBindForButton(controller->gamecontroller,
                                                      static_cast<SDL_GameControllerButton>(name));
        else
            continue;
        // Keeps the name and clears the raw input of a previous controller, so the binding can be
        // resolved any number of times.
        const int32_t upper = binding.code & ~0xFFFF;
        switch (bind.bindType) {
        case SDL_CONTROLLER_BINDTYPE_AXIS:
            binding.kind = kKindPadAxis;
            // The direction moves from bit 24 to bit 8: "c:rstick:up" is 0x09030000 and, mapped to
            // raw axis 4, becomes 0x09030104.
            binding.code = upper | bind.value.axis | ((binding.code & kNamedNegative) ? kNegativeFlag : 0);
            break;
        case SDL_CONTROLLER_BINDTYPE_HAT:
            binding.kind = kKindHat;
            // "c:dpad:left", 0x080D0000, mapped to hat 0 with mask 8 becomes 0x080D0008.
            binding.code = upper | (bind.value.hat.hat * 16 + bind.value.hat.hat_mask);
            break;
        case SDL_CONTROLLER_BINDTYPE_BUTTON:
            binding.kind = kKindPadButton;
            binding.code = upper | bind.value.button;
            break;
        // SDL has no mapping for this name, so the binding is left as it was.
        default:
            break;
        }
    }
}

void inp_resolve_button(const Player& player, Button& button) {
    // A player without a controller holds -1, and the bindings then stay unchanged until one is
    // assigned.
    if (player.controller >= 0) inp_resolve_binding(player, button);
}

// Has to follow each change of the player's controller to another one, as opening and assigning
// do, or named bindings would go on pointing at the old one's raw inputs.
void inp_resolve_player(Player& player) {
    for (auto& [name, button] : player.buttons) inp_resolve_button(player, button);
}
