// Input's life cycle and its once-per-frame step: SDL's events go to the
// windows, the controllers and the script's callbacks, then every player's
// buttons are computed from the keyboard, the mouse records, the controllers
// and the any-key poll. Also the quit flag.
#include "talvo/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "talvo/core/log.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/display/window.h"
#include "talvo/input/codes.h"
#include "talvo/input/controllers.h"
#include "talvo/input/mouse.h"
#include "talvo/input/players.h"
#include "talvo/platform/seams.h"
#include "talvo/tools/console.h"

namespace {

bool initialised = false;
bool quitting = false;
AnyInputCallback any_input = nullptr;
TextCallback text_input = nullptr;

// The any-key poll runs in a pump only when a binding to the any-key input
// was evaluated since the last one.
bool poll_wanted = false;
bool key_new = false;   // some key went down since the poll before
bool key_held = false;  // some key is down
KeyMap last_keys;

// The last wheel event of the pump.
int32_t wheel_x = 0, wheel_y = 0;

// Counts pump calls, so that a pump can tell that another ran inside one of
// its callbacks (a callback that opens the first window plays the splash,
// whose frames pump too) and took the events it had peeked at.
uint32_t pump_calls = 0;
// How many input events at the front of the queue a running pump has offered
// already: a pump inside one of its callbacks does not offer them again.
int offered_ahead = 0;

// One pump call: once the script stopped during it (an error in a callback),
// no further event reaches a script callback.
class PumpCall {
public:
    PumpCall() : number_(++pump_calls), running_at_start_(scr_is_running()), outer_(innermost) { innermost = this; }
    ~PumpCall() { innermost = outer_; }
    PumpCall(const PumpCall&) = delete;
    PumpCall& operator=(const PumpCall&) = delete;

    bool callbacks_allowed() const { return !running_at_start_ || scr_is_running(); }
    bool overtaken() const { return pump_calls != number_; }

    // The pump call whose events are being handled, if any.
    static inline const PumpCall* innermost = nullptr;

private:
    uint32_t number_;
    bool running_at_start_;
    const PumpCall* outer_;
};

// Restores the count of offered events when the pump ends, also when a
// script error unwinds through it.
class OfferedAhead {
public:
    OfferedAhead() : saved_(offered_ahead) {}
    ~OfferedAhead() { offered_ahead = saved_; }
    OfferedAhead(const OfferedAhead&) = delete;
    OfferedAhead& operator=(const OfferedAhead&) = delete;

private:
    int saved_;
};

// The input a peeked event offers to the any-input callback, if any.
struct NewInput {
    int32_t kind = kKindNone, code = 0, which = -1;
};

bool axis_beyond_three_quarters(int16_t value) { return std::abs((value + 0.5) / 32767.5) > 0.75; }

NewInput new_input_of(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        return {kKindKey, event.key.keysym.scancode};
    case SDL_MOUSEBUTTONDOWN:
        return {kKindMouse, event.button.button};
    case SDL_MOUSEWHEEL: {
        const int32_t x = event.wheel.x, y = event.wheel.y;
        if (x < 0) return {kKindMouse, 6 | kNegativeFlag};
        if (x > 0) return {kKindMouse, 6};
        if (y < 0) return {kKindMouse, 7 | kNegativeFlag};
        if (y > 0) return {kKindMouse, 7};
        return {};
    }
    case SDL_JOYAXISMOTION:
        if (!axis_beyond_three_quarters(event.jaxis.value)) return {};
        return {kKindPadAxis, event.jaxis.axis | (event.jaxis.value < 0 ? kNegativeFlag : 0), event.jaxis.which};
    case SDL_CONTROLLERAXISMOTION:
        if (!axis_beyond_three_quarters(event.caxis.value)) return {};
        return {kKindPadAxis, event.caxis.axis | (event.caxis.value < 0 ? kNegativeFlag : 0), event.caxis.which};
    case SDL_JOYHATMOTION:
        if (event.jhat.value == 0) return {};
        return {kKindHat, event.jhat.hat * 16 + event.jhat.value, event.jhat.which};
    case SDL_JOYBUTTONDOWN:
        return {kKindPadButton, event.jbutton.button, event.jbutton.which};
    case SDL_CONTROLLERBUTTONDOWN:
        return {kKindPadButton, event.cbutton.button, event.cbutton.which};
    default:
        return {};
    }
}

bool is_peeked_type(uint32_t type) { return type >= SDL_KEYDOWN && type <= SDL_CONTROLLERBUTTONUP; }

// Offers the newly pressed inputs among the first 16 queued input events,
// leaving them queued.
void offer_new_inputs(const PumpCall& call) {
    if (!any_input) return;
    SDL_PumpEvents();
    SDL_Event events[16];
    const int count = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_CONTROLLERBUTTONUP);
    for (int i = offered_ahead; i < count; ++i) {
        if (!any_input || !call.callbacks_allowed() || call.overtaken()) return;
        const NewInput input = new_input_of(events[i]);
        offered_ahead = i + 1;
        if (input.kind != kKindNone) any_input(inp_format_id(input.kind, input.code), input.which);
    }
}

void handle_event(const SDL_Event& event, const PumpCall& call) {
    switch (event.type) {
    case SDL_QUIT:
        inp_request_quit();
        break;
    case SDL_WINDOWEVENT:
        win_handle_window_event(event.window);
        break;
    case SDL_TEXTINPUT:
        if (text_input && call.callbacks_allowed()) text_input(event.text.text);
        con_text_input(event.text.text);
        break;
    case SDL_MOUSEWHEEL:
        wheel_x = event.wheel.x;
        wheel_y = event.wheel.y;
        break;
    case SDL_JOYDEVICEADDED:
        inp_open_controller(event.jdevice.which);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        inp_open_controller(event.cdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        inp_close_controller(event.jdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        inp_close_controller(event.cdevice.which);
        break;
    default:
        break;
    }
}

void poll_any_key() {
    const Window* first = win_first();
    KeyMap keys;
    seam_poll_keys(first ? first->sdl_window : nullptr, keys);
    key_new = (keys & ~last_keys).any();
    key_held = keys.any();
    last_keys = keys;
}

// What a player's bindings read in one frame.
struct Devices {
    const uint8_t* keyboard = nullptr;
    int key_count = 0;
    MouseRec mouse;
    const Controller* controller = nullptr;
    int32_t controller_number = -1;
};

void press(Button& button, double value) {
    button.down = 1;
    button.value = std::max(button.value, value);
}

// The movement of a dx or dy binding; the button's value is the movement
// whenever it is down.
void read_motion(Button& button, int32_t now, int32_t before) {
    if (now != before) button.down = 1;
    if (button.down)
        button.value = static_cast<double>(now) - before;
    else
        button.value = std::max(button.value, 0.0);
}

void read_wheel(Button& button, int32_t code, int32_t amount) {
    if (code & kNegativeFlag) {
        if (amount < 0) press(button, -static_cast<double>(amount));
    } else if (amount > 0) {
        press(button, amount);
    }
}

void read_binding(const InputCode& binding, Button& button, const Devices& devices) {
    const int32_t code = binding.code;
    switch (binding.kind) {
    case kKindKey:
        if (code == kAnyKeyCode) {
            poll_wanted = true;
            if (key_held) {
                press(button, 1);
                if (key_new) button.was_down = 0;
            }
        } else if (code >= 0 && code < devices.key_count && devices.keyboard[code]) {
            press(button, 1);
        }
        break;
    case kKindMouseAxis: {
        const MouseRec& m = devices.mouse;
        if (code == 0) {
            button.value = m.x;
            if (m.x != m.prev_x) button.down = 1;
        } else if (code == 1) {
            button.value = m.y;
            if (m.y != m.prev_y) button.down = 1;
        } else if (code == 2) {
            read_motion(button, m.x, m.prev_x);
        } else if (code == 3) {
            read_motion(button, m.y, m.prev_y);
        }
        break;
    }
    case kKindMouse:
        if ((code & 255) == 6)
            read_wheel(button, code, wheel_x);
        else if ((code & 255) == 7)
            read_wheel(button, code, wheel_y);
        else if (code >= 1 && code <= 32 && (devices.mouse.buttons >> (code - 1) & 1))
            press(button, 1);
        break;
    case kKindPadButton:
        if (devices.controller && SDL_JoystickGetButton(devices.controller->joystick, code & 255)) press(button, 1);
        break;
    case kKindPadAxis: {
        const double level =
            devices.controller ? inp_read_axis(devices.controller, devices.controller_number, code) : 0.0;
        if (level > button.threshold) button.down = 1;
        button.value = std::max(button.value, level);
        break;
    }
    case kKindHat:
        if (devices.controller && (SDL_JoystickGetHat(devices.controller->joystick, (code >> 4) & 15) & (code & 15)))
            press(button, 1);
        break;
    default:
        break;
    }
}

void update_player(Player& player, Devices& devices) {
    devices.controller_number = player.controller;
    devices.controller = player.controller >= 0 ? inp_find_controller(player.controller) : nullptr;
    if (!player.window && g_state) player.window = g_state->window;
    devices.mouse = MouseRec{};
    bool focused = true;
    if (player.window) {
        devices.mouse = inp_mouse_record(player.window);
        focused = player.allinputs || (seam_window_flags(player.window->sdl_window) & SDL_WINDOW_INPUT_FOCUS);
    }
    for (auto& [name, button] : player.buttons) {
        button.was_down = button.down;
        button.down = 0;
        button.value = 0;
        for (const InputCode& binding : button.bindings)
            if (focused || binding.kind == kKindMouseAxis) read_binding(binding, button, devices);
        if (focused && button.cleared) {
            if (button.down) {
                button.down = 0;
                button.value = 0;
            } else {
                button.cleared = 0;
            }
        }
    }
}

}  // namespace

void inp_init() {
    if (initialised) return;
    SDL_StartTextInput();
    inp_clear_calibration();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) inp_open_controller(i);
    inp_build_reverse_maps();
    initialised = true;
    log_info("Input system initialized.");
}

void inp_reset() {
    PlayerRegistry& players = inp_players();
    players.erase(players.lower_bound(0), players.end());
    inp_clear_mouse_records();
    any_input = nullptr;
    text_input = nullptr;
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    quitting = false;
}

void inp_shutdown() {
    if (!initialised) return;
    inp_clear_players();
    inp_close_all_controllers();
    SDL_StopTextInput();
    initialised = false;
    log_info("Input system shut down.");
}

void inp_pump() {
    const PumpCall call;
    const OfferedAhead restore;
    offer_new_inputs(call);
    wheel_x = wheel_y = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Offered events leave the queue in the order they were peeked; a
        // pump run inside this one has taken every one that was queued.
        if (call.overtaken())
            offered_ahead = 0;
        else if (offered_ahead > 0 && is_peeked_type(event.type))
            --offered_ahead;
        handle_event(event, call);
    }
    if (quitting) return;
    inp_update();
}

void inp_update() {
    Devices devices;
    devices.keyboard = seam_keyboard_state(&devices.key_count);
    int32_t x = 0, y = 0;
    const uint32_t buttons = seam_global_mouse_state(&x, &y);
    inp_update_mouse_records(x, y, buttons);
    if (poll_wanted) poll_any_key();
    poll_wanted = false;
    inp_age_calibration();
    for (auto& [number, player] : inp_players()) update_player(player, devices);
}

void inp_request_quit() {
    quitting = true;
    log_info("Quitting required.");
}

bool inp_is_quitting() { return quitting; }

bool inp_script_callbacks_allowed() { return !PumpCall::innermost || PumpCall::innermost->callbacks_allowed(); }

void inp_forget_window(Window* window) {
    for (auto& [number, player] : inp_players())
        if (player.window == window) player.window = nullptr;
    inp_remove_mouse_record(window);
}

void inp_set_any_input_callback(AnyInputCallback callback) { any_input = callback; }

void inp_set_text_callback(TextCallback callback) { text_input = callback; }
