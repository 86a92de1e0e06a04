#pragma once
// Project export: the export info is read again, the files it includes are
// packed into "data.tvo", the files it copies and the folders it makes are
// listed, and one package writer per target fills "<package>_exports".
//
// Targets: "win" (or "windows"), "mac", "linux", each also with "_sl" for the
// package without the Steam library; "all" first stands for all six.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/files/export_info.h"

// The export icon: 8-bit RGBA pixels, rows top-down.
struct ExportIcon {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

void exp_project(const std::vector<std::string>& targets);
void exp_run_targets(const std::string& package, const std::string& packed,
                     const std::vector<ExportInfoEntry>& copy_list, const std::string& icon_path,
                     std::vector<std::string> targets);
// The file an export-info entry names, with its type's default extension
// appended unless the text ends with it; missing files are allowed.
std::string exp_resolve_entry(const ExportInfoEntry& entry);
// The order of the folder set: shorter paths first, equal lengths by bytes.
bool exp_path_shorter(const std::string& a, const std::string& b);

// Every name an export writes below a package folder comes from outside input
// (the export info, a packed project, an archive): it must be relative and
// must not climb with "..", so nothing is ever written outside that folder.
bool exp_entry_path_safe(std::string_view path);
// The package names the export folder and every package in it: a plain name,
// without separators, and neither "." nor "..".
bool exp_package_name_safe(std::string_view name);
