#pragma once
// Folder operations: the current folder, listings, the file explorer, free
// numbered names, removal and the per-user folders.
#include <string>
#include <vector>

// The current folder relative to the process folder ("" when they are the same).
std::string path_print_current();
// Moves the current folder when the path names a folder; returns the current
// folder relative to the process folder.
std::string path_change_current(const std::string& path);
void path_reveal_current();
// Opens a folder, or a file's folder, in the desktop's file manager.
void path_reveal(const std::string& path);
std::string path_get_desktop();
// The per-user preference folder (created, ending in '/'); "" when the system has none.
std::string path_get_pref();
// Removes a file of the current folder.
void file_remove(const std::string& path);
// base + the first free zero-padded number of `digits` digits + suffix, as an
// absolute path; "" and a warning when every number is taken.
std::string path_find_free_name(const std::string& base, const std::string& suffix, int digits);

// Entry names sorted by bytes, "." and ".." included.
std::vector<std::string> path_list(const std::string& folder, bool quiet);
std::vector<std::string> path_list_current();
std::vector<std::string> path_list_folder(const std::string& path, bool quiet);
// Removes everything in the folder but entries whose names begin with '.';
// never follows a symbolic link nor enters another file system.
void path_empty_folder(const std::string& folder);
void path_make_folders(const std::string& folder);
void path_make_folder_w(const std::string& folder, bool clear);
// The path as given (relative paths from the process folder).
void path_make_folder(const std::string& path, bool clear);
// The path taken from the current folder.
void path_make_folder_in_current(const std::string& path, bool clear);

// The executable's name, whole or without the part from its last '.'.
std::string path_executable_name_utf8(bool with_extension);
