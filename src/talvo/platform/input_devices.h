#pragma once
// What input reads of the devices once per frame: SDL's keyboard state, the
// pointer on the desktop, a window's flags, and the any-key poll, which asks
// for the physical state of every key whichever window has focus.
#include <bitset>
#include <cstdint>

struct SDL_Window;

// Physical key states by the platform's key number: X11 keycodes (8-255) when
// the poll asks the X server, SDL scancodes otherwise.
using KeyMap = std::bitset<512>;

// SDL's keyboard state array: one byte per scancode, non-zero while down.
const uint8_t* plat_keyboard_state(int* count);
// The pointer in desktop coordinates and SDL's button mask. Where the video
// driver only knows the pointer inside the focused window (Wayland, dummy,
// offscreen), that position plus the window's own.
uint32_t plat_global_mouse_state(int32_t* x, int32_t* y);
uint32_t plat_window_flags(SDL_Window* window);
// Every key down right now. With a window on X11, the X server's key map
// (focus-independent); elsewhere SDL's keyboard state, which only sees keys
// while one of the game's windows has keyboard focus.
void plat_poll_keys(SDL_Window* window, KeyMap& keys);
