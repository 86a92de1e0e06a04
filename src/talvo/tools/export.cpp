// Project export: the packed project, the copy list and the icon, handed to
// the package writer of each target.
#include "talvo/tools/export.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "talvo/core/log.h"
#include "talvo/display/display.h"
#include "talvo/files/file_io.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/tools/console.h"
#include "talvo/tools/package.h"

namespace {

// Turns the loaded project into one package per requested target. exp_project sorts the
// export-info entries into files to pack and entries to copy, then has prj_write build the packed
// data; exp_run_targets loads the icon once and gives the same data and copy list to the writer
// for each target's system. An entry that can't be used is left out on its own, while a missing
// project, a bad package name or failed packing ends the export before any writer runs.
struct Target {
    const char* keyword;
    const char* suffix;
    char system;  // 'w' Windows, 'm' macOS, 'l' Linux
    bool without_steam;
};

// Aliases share a suffix, so "win" and "windows" both lead to the same package path.
constexpr Target kTargets[] = {
    {"win", "_windows", 'w', false},        {"windows", "_windows", 'w', false},
    {"win_sl", "_windows_steamless", 'w', true}, {"windows_sl", "_windows_steamless", 'w', true},
    {"mac", "_mac", 'm', false},            {"mac_sl", "_mac_steamless", 'm', true},
    {"linux", "_linux", 'l', false},        {"linux_sl", "_linux_steamless", 'l', true},
};

// One keyword per package; the "windows" aliases are left out so that nothing is built twice.
constexpr const char* kAllTargets[] = {"win", "win_sl", "mac", "mac_sl", "linux", "linux_sl"};

const Target* find_target(const std::string& keyword) {
    for (const Target& t : kTargets)
        if (keyword == t.keyword) return &t;
    return nullptr;
}

// A parent folder is shorter than anything inside it, so walking the set meets "docs" before
// "docs/img".
struct ShorterFirst {
    bool operator()(const std::string& a, const std::string& b) const { return exp_path_shorter(a, b); }
};
using FolderSet = std::set<std::string, ShorterFirst>;

size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

// Every folder of the set gets its ancestors: the prefixes ending before a separator.
void add_ancestors(FolderSet& folders) {
    // Copied so that the ancestors inserted below aren't walked in turn; the inner loop already
    // reaches each level.
    const std::vector<std::string> given(folders.begin(), folders.end());
    // "a/b/c" adds "a/b" and then "a". The test for i > 0 keeps a leading separator from adding an
    // empty name.
    for (const std::string& folder : given)
        for (size_t i = folder.size(); i-- > 0;)
            if (path_is_separator(folder[i]) && i > 0) folders.insert(folder.substr(0, i));
}

// The icon's pixels, or none (with a console line) when it is not set or does not decode.
std::unique_ptr<ExportIcon> load_icon(std::string& icon_path) {
    if (icon_path.empty()) {
        con_print("No icon set for export.");
        return nullptr;
    }
    // Changes the caller's string on purpose: exp_linux is given this resolved path instead of the
    // pixels.
    icon_path = path_resolve(icon_path, false);
    unsigned char* pixels = nullptr;
    unsigned width = 0, height = 0;
    const unsigned error = lodepng_decode32_file(&pixels, &width, &height, icon_path.c_str());
    // lodepng's C functions allocate with malloc, so free is the matching release; the owner
    // covers each return below, the failing ones included.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(pixels, &std::free);
    if (error != 0 || !pixels || width == 0 || height == 0) {
        con_print("Couldn't load icon from '" + icon_path + "' for export.");
        return nullptr;
    }
    auto icon = std::make_unique<ExportIcon>();
    icon->width = width;
    icon->height = height;
    // Widening to size_t first keeps the product out of 32-bit arithmetic on 64-bit builds, where
    // 32768 x 32768 x 4 would wrap to 0.
    icon->rgba.assign(pixels, pixels + size_t{width} * height * 4);
    return icon;
}

}  // namespace

std::string exp_resolve_entry(const ExportInfoEntry& entry) {
    const std::string extension = prj_type_extension(entry.type);
    return extension.empty() ? path_resolve(entry.text, true) : path_resolve_ext(entry.text, extension, true);
}

bool exp_path_shorter(const std::string& a, const std::string& b) {
    // The byte comparison is needed for the set: by length alone "ab" and "cd" would count as
    // duplicates and one would be lost.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool exp_entry_path_safe(std::string_view path) {
    if (path.empty() || path_is_absolute(path)) return false;
    size_t start = 0;
    // Runs one step past the last byte so that the final component is tested too. In "a/../b" the
    // separator at 4 closes the component starting at 2, which is ".."; a name such as "a..b"
    // passes, since only whole components are compared.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !path_is_separator(path[i])) continue;
        if (path.substr(start, i - start) == "..") return false;
        start = i + 1;
    }
    return true;
}

bool exp_package_name_safe(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

void exp_project(const std::vector<std::string>& targets) {
    if (g_project.path.empty()) {
        log_error("No loaded project to export.");
        return;
    }
    if (g_project.package.empty()) {
        log_error("Can't export without a package name in export info.");
        return;
    }
    con_print("This may take a minute or two...");
    // The work below blocks, so the message just printed is presented first.
    win_present_current();
    prj_read_export_info();
    // Taken after the export info is read again, so the name checked here is the one used for the
    // packed data and the output folder.
    const std::string package = g_project.package;
    if (!exp_package_name_safe(package)) {
        log_error("Can't export with the package name '" + package + "': it must be a plain file name.");
        return;
    }

    std::vector<PackedEntry> packed_files;
    std::vector<ExportInfoEntry> copy_list;
    FolderSet folders;
    for (const ExportInfoEntry& entry : prj_export_info()) {
        if (entry.action == '#') continue;
        log_info("treating " + entry.text);
        if (entry.action == 'e') {
            log_info("excluding " + entry.text);
            continue;
        }
        const std::string resolved = exp_resolve_entry(entry);
        // Resolving allows missing files, so they are dropped here, without a warning.
        if (!path_exists(resolved)) continue;
        if (entry.action == 'c' || entry.action == 'm') {
            if (!exp_entry_path_safe(entry.text)) {
                log_warn("Left '" + entry.text + "' out of the export: its path leads outside the package folder.");
                continue;
            }
            // Copying "docs/img/a.png" needs "docs/img", which is noted here; add_ancestors
            // supplies "docs" later.
            if (entry.action == 'c' && last_separator(entry.text) != std::string::npos)
                folders.insert(entry.text.substr(0, last_separator(entry.text)));
            // Only the entry is kept; unlike a packed file, its bytes aren't read here.
            copy_list.push_back(entry);
            continue;
        }
        std::string bytes;
        if (const int error = file_read_bytes(resolved, &bytes); error != 0) {
            log_warn("Left '" + entry.text + "' out of the export: " + std::strerror(error) + ".");
            continue;
        }
        if (entry.type == 't') bytes = file_text_from_bytes(std::move(bytes));
        packed_files.push_back({entry.text, std::move(bytes)});
    }
    add_ancestors(folders);
    std::vector<ExportInfoEntry> folder_entries;
    for (const std::string& folder : folders) folder_entries.push_back({folder, 'm', 'd'});
    // The folders go in front, parents first, so a writer that takes the list in order meets a
    // folder before the files inside it.
    copy_list.insert(copy_list.begin(), folder_entries.begin(), folder_entries.end());

    std::string packed, error;
    int status = 0;
    if (!prj_write({g_project.title, g_project.developer, g_project.path}, packed_files, package, &packed, &error,
                   &status)) {
        // A nonzero status is reported as a number; otherwise the error text says what went wrong.
        if (status != 0)
            log_error("Export failed when trying to compress final data file, with error code " +
                      std::to_string(status));
        else
            log_error("Export failed: " + error);
        return;
    }
    // The contents are in the packed string by now, so their memory is released before the writers
    // run.
    packed_files.clear();
    exp_run_targets(package, packed, copy_list, g_project.icon, targets);
    log_info("Done exporting!");
    con_print("Exported to " + package + "_exports!");
}

void exp_run_targets(const std::string& package, const std::string& packed,
                     const std::vector<ExportInfoEntry>& copy_list, const std::string& icon_path,
                     std::vector<std::string> targets) {
    if (targets.empty()) targets = {"win"};
    // "all" counts only in first place, where it replaces the whole list; further back it is an
    // unknown keyword and is skipped.
    if (targets.front() == "all") targets.assign(std::begin(kAllTargets), std::end(kAllTargets));
    const std::string folder = path_resolve(package + "_exports", true);
    path_make_folder(folder, false);
    std::string icon_file = icon_path;
    // Null when there is no usable icon; the export goes on and the Windows and macOS writers
    // receive the null.
    const std::unique_ptr<ExportIcon> icon = load_icon(icon_file);
    for (const std::string& keyword : targets) {
        log_info("Exporting " + keyword);
        const Target* target = find_target(keyword);
        if (!target) continue;
        // Package "game" with the keyword "mac_sl" gives "game_mac_steamless" inside the exports
        // folder.
        const std::string base = folder + "/" + package + target->suffix;
        switch (target->system) {
        case 'w': exp_windows(base, package, packed, copy_list, icon.get(), target->without_steam); break;
        case 'm': exp_mac(base, package, packed, copy_list, icon.get(), target->without_steam); break;
        default: exp_linux(base, package, packed, copy_list, icon_file, target->without_steam); break;
        }
        log_info(keyword + " export done.");
        con_print(keyword + " export done.");
        // Presented after each target, so progress shows while the next one is being built.
        win_present_current();
    }
}
