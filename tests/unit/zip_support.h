#pragma once
// Reading zip archives back in tests, and writing small ones.
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace zip_test {

struct ZipEntry {
    std::string name;
    std::string data;
    uint8_t system = 0;       // host system of the external attributes
    uint32_t attributes = 0;  // external attributes; the Unix mode in the upper 16 bits
    uint16_t method = 0;      // compression method
};

// The entries in archive order; an archive that cannot be opened gives none
// and `opened` false.
inline std::vector<ZipEntry> read_zip(const std::string& path, bool* opened = nullptr) {
    std::vector<ZipEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (opened) *opened = archive != nullptr;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        ZipEntry e;
        const auto index = static_cast<zip_uint64_t>(i);
        e.name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        zip_file_get_external_attributes(archive, index, 0, &e.system, &e.attributes);
        zip_stat_t stat;
        zip_stat_index(archive, index, 0, &stat);
        e.method = stat.comp_method;
        if (zip_file_t* file = zip_fopen_index(archive, index, 0)) {
            char buffer[4096];
            zip_int64_t n;
            while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) e.data.append(buffer, static_cast<size_t>(n));
            zip_fclose(file);
        }
        entries.push_back(std::move(e));
    }
    zip_discard(archive);
    return entries;
}

inline std::vector<std::string> names_of(const std::vector<ZipEntry>& entries) {
    std::vector<std::string> names;
    for (const ZipEntry& e : entries) names.push_back(e.name);
    return names;
}

inline const ZipEntry* find_entry(const std::vector<ZipEntry>& entries, const std::string& name) {
    for (const ZipEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Writes a zip archive of the entries (a name ending in '/' is a folder).
inline void make_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<std::string> held;
    held.reserve(files.size());
    for (const auto& [name, data] : files) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(archive, name.c_str(), 0);
            continue;
        }
        held.push_back(data);
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, held.back().data(), held.back().size(), 0), 0);
    }
    zip_close(archive);
}

}  // namespace zip_test
