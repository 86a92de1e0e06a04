#pragma once
// What the rest of the engine uses of input: start-up, the event pump, reset,
// shut-down and the quit flag; and the two callback slots that receive raw
// input outside the buttons.
#include <cstdint>
#include <string>

struct Window;

void inp_init();
// One frame of input: SDL's events, then every player's buttons.
void inp_pump();
void inp_reset();
void inp_shutdown();
void inp_request_quit();
bool inp_is_quitting();
// False while the events of a pump call are handled after the script stopped
// during that call: no further script callback runs then.
bool inp_script_callbacks_allowed();
// A window is being destroyed: its mouse record goes and players lose it.
void inp_forget_window(Window* window);

// Receives every newly pressed input as an id, with the controller it came
// from (-1 for keyboard and mouse).
using AnyInputCallback = void (*)(const std::string& id, int32_t which);
// Receives typed text (UTF-8).
using TextCallback = void (*)(const char* text);
void inp_set_any_input_callback(AnyInputCallback callback);
void inp_set_text_callback(TextCallback callback);

// The per-frame update without the events: the devices' state, then every
// player's buttons.
void inp_update();
