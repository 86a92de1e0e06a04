#pragma once
// Folder operations: the current folder, listings, the file explorer, free
// numbered names and the per-user folders.
#include <string>

std::string path_get_pref();
void path_reveal(const std::string& path);
std::string path_find_free_name(const std::string& base, const std::string& suffix, int digits);
