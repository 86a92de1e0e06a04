#pragma once
// The native random generator (five-word xorshift), behind the scripts' _O
// functions and the packed project's scrambler.
#include <cstdint>

void rng_seed(uint32_t s);
uint32_t rng_next();
void rng_seed_from_clock();
double rng_scale(double x);
uint32_t rng_index(uint32_t n);
int32_t rng_int(double x);
double rng_scale_int(int32_t n);
// Back to the program-load state (tests only).
void rng_reset();
