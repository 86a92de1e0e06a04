#pragma once
#include <optional>
#include <string>
// The program's spine: start-up, the frame, the reset of every subsystem and
// the orderly shut-down.

int app_main(int argc, char** argv);
void app_init(int argc, char** argv);
void app_frame();
void app_reset();
void app_shutdown();
[[noreturn]] void app_exit_failure();

// The engine's version as its banner and the manual show it.
inline constexpr char kTalvoVersion[] = "v0.0.7d";

// Queries and actions of the system behind the script functions.
int app_get_battery(bool* on_battery, int* seconds);
void app_get_locale(std::optional<std::string>* language, std::optional<std::string>* country);
std::string app_get_config(const std::string& key);
void app_set_config(const std::string& key, const std::string& value);
void app_open_url(const std::string& text);
void app_set_clipboard(const std::string& text);
std::string app_get_clipboard();
