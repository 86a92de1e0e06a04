#pragma once
// What the rest of the engine uses of input: start-up, the event pump, reset,
// shut-down and the quit flag.

struct Window;

void inp_init();
void inp_pump();
void inp_reset();
void inp_shutdown();
void inp_request_quit();
bool inp_is_quitting();
// A window is being destroyed: its mouse record goes and players lose it.
void inp_forget_window(Window* window);
