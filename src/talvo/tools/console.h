#pragma once
// The developer console. This runtime never starts the console, so every
// operation here returns at once.
#include <cstdint>
#include <string_view>

struct Window;

void con_print(std::string_view text, const char* prefix_pattern = nullptr);
void con_update();
void con_focus();
void con_shutdown();
// The console keeps its own window's geometry; true when the window is the
// console's (whose resize calls no script hook).
bool con_store_size(const Window* window, int32_t w, int32_t h);
void con_store_position(const Window* window, int32_t x, int32_t y);
// Typed text, which the console takes while it has focus.
void con_text_input(std::string_view text);
