#pragma once
// The native callbacks that hand raw input to the script functions kept in
// reserved globals by getinp() and txtinp().
#include <cstdint>
#include <string>

inline constexpr const char* kAnyInputGlobal = "___getinp_foo";
inline constexpr const char* kTextInputGlobal = "___txtinp_foo";

// The id alone for keyboard and mouse inputs (which -1), else with the
// controller number.
void cb_any_input(const std::string& id, int32_t which);
void cb_text_input(const char* text);
