#pragma once
// Named-block data files (".tvo"): small keyed stores held whole in memory and
// saved whole. Records: u8 name length, the name, u32 little-endian data
// length, the data; the block "__tvo_ver" holds the format version. Every
// operation does nothing when no dat of that name is open.
#include <string>
#include <string_view>

void dat_open(const std::string& path, const std::string& name);
void dat_open_path(const std::string& path);
// True when the file was written; a failure is a warning.
bool dat_save(const std::string& name);
void dat_close(const std::string& name);
std::string dat_get(const std::string& name, const std::string& key);
void dat_set(const std::string& name, const std::string& key, std::string_view value, bool save);
void dat_erase(const std::string& name, const std::string& key);
void dat_import_file(const std::string& name, const std::string& key, const std::string& file);
void dat_export_block(const std::string& name, const std::string& key, const std::string& file);
// Empties the dat; one read from a newer version's file may then be saved,
// as it no longer holds anything of that file.
void dat_clear(const std::string& name);
bool dat_is_open(const std::string& name);
