#pragma once
// The mouse per window: each window's record holds the pointer in its screen
// pixels, this frame and the one before, and the buttons held while tracked.
// Relative mode, cursor visibility, tracking outside the window and warping.
#include <cstdint>

struct Window;

struct MouseRec {
    uint32_t buttons = 0;  // bit b - 1 for button b, while tracked
    int32_t x = 0, y = 0;
    int32_t prev_x = 0, prev_y = 0;
    uint8_t keep_tracking = 0;  // filled even without mouse focus
};

// The window's record, made with zeros when missing. Valid until the next
// record is made or removed.
MouseRec& inp_mouse_record(Window* window);
void inp_remove_mouse_record(Window* window);
void inp_clear_mouse_records();
// The per-frame fill from the desktop pointer and SDL's button mask.
void inp_update_mouse_records(int32_t desktop_x, int32_t desktop_y, uint32_t button_mask);

void inp_set_mouse_lock(bool on);
bool inp_get_mouse_lock();
void inp_show_cursor(bool on);
bool inp_is_cursor_shown();
void inp_set_mouse_tracking(bool on);
bool inp_get_mouse_tracking();
// Puts the pointer on screen pixel (x, y) of the current window.
void inp_warp_mouse(int32_t x, int32_t y);
