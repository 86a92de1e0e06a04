/*
 * Answers each seam with the shipped runtime's fixed behaviour: nothing can be steered, the splash
 * keeps the length it is given, and clock, waits and devices go straight to SDL or the plat_
 * functions.
 */
#include "talvo/platform/seams.h"

#include <SDL.h>

bool seam_is_test_build() { return false; }
bool seam_error_box_allowed() { return true; }

bool seam_unnamed_temporaries_allowed() { return true; }

double seam_splash_seconds(double shipped) { return shipped; }

uint32_t seam_ticks() { return SDL_GetTicks(); }
void seam_delay(uint32_t ms) { SDL_Delay(ms); }

const uint8_t* seam_keyboard_state(int* count) { return plat_keyboard_state(count); }
uint32_t seam_global_mouse_state(int32_t* x, int32_t* y) { return plat_global_mouse_state(x, y); }
uint32_t seam_window_flags(SDL_Window* window) { return plat_window_flags(window); }
void seam_poll_keys(SDL_Window* window, KeyMap& keys) { plat_poll_keys(window, keys); }
