#pragma once
// The three-folder path model (process, current and root folder) and the
// resolver every disk loader uses: current folder, then the executable's
// folder, then the path unchanged. Paths are UTF-8; '/' and '\' both separate
// in what scripts give; folders the engine builds end in '/', and every path
// handed to the system uses '/'.
#include <cstdint>
#include <string>
#include <string_view>

// Fills the folders from the executable's path and makes its folder the
// working folder; returns that folder (absolute, ending in '/').
std::string path_init(const std::string& executable_path);

inline bool path_is_separator(char c) { return c == '/' || c == '\\'; }
// Second character ':', or a leading separator. The empty text is not absolute.
bool path_is_absolute(std::string_view path);

// The path when empty or absolute, else the current folder followed by it.
std::string path_join_current(const std::string& path);
// The absolute, fully normalised form of the path (relative to the process
// folder), in system text.
std::string path_absolute(const std::string& path);
// Lexical normalisation: separator runs collapse, "." segments go, ".." removes
// the segment kept before it. Separator kinds are kept.
std::string path_normalize(std::string_view path);
// The path relative to the process folder ("../" for each folder to leave); the
// path unchanged when it shares no leading folder with it.
std::string path_relative(const std::string& path, bool normalize);
// The first existing one of current folder + path, root folder + path, path;
// "" when none exists.
std::string path_lookup(const std::string& path);
// The path for the C library (system text), relative to the process folder
// when found by lookup; "" and the error "Could not find '<path>'." when it is
// missing and missing files are not allowed. "" gives the current folder.
std::string path_resolve(const std::string& path, bool allow_missing);
// As path_resolve, with the extension appended unless the path ends with it.
std::string path_resolve_ext(const std::string& path, std::string extension, bool allow_missing);
// The normalised path, joined with the current folder when relative (system text).
std::string path_make_absolute(const std::string& path);
// The text before the last separator, the whole path when it has none.
std::string path_parent(const std::string& path);

// Status queries. path_exists takes the path as given (relative to the process
// folder); path_is_file and path_is_folder join a relative path with the
// current folder first.
bool path_exists(const std::string& path);
bool path_is_file(const std::string& path);
bool path_is_folder(const std::string& path);
// The same queries on a path used exactly as given.
bool path_is_file_exact(const std::string& path);
bool path_is_folder_exact(const std::string& path);
// Size in bytes of the file at the path as given; 0 when its status fails.
uint64_t path_file_size(const std::string& path);

// The text handed to the operating system: '\' becomes '/'.
std::string path_to_system(std::string_view path);

const std::string& path_process_folder();
const std::string& path_current_folder();
// Only the folder operations move the current folder.
void path_set_current_folder(const std::string& folder);
const std::string& path_root_folder();
const std::string& path_executable_name();
// No trailing separator.
const std::string& path_executable_folder();
// The per-user preference folder once asked for, "" before.
const std::string& path_pref_cache();
void path_set_pref_cache(const std::string& folder);
