#pragma once
// The package writers of the export. A package is a zip archive B + ".zip"
// and, beside it, the folder B with the same entries as loose files. The
// runtime executables and libraries are blocks of the engine data file
// "talvo"; while it is not open they read as empty and give empty entries.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/files/export_info.h"
#include "talvo/tools/export.h"

struct zip;

// One output archive: entries are kept in the order they are added, each with
// data compressed at level 9, and written when the archive is closed.
class ExportZip {
public:
    ExportZip() = default;
    ExportZip(const ExportZip&) = delete;
    ExportZip& operator=(const ExportZip&) = delete;
    ~ExportZip();  // an archive never closed is discarded

    // Creates the archive at the path, replacing one there; false when it
    // cannot be opened.
    bool open(const std::string& path);
    bool is_open() const { return zip_ != nullptr; }
    bool add(const std::string& name, std::string bytes);
    // The folder entry name + "/".
    bool add_folder(const std::string& name);
    // Writes the archive; a failure is a warning.
    void close();

private:
    zip* zip_ = nullptr;
    std::string path_;
    std::deque<std::string> held_;  // entry data, read when the archive is written
};

// The frame of every package: the folder B made empty, an old B + ".zip"
// removed and a new archive opened (a failure is a warning, and the loose
// files are written all the same).
void exp_package_begin(const std::string& base, ExportZip& archive);

// Entry operations: each writes the loose file folder + "/" + name (silently
// skipped when that fails) and adds the entry, with a warning when adding
// fails and an information line after.
void exp_zip_add_bytes(std::string bytes, const std::string& name, const std::string& folder, ExportZip& archive);
void exp_zip_copy_file(const std::string& source, const std::string& name, const std::string& folder,
                       ExportZip& archive);
// Adds the existing loose file folder + "/" + name.
void exp_zip_add_file(const std::string& name, const std::string& folder, ExportZip& archive);
// Makes the folder folder + "/" + name and adds its entry; logs nothing.
void exp_zip_add_folder(const std::string& name, const std::string& folder, ExportZip& archive);
void exp_zip_add_block(const std::string& block, const std::string& name, const std::string& folder,
                       ExportZip& archive);
void exp_write_block_file(const std::string& block, const std::string& file_name, const std::string& folder);
// The copy list under the entry-name prefix: folders for make entries, copied
// files for the others. An entry that would be, or lie inside, one of the
// package's own entries (named below the same prefix) is left out with a
// warning, so that the package's own one is used loose and archived alike.
void exp_add_copy_list(const std::vector<ExportInfoEntry>& copy_list, const std::string& prefix,
                       const std::vector<std::string>& own_entries, const std::string& folder, ExportZip& archive);

// The libraries a package carries beside its executable.
struct PackageLibrary {
    const char* block;
    const char* file;
    bool steam;  // only in packages with Steam
};
// The package's own entries beside its executable: those named, the packed
// data "data.tvo" and the libraries.
std::vector<std::string> exp_own_entries(std::vector<std::string> named, const std::vector<PackageLibrary>& libraries,
                                         bool without_steam);
void exp_add_libraries(const std::vector<PackageLibrary>& libraries, const std::string& prefix, bool without_steam,
                       const std::string& folder, ExportZip& archive);

// Windows.
void exp_windows(const std::string& base, const std::string& name, const std::string& packed,
                 const std::vector<ExportInfoEntry>& copy_list, const ExportIcon* icon, bool without_steam);
// The icon image resource: a 24-bit bitmap header, the colour rows and the
// transparency mask, bottom row first.
std::string exp_icon_resource(const ExportIcon& icon);
// Replaces icon image 1 of the executable; failures are warnings.
void exp_set_exe_icon(const std::string& path, const ExportIcon& icon);

// Linux.
void exp_linux(const std::string& base, const std::string& name, const std::string& packed,
               const std::vector<ExportInfoEntry>& copy_list, const std::string& icon_path, bool without_steam);
// Flags the entry of a written archive as a Unix executable (mode 0100755).
void exp_mark_executable(const std::string& archive_path, const std::string& entry_name);

// macOS.
inline constexpr char kBundleIdPrefix[] = "com.talvo.";
void exp_mac(const std::string& base, const std::string& name, const std::string& packed,
             const std::vector<ExportInfoEntry>& copy_list, const ExportIcon* icon, bool without_steam);
std::string exp_make_plist(const std::string& name);
// The ".icns" file: one 128 x 128 image ("it32", run-length coded) and its
// 8-bit mask ("t8mk"); other sizes are scaled by picking pixels.
std::string exp_make_icns(const ExportIcon& icon);
void exp_icns_rle(std::string& out, int channel, const ExportIcon& icon);
size_t exp_icon_sample_offset(uint32_t cell, uint32_t width, uint32_t height);
