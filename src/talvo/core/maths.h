/*
 * Declares stateless functions on doubles, some with a 32-bit integer twin that can differ at the
 * edges.
 */
#pragma once
// The engine's maths: angles in turns, a modulo that is never negative,
// rounding of halves away from zero.
#include <cstdint>

double math_cos_core(double x);
double math_cos(double x);
double math_sin(double x);
double math_atan2(double dx, double dy);
double math_triangle(double x);
double math_warp(double a, double b, double n);
double math_dist(double x1, double y1, double x2, double y2);
double math_length(double x, double y);
double math_dist_sq(double x1, double y1, double x2, double y2);
double math_length_sq(double x, double y);
double math_lerp(double a, double b, double t);
double math_square(double x);
int32_t math_square_int(int32_t n);
double math_cube(double x);
int32_t math_cube_int(int32_t n);
double math_pow(double x, double y);
double math_sqrt(double x);
long double math_floor(double x);
long double math_ceil(double x);
double math_round(double x);
double math_abs(double x);
int32_t math_abs_int(int32_t n);
double math_sign(double x);
int32_t math_sign_int(int32_t n);
double math_mod(double a, double b);
// A zero n gives 0, where math_mod gives NaN for a zero b.
int32_t math_mod_int(int32_t a, int32_t n);
