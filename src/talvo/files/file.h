#pragma once
// Whole-file reading and writing: text files, compressed files (a 32-bit
// big-endian length and a zlib stream), quiet writers for the asynchronous
// writes, and the change watch of the loaders.
#include <string>
#include <string_view>

// Disk only, through the resolver (missing files allowed); the bytes as they are.
std::string file_read_disk(const std::string& path);
// The same in text mode.
std::string file_read_text(const std::string& path);
// The packed project first (bytes untranslated), else file_read_text.
std::string file_read(const std::string& path);
std::string file_read_compressed_disk(const std::string& path);
std::string file_read_compressed(const std::string& path);
// Decodes the compressed format; the name only labels the warning.
std::string file_decompress(std::string_view data, const std::string& name);

// Writes into the current folder (or the absolute path) with the safe writer
// of file_io.h; a failure is an error, which stops a running script. Text is
// written in text mode (LF as CR LF).
void file_write_text(const std::string& path, std::string_view text);
// The same with bytes written as they are.
void file_write_bytes(const std::string& path, std::string_view bytes);
void file_write_compressed(const std::string& path, std::string_view data);
// Silent writers on a system path used unchanged: 0, the error number of the
// failure, or a compression failure as zlib's status - 3 (always negative).
int file_write_text_status(const std::string& system_path, std::string_view data);
int file_write_compressed_status(const std::string& system_path, std::string_view data);
// Copies a file in binary; silent.
void file_copy(const std::string& destination, const std::string& source);

// True when the file's modification time changed since the last call with the
// same tag and path (and on the first call); the path is used as given.
bool file_changed(const std::string& path, const std::string& tag);
void file_clear_watch();
