#pragma once
// The three-folder path model (process, current and root folder) and the
// resolver every disk loader uses: current folder, then the executable's
// folder, then the path unchanged. Paths are UTF-8; '/' and '\' both separate;
// folders the engine builds end in '/'.
#include <string>
#include <string_view>

std::string path_init(const std::string& executable_path);
bool path_is_absolute(std::string_view path);
std::string path_join_current(const std::string& path);
std::string path_absolute(const std::string& path);
std::string path_normalize(std::string_view path);
std::string path_relative(const std::string& path, bool normalize);
std::string path_lookup(const std::string& path);
std::string path_resolve(const std::string& path, bool allow_missing);
std::string path_resolve_ext(const std::string& path, std::string extension, bool allow_missing);
std::string path_make_absolute(const std::string& path);
std::string path_parent(const std::string& path);
bool path_exists(const std::string& path);
bool path_is_file(const std::string& path);
bool path_is_folder(const std::string& path);

// The text handed to the operating system: '\' becomes '/'.
std::string path_to_system(std::string_view path);

const std::string& path_process_folder();
const std::string& path_current_folder();
void path_set_current_folder(const std::string& folder);
const std::string& path_root_folder();
const std::string& path_executable_name();
const std::string& path_executable_folder();
