#pragma once
// The packed project file "data.tvo" and the project record.
//
// Format (integers big-endian): u32 U, a zlib stream of U bytes of inner data,
// a 4-byte scrambler trailer; the whole file is one scrambled block. The inner
// data: str16 title, str16 developer, str16 main script path, then entries of
// str16 key, u32 L and L stored bytes (the file as a scrambled block of its own
// with its trailer). A str16 is a u16 byte count and the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Project {
    std::string name;
    std::string path;
    std::string title;
    std::string developer;
    std::string package;
    std::string icon;
    std::string data_file_path;
};

extern Project g_project;

// Loads the packed project at start-up and returns its main script path. A
// file that is missing, unreadable, malformed or does not decompress shows the
// error window and ends the program.
std::string prj_load(const std::string& path);
// Parses the bytes of a packed project file and keeps it as the loaded one.
// On failure nothing is loaded and the message for the error window is given.
bool prj_load_bytes(std::string bytes, const std::string& path, std::string* error);
bool prj_is_loaded();
// The file under the key (byte for byte), "" on a miss or for an empty file.
std::string prj_read_file(const std::string& path);
void prj_unload();
// The keys of the loaded packed project, in the file's order.
std::vector<std::string> prj_file_keys();
void prj_report();
void prj_get_info(std::string* title, std::string* developer);
void prj_set_path(const std::string& path);

// A str16 at the position, which moves past it; false when it runs past the end.
bool prj_read_str16(std::string_view buffer, size_t& position, std::string* out);
// Appends the text as a str16; false when it is longer than 65,535 bytes.
bool prj_write_str16(std::string& stream, std::string_view text);

// The reversible scrambler: bytes at even offsets below length - 4 are mixed
// with the native random generator seeded from the trailer (the last 4 bytes),
// which is then reseeded from the clock. Blocks shorter than 4 bytes are left.
void prj_scramble(uint32_t seed, uint8_t* block, size_t length);
// Unscrambles in place, or into out, which holds a copy of the block's first
// length - 4 bytes.
void prj_unscramble(uint8_t* block, size_t length, uint8_t* out);

// Writing, shared by the packer and the export.
struct PackedEntry {
    std::string key;
    std::string data;
};
struct PackedHeader {
    std::string title;
    std::string developer;
    std::string main_path;
};
// The seed of the whole file: the package name's first four bytes, little-endian.
uint32_t prj_package_seed(std::string_view package);
// The seed of an entry: the package seed mixed with up to four key bytes taken
// backwards from the fifth byte before the key's end.
uint32_t prj_entry_seed(uint32_t package_seed, std::string_view key);
// The bytes of a packed project file; false with a reason when a text or a
// file does not fit the format. A failed compression also leaves zlib's status
// in compress_status when given (Z_OK otherwise).
bool prj_write(const PackedHeader& header, const std::vector<PackedEntry>& entries, std::string_view package,
               std::string* out, std::string* error, int* compress_status = nullptr);
// The file around an inner stream of at most 4 GiB: its zlib stream (at the
// level given) behind the inner length (big-endian), then a 4-byte trailer,
// all scrambled with the seed. Returns zlib's status.
int prj_wrap(std::string_view inner, uint32_t seed, int level, std::string* out);
