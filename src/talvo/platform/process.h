#pragma once
// Our own layer over the process and the desktop shell.
#include <string>
#include <vector>

// The running executable's absolute path (argv[0] may be a bare name or absent).
std::string plat_executable_path();

// Starts a program directly (no shell) with its arguments, without waiting for
// it; the child is reaped. False when it could not be started.
bool plat_spawn_detached(const std::vector<std::string>& argv);

// Opens a folder in the desktop's file manager (xdg-open on the folder itself).
bool plat_open_folder(const std::string& absolute_folder);
