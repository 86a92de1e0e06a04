/*
 * Turns the paths scripts give into paths the C library can open, and answers status queries on
 * them. One shared record holds the process, current and root folders; path_init has to fill it
 * first, since joining simply puts a folder's text in front of the path. A script's path goes
 * through path_resolve, which searches with path_lookup and shortens the hit with path_relative,
 * so the result counts from the process folder. Two cleaners work on text alone: canonical, behind
 * path_absolute, writes '/' throughout, while path_normalize keeps the kind of separator it finds.
 */
#include "talvo/files/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "talvo/core/log.h"

namespace {

// The texts are empty until path_init, which sets process, current and root to the same folder.
// Afterwards path_set_current_folder moves current alone.
struct Folders {
    std::string process;  // the working folder, ending in '/'
    std::string current;  // where scripts work, ending in '/'
    std::string root;     // the executable's folder, ending in '/'
    std::string executable_name;
    std::string executable_folder;  // no trailing separator
    std::string pref;
} folders;

// stat follows symbolic links, so the queries built on this describe a link's target. info holds
// nothing usable when the result is false.
bool stat_ok(const std::string& path, struct stat* info) {
    return ::stat(path_to_system(path).c_str(), info) == 0;
}

bool query(const std::string& path, mode_t type) {
    struct stat info;
    return stat_ok(path, &info) && (info.st_mode & S_IFMT) == type;
}

std::string working_folder() {
    std::string buffer(256, '\0');
    // getcwd reports ERANGE when the buffer is too small, so the size goes 256, 512, 1024 until
    // the folder fits. More room would not cure another error, which yields the root.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    // Cuts the unused tail, which would otherwise stay in the string between the folder and
    // whatever is appended to it.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// Segments resolved completely, as the system's own full-path function does:
// "." and empty segments go, ".." removes the folder before it and stops at the
// root. The result uses '/' and keeps a trailing separator.
std::string canonical(std::string_view path) {
    const bool rooted = !path.empty() && path_is_separator(path[0]);
    const bool trailing = path.size() > 1 && path_is_separator(path.back());
    std::vector<std::string_view> kept;
    size_t start = 0;
    // As a trace, "/a/./b/../c/" keeps a and c and comes out as "/a/c/".
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !path_is_separator(path[end])) ++end;
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A relative path keeps the ".." it cannot resolve, so "../../a" stays whole; in a
            // rooted path there is nothing above the root and the segment is dropped.
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!rooted)
                kept.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    // An emptied relative path such as "a/../" stays empty, because adding '/' would turn it into
    // the root.
    if (trailing && !out.empty() && out.back() != '/') out += '/';
    return out;
}

}  // namespace

std::string path_to_system(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool path_is_absolute(std::string_view path) {
    if (path.empty()) return false;
    return path_is_separator(path[0]) || (path.size() > 1 && path[1] == ':');
}

std::string path_init(const std::string& executable_path) {
    const size_t cut = executable_path.find_last_of("/\\");
    folders.executable_name = cut == std::string::npos ? executable_path : executable_path.substr(cut + 1);
    // Without a known executable the working folder stands for its folder.
    const std::string absolute = executable_path.empty() ? working_folder() + "/" : path_absolute(executable_path);
    const size_t last = absolute.find_last_of('/');
    // "/opt/game/talvo" gives "/opt/game" here and "/opt/game/" for the three folders. An
    // executable directly under the root leaves this text empty, and the '/' added below makes it
    // the root again.
    folders.executable_folder = last == std::string::npos ? absolute : absolute.substr(0, last);
    const std::string folder = folders.executable_folder + "/";
    // A failure leaves the working folder where it was; relative paths are then
    // still taken from the process folder the engine believes in.
    if (::chdir(folder.c_str()) != 0) {
    }
    folders.process = folder;
    folders.current = folder;
    folders.root = folder;
    folders.pref.clear();
    return folder;
}

std::string path_join_current(const std::string& path) {
    if (path.empty() || path_is_absolute(path)) return path;
    // Plain concatenation, which relies on the current folder ending in '/'.
    return folders.current + path;
}

std::string path_absolute(const std::string& path) {
    if (path_is_absolute(path)) return canonical(path);
    // The base is the process folder, not the current one that path_make_absolute uses. Before
    // path_init the system's working folder takes its place.
    const std::string base = folders.process.empty() ? working_folder() + "/" : folders.process;
    return canonical(base + path);
}

std::string path_normalize(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    // Output positions of the separators of the kept separator-led segments.
    std::vector<size_t> kept;
    size_t i = 0;
    // The first segment, when the text does not open with a separator, is
    // copied as it is and never removed.
    while (i < path.size() && !path_is_separator(path[i])) out += path[i++];
    bool collapse_next = false;  // the opening separator stays after "/."
    while (i < path.size()) {
        // The first separator of a run is the one that survives, so "a\//b" becomes "a\b".
        const char separator = path[i];
        while (i < path.size() && path_is_separator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !path_is_separator(path[end])) ++end;
        const std::string_view name = path.substr(i, end - i);
        const bool opening = out.empty();
        i = end;
        if (name == ".") {
            if (opening) {
                out += separator;
                collapse_next = true;
            }
            continue;
        }
        if (name == ".." && !kept.empty()) {
            // Back to the separator of the segment kept last; a segment that
            // opens the text keeps its separator, so "/a/.." stays rooted.
            const size_t back = kept.back();
            kept.pop_back();
            // In "/a/../b" the segment a has position 0, so one character stays and the next
            // separator is swallowed, giving "/b" instead of "//b". In "x/a/../b" the position is
            // 1, the text shrinks to "x", and "/b" follows normally.
            out.resize(back == 0 ? 1 : back);
            if (back == 0) collapse_next = true;
            continue;
        }
        if (collapse_next) {
            collapse_next = false;
        } else {
            out += separator;
        }
        if (name.empty()) continue;  // a trailing separator
        // The last character is the segment's separator in both cases, whether just added or left
        // standing by a collapse.
        kept.push_back(out.size() - 1);
        out += name;
    }
    return out;
}

std::string path_relative(const std::string& path_in, bool normalize) {
    const std::string path = normalize ? path_normalize(path_in) : path_in;
    const std::string& folder = folders.process;
    size_t k = 0;
    for (size_t i = 0; i < path.size() && i < folder.size(); ++i) {
        const bool both_separators = path_is_separator(path[i]) && path_is_separator(folder[i]);
        if (!both_separators && path[i] != folder[i]) break;
        // The match advances only at separators, so with the process folder "/opt/game/" the path
        // "/opt/gamedata/x" shares "/opt/" and not "/opt/game".
        if (both_separators) k = i + 1;
    }
    if (k == 0) return path;
    // With the process folder "/opt/game/", "/opt/save/x" matches up to k = 5; one separator
    // remains in "game/", which gives "../save/x".
    std::string out;
    for (size_t i = k; i < folder.size(); ++i)
        if (path_is_separator(folder[i])) out += "../";
    size_t rest = k;
    // A doubled separator after the shared part must not start the result, or a relative path
    // would read as absolute.
    if (rest < path.size() && path_is_separator(path[rest])) ++rest;
    if (rest < path.size()) out.append(path, rest, std::string::npos);
    return out;
}

std::string path_lookup(const std::string& path) {
    struct stat info;
    std::string candidate = folders.current + path;
    // Existence is the only test here, so a folder counts as a hit just as a file does.
    if (stat_ok(candidate, &info)) return candidate;
    if (!folders.root.empty()) {
        candidate = folders.root + path;
        if (stat_ok(candidate, &info)) return candidate;
    }
    if (stat_ok(path, &info)) return path;
    return {};
}

std::string path_resolve(const std::string& path, bool allow_missing) {
    if (path.empty()) return folders.current;
    if (path_is_absolute(path)) {
        if (allow_missing || path_exists(path)) return path_to_system(path);
    } else {
        const std::string found = path_lookup(path);
        // The hit is not normalised, so its ".." segments are still resolved by the system, as
        // they were when the lookup found it.
        if (!found.empty()) return path_to_system(path_relative(found, false));
        // A missing file is placed in the current folder. With process "/opt/game/" and current
        // "/opt/game/lvl/", "../a.txt" becomes "a.txt".
        if (allow_missing) return path_to_system(path_relative(path_join_current(path), true));
    }
    log_error("Could not find '" + path + "'.");
    return {};
}

std::string path_resolve_ext(const std::string& path, std::string extension, bool allow_missing) {
    if (extension.empty() || extension[0] != '.') extension.insert(extension.begin(), '.');
    // The size test keeps the subtraction from wrapping. The comparison is case-sensitive, so
    // "a.PNG" with "png" becomes "a.PNG.png".
    const bool has = path.size() >= extension.size() &&
                     path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
    return path_resolve(has ? path : path + extension, allow_missing);
}

std::string path_make_absolute(const std::string& path) {
    return path_to_system(path_normalize(path_join_current(path)));
}

// "a/b/" gives "a/b", since only the text after the last separator goes, and "/a" gives the empty
// text.
std::string path_parent(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

bool path_exists(const std::string& path) {
    struct stat info;
    return stat_ok(path, &info);
}

bool path_is_file(const std::string& path) { return path_is_file_exact(path_join_current(path)); }
bool path_is_folder(const std::string& path) {
    // The empty text names the current folder.
    return path_is_folder_exact(path.empty() ? folders.current : path_join_current(path));
}
bool path_is_file_exact(const std::string& path) { return query(path, S_IFREG); }
bool path_is_folder_exact(const std::string& path) { return query(path, S_IFDIR); }

uint64_t path_file_size(const std::string& path) {
    struct stat info;
    // An empty file also gives 0, so path_exists is needed to tell it from a missing one.
    return stat_ok(path, &info) ? static_cast<uint64_t>(info.st_size) : 0;
}

const std::string& path_process_folder() { return folders.process; }
// The reference is to the shared record, so a caller that wants to restore the folder later must
// hold a copy.
const std::string& path_current_folder() { return folders.current; }
// The text is stored unchecked; it has to end in '/', or joined names would run into the folder's
// last segment.
void path_set_current_folder(const std::string& folder) { folders.current = folder; }
const std::string& path_root_folder() { return folders.root; }
const std::string& path_executable_name() { return folders.executable_name; }
const std::string& path_executable_folder() { return folders.executable_folder; }
const std::string& path_pref_cache() { return folders.pref; }
void path_set_pref_cache(const std::string& folder) { folders.pref = folder; }
