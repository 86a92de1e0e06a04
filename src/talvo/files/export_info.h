#pragma once
// The project's export-info file "<project name>_export_info": what the export
// does with each file, and the project's title, developer, package and icon.
// Lines: "<action> : <type> : <path>", "> <key>: <value>", "# comment".
#include <string>
#include <vector>

struct ExportInfoEntry {
    std::string text;  // the path, the comment text, or "<key>: <value>"
    char action;       // 'i' include, 'e' ignore, 'c' copy, 'm' make, '>' info, '#' comment
    char type;         // 'l' 'p' 'a' 'w' 'm' 's' 'b' 't' 'e' 'f' 'd' 'o', ' ' none
};

const std::vector<ExportInfoEntry>& prj_export_info();
// Reads the file into the list and the project fields; a missing file gives
// the default list (not written).
void prj_read_export_info();
void prj_write_export_info();
// Appends a file line when no entry has that text, then writes the file.
void prj_add_export_entry(const std::string& path, char type, char action);
// The default extension of a type (".lua", ".png", ...), "" for the others.
std::string prj_type_extension(char type);
