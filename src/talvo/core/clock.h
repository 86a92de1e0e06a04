#pragma once
// The frame clock: seconds since the origin, the last frame's length, the frame
// limiter and the wall-clock time functions.
#include <cstdint>

void time_init();
// Back to the program-load state (tests only).
void time_clear_all();
void time_reset();
void time_limit_frame();
void time_set_fps_limit(uint32_t n);
// Safe to call from the audio thread.
double time_now();
double time_delta();
void time_sleep(double seconds);
void time_freeze(double seconds);
double time_fps();
double time_work_average();
double time_frame_left();
int64_t time_epoch();

struct TimeParts {
    int second, minute, hour, day, month, year, weekday;
};
TimeParts time_local_at(int64_t t);
TimeParts time_utc_at(int64_t t);
