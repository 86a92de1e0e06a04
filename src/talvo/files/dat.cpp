/*
 * Keeps named stores of blocks in memory, each tied to a file path. Opening reads the whole file
 * into an ordered map under a name in the registry; the other calls look the store up by that name
 * and work on the map. Changes reach the disk only through dat_save, which writes all blocks
 * again, so closing or reopening a store without saving drops them.
 */
#include "talvo/files/dat.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"

namespace {

constexpr const char* kVersionKey = "__tvo_ver";
constexpr const char* kPreviousVersionKey = "__prv_ver";
constexpr int kVersion = 7;
// A record cut short keeps its declared length, zero-padded, up to this size;
// a record whose data is all there is read whatever its size.
constexpr uint32_t kMaxRecord = 64u << 20;

struct Dat {
    std::string path;
    OrderedMap<std::string> blocks;
    // Set by dat_open and lifted by dat_clear; dat_save refuses while it is true.
    bool read_only = false;  // made by a newer version: never overwritten
};

std::unordered_map<std::string, Dat> registry;

// The pointer stays good until the dat of that name is closed; opening others does not move it.
Dat* find(const std::string& name) {
    const auto at = registry.find(name);
    return at == registry.end() ? nullptr : &at->second;
}

uint32_t read_u32_le(const char* at) {
    const auto* b = reinterpret_cast<const uint8_t*>(at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Reads records to the end; a record whose name or length field is cut short
// ends the reading and is dropped.
void read_records(const std::string& bytes, const std::string& path, OrderedMap<std::string>* blocks) {
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t n = static_cast<uint8_t>(bytes[at]);
        // The loop condition keeps at below the size, so the subtraction cannot wrap. A 3-letter
        // name needs 3 + 4 = 7 more bytes after its length byte.
        if (bytes.size() - at - 1 < n + 4) return;
        const std::string_view name(bytes.data() + at + 1, n);
        const uint32_t length = read_u32_le(bytes.data() + at + 1 + n);
        at += 1 + n + 4;
        // With 10 bytes left, a claimed 100 MiB ends the reading, while a claimed 100 bytes gives
        // those 10 followed by 90 zeros.
        if (length > kMaxRecord && length > bytes.size() - at) {
            log_warn("Data file '" + path + "' is damaged: a record claims " + std::to_string(length) + " bytes.");
            return;
        }
        const size_t available = std::min<size_t>(length, bytes.size() - at);
        std::string data(bytes, at, available);
        data.resize(length, '\0');
        blocks->set(name, std::move(data));
        // Moves by the bytes really present, not by the declared length, so a cut-short record
        // leaves at exactly at the end and stops the loop.
        at += available;
    }
}

// Leading white space and a sign, then digits up to the first other character,
// as C's atoi reads; saturates instead of overflowing.
long long parse_version(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    // Growth stops once the value is above 10^12, so it never passes 10000000000009 and fits a
    // long long. Text such as " 7b" gives 7, and text without digits gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > 1000000000000LL ? value : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

bool key_acceptable(const std::string& key) {
    if (key.empty()) {
        log_error("Empty key for setdat() call.");
        return false;
    }
    // The file stores a key's length in one byte, so 255 bytes is the longest that can be saved
    // and read back.
    if (key.size() > 255) {
        log_error("Key is too long for setdat() call. (>255)");
        return false;
    }
    return true;
}

}  // namespace

void dat_open(const std::string& path_in, const std::string& name) {
    std::string path = path_in;
    // The size test keeps the subtraction from wrapping on short paths. "save" becomes "save.tvo";
    // the comparison is case-sensitive, so "a.TVO" becomes "a.TVO.tvo".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tvo") != 0) path += ".tvo";
    path = path_make_absolute(path);
    Dat& dat = registry[name];
    // A dat already open under this name is replaced, along with its unsaved blocks.
    dat = Dat{path, {}, false};
    std::string bytes;
    if (file_read_bytes(path, &bytes) == 0) read_records(bytes, path, &dat.blocks);
    // Counted before the version blocks are added below, so that a new file is reported as empty.
    size_t count = dat.blocks.size();
    if (const std::string* version = dat.blocks.find(kVersionKey)) {
        if (parse_version(*version) > kVersion) {
            log_warn("Cannot use file " + path + " because it was made with a newer version of Talvo.");
            dat.blocks.clear();
            dat.read_only = true;
            count = 0;
        } else {
            // Must come before the current version is stored, which replaces the value read from
            // the file.
            dat.blocks.set(kPreviousVersionKey, *version);
        }
    }
    dat.blocks.set(kVersionKey, std::to_string(kVersion));
    if (count == 0)
        log_info("Opened empty dat '" + name + "'.");
    else
        log_info("Opened dat '" + name + "' with " + std::to_string(count) + " blocks.");
}

// The name is the path as given, without the added extension or the absolute form, so later calls
// must use that same text.
void dat_open_path(const std::string& path) { dat_open(path, path); }

bool dat_save(const std::string& name) {
    Dat* dat = find(name);
    if (!dat) return false;
    if (dat->read_only) {
        log_warn("Cannot save dat '" + name + "': " + dat->path + " was made with a newer version of Talvo.");
        return false;
    }
    // The exact file size, to allocate once: key "hp" with 3 bytes of data takes 1 + 2 + 4 + 3 =
    // 10.
    size_t total = 0;
    for (const auto& [key, data] : dat->blocks) total += 1 + key.size() + 4 + data.size();
    std::string bytes;
    bytes.reserve(total);
    for (const auto& [key, data] : dat->blocks) {
        bytes += static_cast<char>(key.size());
        bytes += key;
        const uint32_t length = static_cast<uint32_t>(data.size());
        // Lowest byte first, as read_u32_le expects.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(length >> (8 * i));
        bytes += data;
    }
    if (const int error = file_write_atomic(dat->path, bytes); error != 0) {
        log_warn("Could not create file '" + dat->path + "': " + std::strerror(error) + ".");
        return false;
    }
    log_info("Saved dat '" + name + "' to: " + dat->path);
    return true;
}

void dat_close(const std::string& name) {
    if (registry.erase(name) > 0) log_info("Closed dat '" + name + "'.");
}

// A dat that is not open, a missing key and an empty block all give the same empty string.
std::string dat_get(const std::string& name, const std::string& key) {
    const Dat* dat = find(name);
    if (!dat) return {};
    const std::string* block = dat->blocks.find(key);
    return block ? *block : std::string();
}

// The result of the save is not passed on; a failure shows only in the log, and the new value
// stays in memory.
void dat_set(const std::string& name, const std::string& key, std::string_view value, bool save) {
    Dat* dat = find(name);
    if (!dat || !key_acceptable(key)) return;
    dat->blocks.set(key, std::string(value));
    if (save) dat_save(name);
}

void dat_erase(const std::string& name, const std::string& key) {
    if (Dat* dat = find(name)) dat->blocks.erase(key);
}

// Changes the block in memory only; dat_save is needed to keep it.
void dat_import_file(const std::string& name, const std::string& key, const std::string& file) {
    Dat* dat = find(name);
    if (!dat || !key_acceptable(key)) return;
    std::string bytes;
    file_read_bytes(path_to_system(file), &bytes);
    dat->blocks.set(key, std::move(bytes));
}

// Writes the block's bare bytes, without the name and length of a record.
void dat_export_block(const std::string& name, const std::string& key, const std::string& file) {
    const Dat* dat = find(name);
    if (!dat) return;
    const std::string* block = dat->blocks.find(key);
    if (!block) {
        log_error("Couldn't find '" + key + "' in data '" + name + "'.");
        return;
    }
    const std::string resolved = path_resolve(file, true);
    if (const int error = file_write_atomic(resolved, *block); error != 0) {
        log_warn("Could not create file '" + resolved + "': " + std::strerror(error) + ".");
        return;
    }
    log_info("Done writing to '" + resolved + "'.");
}

// The dat stays open with its path. The version block is put back at once so that a following save
// still marks the file's format.
void dat_clear(const std::string& name) {
    Dat* dat = find(name);
    if (!dat) return;
    dat->blocks.clear();
    dat->blocks.set(kVersionKey, std::to_string(kVersion));
    dat->read_only = false;
}

bool dat_is_open(const std::string& name) { return find(name) != nullptr; }
