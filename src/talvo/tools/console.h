#pragma once
// The developer console. This runtime never starts the console, so every
// operation here returns at once.
#include <string_view>

void con_print(std::string_view text, const char* prefix_pattern = nullptr);
void con_update();
void con_focus();
void con_shutdown();
