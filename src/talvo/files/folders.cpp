/*
 * Works on folders for scripts and the engine: it moves, shows and lists the current folder, opens
 * folders on the desktop, finds per-user places and free names, and makes or empties folders.
 * Paths given by callers are mostly joined to the current folder first and turned into system
 * paths just before a POSIX call. The current folder and the preference folder are kept behind the
 * path functions, so calls here affect each other only through those. Failures come back as a log
 * line, a console line or an empty result, not as exceptions thrown here.
 */
#include "talvo/files/folders.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "talvo/core/log.h"
#include "talvo/files/dat.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/platform/process.h"
#include "talvo/tools/console.h"

namespace {

std::string relative_current() { return path_relative(path_current_folder(), false); }

void warn_explorer_failed(const std::string& path) {
    log_warn("Could not open folder '" + path + "': System 'explorer' command failed.");
}

// A name that names the preference folder stays one folder name of its own:
// an empty one would make the shared data folder the game's.
std::string folder_name_of(std::string name) {
    // Separators go first, so "../x" becomes ".._x", a plain name; only a name that is wholly "",
    // "." or ".." still needs replacing afterwards.
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    if (name.empty() || name == "." || name == "..") name = "_";
    return name;
}

// The desktop of the XDG user-dirs setting: XDG_DESKTOP_DIR="$HOME/..." or an
// absolute path; "" when the setting has none.
std::string xdg_desktop(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG rules ask, and ~/.config is used.
    const std::string file = (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        const size_t start = line.find_first_not_of(" \t");
        // The key must be the first thing after the blanks, so a line commented out with '#' does
        // not match.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        const size_t end = line.rfind('"');
        // The key holds the opening quote. With no closing quote, rfind finds that opening one,
        // just before start + key.size(); with "" it finds the position itself. Both lines are
        // skipped and the search goes on.
        if (end <= start + key.size()) continue;
        std::string value = line.substr(start + key.size(), end - start - key.size());
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (value.empty() || value[0] != '/') continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return {};
}

// Takes ownership of folder_fd: closedir closes it through the listing, or close does when
// fdopendir fails. One descriptor stays open for each level of nesting.
void empty_folder_at(int folder_fd, dev_t device) {
    DIR* listing = ::fdopendir(folder_fd);
    if (!listing) {
        ::close(folder_fd);
        return;
    }
    // The names are gathered before anything is removed, because readdir need not give a steady
    // listing while entries disappear.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    const int fd = ::dirfd(listing);
    for (const std::string& name : names) {
        struct stat info;
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(info.st_mode)) {
            ::unlinkat(fd, name.c_str(), 0);  // files and symbolic links themselves
            continue;
        }
        if (info.st_dev != device) continue;  // a mount point: another file system
        // Opening relative to the parent's descriptor with O_NOFOLLOW keeps the descent inside
        // this folder even if the name has become a symbolic link since the status was read. A
        // subfolder that still holds dot entries afterwards is not empty, so its removal fails and
        // it stays.
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        empty_folder_at(sub, device);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(listing);
}

}  // namespace

std::string path_print_current() {
    const std::string r = relative_current();
    con_print("Directory: " + r);
    return r;
}

std::string path_change_current(const std::string& path) {
    const std::string target = path_normalize(path_join_current(path));
    if (!path_is_folder_exact(target)) {
        const std::string r = relative_current();
        log_info("Directory '" + path + "' not found from " + r);
        con_print("Directory not found.");
        return r;
    }
    std::string folder = path_to_system(target);
    // The trailing '/' is needed: path_list_folder appends a relative path straight to the current
    // folder.
    if (folder.back() != '/') folder += '/';
    path_set_current_folder(folder);
    const std::string r = path_print_current();
    log_info("Moved to directory: " + r);
    dat_set("memory", "last_cd", r, true);
    return r;
}

void path_reveal_current() {
    const std::string folder = path_current_folder();
    if (!plat_open_folder(folder)) warn_explorer_failed(folder);
}

void path_reveal(const std::string& path) {
    const std::string absolute = path_absolute(path_join_current(path));
    std::string folder;
    if (path_is_folder_exact(absolute))
        folder = absolute;
    else if (path_is_file_exact(absolute))
        folder = path_parent(absolute) + "/";  // the file's own folder
    else {
        log_warn("Could not open folder at '" + path + "': path doesn't exist.");
        return;
    }
    if (!plat_open_folder(folder)) warn_explorer_failed(path);
}

// Gives "" without an absolute HOME. The folder is not checked for existence, neither the
// configured one nor the "Desktop" fallback.
std::string path_get_desktop() {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return {};
    const std::string desktop = xdg_desktop(home);
    return desktop.empty() ? std::string(home) + "/Desktop" : desktop;
}

std::string path_get_pref() {
    // An empty cache means not yet found. A failure leaves it empty, so the next call tries again;
    // once filled, the project's title and developer are no longer asked for.
    if (path_pref_cache().empty()) {
        std::string title, developer;
        prj_get_info(&title, &developer);
        char* folder = SDL_GetPrefPath(folder_name_of(developer).c_str(), folder_name_of(title).c_str());
        if (!folder) {
            log_warn(std::string("Could not get the preference folder: ") + SDL_GetError());
            return {};
        }
        path_set_pref_cache(folder);
        SDL_free(folder);
    }
    return path_pref_cache();
}

// unlink removes a symbolic link itself, not its target, and refuses a folder, which then ends in
// the warning.
void file_remove(const std::string& path) {
    if (path.empty()) {
        log_warn("Couldn't remove file '" + path + "': file wasn't found.");
        return;
    }
    // Only the current folder: a script never removes a file beside the executable by accident.
    if (::unlink(path_to_system(path_join_current(path)).c_str()) != 0) {
        log_warn("Couldn't remove file '" + path + "': " + std::strerror(errno));
        return;
    }
    log_info("Removed file '" + path + "'.");
}

std::string path_find_free_name(const std::string& base, const std::string& suffix, int digits) {
    // No path can hold more digits than this; the clamp keeps the text small.
    const size_t width = static_cast<size_t>(std::clamp(digits, 0, 4096));
    const std::string stem = path_to_system(path_normalize(path_join_current(base)));
    std::string candidate = stem + std::string(width, '0') + suffix;
    // Digits are written over the zeros from the right: with 3 digits, 12 goes in at offset 1 and
    // gives "012". The numbers only grow, so no old digit is left behind, and 1000 ends the
    // search. A width of 0 ends it at once.
    for (unsigned long long n = 0;; ++n) {
        const std::string number = std::to_string(n);
        if (number.size() > width) break;
        std::copy(number.begin(), number.end(), candidate.begin() + static_cast<std::ptrdiff_t>(stem.size() + width - number.size()));
        struct stat info;
        // Nothing is created here, so a second call before the caller makes the file returns the
        // same name.
        if (::stat(candidate.c_str(), &info) != 0) return candidate;
    }
    log_warn("Could not find a free name for '" + base + "': all " + std::to_string(digits) +
             "-digit numbers are already taken.");
    return {};
}

std::vector<std::string> path_list(const std::string& folder, bool quiet) {
    std::vector<std::string> names;
    if (folder.empty() && !quiet) {
        con_print("[empty]");
        return names;
    }
    DIR* listing = ::opendir(path_to_system(folder).c_str());
    if (!listing) {
        // Logged even when quiet, which silences only the console.
        log_warn("Couldn't open directory");
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    if (!quiet) {
        std::string text;
        for (const std::string& name : names) text += name + "   ";
        con_print(text);
    }
    return names;
}

std::vector<std::string> path_list_current() {
    path_print_current();
    return path_list(path_current_folder(), false);
}

std::vector<std::string> path_list_folder(const std::string& path, bool quiet) {
    const std::string target = !path.empty() && path_is_absolute(path) ? path : path_current_folder() + path;
    if (!path_is_folder_exact(target)) {
        log_info("Directory '" + path + "' not found from " + relative_current());
        if (!quiet) con_print("Directory not found.");
        return {};
    }
    if (!quiet) con_print("Directory: " + path_relative(target, true));
    return path_list(target, quiet);
}

void path_empty_folder(const std::string& folder) {
    const int fd = ::open(path_to_system(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // The descriptor is handed over and closed there. The device of the top folder goes down
    // unchanged, so every level is compared with it.
    empty_folder_at(fd, info.st_dev);
}

void path_make_folders(const std::string& folder) {
    // Every prefix that ends at a separator, then the whole path, made in one
    // buffer: a script's path may hold any number of separators. Existing
    // folders refuse harmlessly; prefixes too long for the system are not tried.
    std::string path = path_to_system(folder);
    // Starting at 1 skips the root's '/': "/a/b/c" makes "/a", "/a/b" and, after the loop, the
    // whole path.
    for (size_t cut = path.find('/', 1); cut != std::string::npos && cut < PATH_MAX; cut = path.find('/', cut + 1)) {
        path[cut] = '\0';
        ::mkdir(path.c_str(), 0777);
        path[cut] = '/';
    }
    ::mkdir(path.c_str(), 0777);
}

void path_make_folder_w(const std::string& folder, bool clear) {
    // An existing folder keeps its contents unless clear is set; a new one has nothing to clear.
    if (path_is_folder_exact(folder)) {
        if (clear) path_empty_folder(folder);
        return;
    }
    path_make_folders(folder);
}

void path_make_folder(const std::string& path, bool clear) { path_make_folder_w(path, clear); }

void path_make_folder_in_current(const std::string& path, bool clear) {
    path_make_folder_w(path_normalize(path_join_current(path)), clear);
}

std::string path_executable_name_utf8(bool with_extension) {
    const std::string& name = path_executable_name();
    // Without a '.', rfind gives npos and substr keeps the whole name; "a.b.c" becomes "a.b".
    return with_extension ? name : name.substr(0, name.rfind('.'));
}
