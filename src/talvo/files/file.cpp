/*
 * Reads and writes whole files as text, raw bytes or a compressed format of a 4-byte big-endian
 * length and a zlib stream. Plain and compressed reads ask prj_read_file first and go to disk when
 * it returns nothing; the disk variants skip that step. Writes end in file_write_atomic, either
 * with log messages or, in the status variants, with a returned code. The change watch is the only
 * state kept here.
 */
#include "talvo/files/file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <unordered_map>

#include "talvo/core/log.h"
#include "talvo/files/compress.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"

namespace {

// "<tag>:<path>" to the file's modification time in seconds (0 when unknown).
std::unordered_map<std::string, int64_t> change_watch;

// Reads a file from disk through the resolver; a failure is a warning. The
// resolved path stands for the file from here on, in messages too.
std::string read_disk(const std::string& path, bool* ok, std::string* resolved_out = nullptr) {
    *ok = false;
    // An empty result means there is nothing to open; it returns with ok false and no warning from
    // here.
    const std::string resolved = path_resolve(path, true);
    if (resolved_out) *resolved_out = resolved;
    if (resolved.empty()) return {};
    std::string bytes;
    if (const int error = file_read_bytes(resolved, &bytes); error != 0) {
        log_warn("Could not open file '" + resolved + "': " + std::strerror(error) + ".");
        return {};
    }
    *ok = true;
    return bytes;
}

// Compresses into the file format: the length, then the zlib stream.
int compress_file(std::string_view data, std::string* out) {
    // The length field has 32 bits, so larger data is refused before any work is done.
    if (data.size() > UINT32_MAX) return Z_BUF_ERROR;
    // Level 1 is zlib's fastest. The 4 reserved bytes are filled only on success, because a
    // failure leaves out empty; 1000 bytes of data give 00 00 03 E8.
    const int status = zlib_compress(data, 1, 4, out);
    if (status == Z_OK) write_u32_be(out->data(), static_cast<uint32_t>(data.size()));
    return status;
}

void write_with_messages(const std::string& path, std::string_view bytes) {
    // The path is joined to the current folder only for the write; the messages show it as the
    // caller gave it.
    const int error = file_write_atomic(path_to_system(path_join_current(path)), bytes);
    if (error != 0) {
        log_error("Could not create file '" + path + "': " + std::strerror(error) + ".");
        return;
    }
    log_info("Successfully wrote '" + path + "'.");
}

}  // namespace

// A failed read and an empty file both return an empty string; only the warning tells them apart.
std::string file_read_disk(const std::string& path) {
    bool ok;
    return read_disk(path, &ok);
}

std::string file_read_text(const std::string& path) { return file_text_from_bytes(file_read_disk(path)); }

std::string file_read(const std::string& path) {
    std::string packed = prj_read_file(path);
    // Returned as it is; the text conversion applies only to what comes from disk.
    if (!packed.empty()) return packed;
    return file_read_text(path);
}

std::string file_read_compressed_disk(const std::string& path) {
    bool ok;
    std::string resolved;
    const std::string bytes = read_disk(path, &ok, &resolved);
    // Tests ok rather than empty bytes: a failed read has already been warned about, while an
    // empty file goes on and is reported as undecodable.
    if (!ok) return {};
    return file_decompress(bytes, resolved);
}

std::string file_read_compressed(const std::string& path) {
    const std::string packed = prj_read_file(path);
    if (!packed.empty()) return file_decompress(packed, path);
    return file_read_compressed_disk(path);
}

std::string file_decompress(std::string_view data, const std::string& name) {
    std::string out;
    // Too short to hold the length: refused like a cut-short stream.
    const int status = data.size() < 4 ? Z_DATA_ERROR : zlib_inflate_bounded(data.substr(4), read_u32_be(data.data()), &out);
    if (status != Z_OK) {
        log_warn("Failed to decode '" + name + "' with error code " + std::to_string(status));
        return {};
    }
    return out;
}

void file_write_text(const std::string& path, std::string_view text) {
    write_with_messages(path, file_text_to_bytes(text));
}

void file_write_bytes(const std::string& path, std::string_view bytes) { write_with_messages(path, bytes); }

void file_write_compressed(const std::string& path, std::string_view data) {
    std::string bytes;
    if (const int status = compress_file(data, &bytes); status != Z_OK) {
        log_warn("Failed to compress data for writing to '" + path + "': " + std::to_string(status));
        return;
    }
    write_with_messages(path, bytes);
}

// Takes a path that is already in system form and logs nothing itself, leaving the report to the
// caller.
int file_write_text_status(const std::string& system_path, std::string_view data) {
    return file_write_atomic(system_path, file_text_to_bytes(data));
}

int file_write_compressed_status(const std::string& system_path, std::string_view data) {
    std::string bytes;
    // Zlib's failures are negative, so the result stays apart from 0 and from positive error
    // numbers: Z_MEM_ERROR (-4) gives -7 and Z_BUF_ERROR (-5) gives -8.
    if (const int status = compress_file(data, &bytes); status != Z_OK) return status - 3;
    return file_write_atomic(system_path, bytes);
}

void file_copy(const std::string& destination, const std::string& source) {
    std::string bytes;
    // A source that cannot be read ends the copy before the destination is touched.
    if (file_read_bytes(path_to_system(source), &bytes) != 0) return;
    file_write_atomic(path_to_system(destination), bytes);
}

bool file_changed(const std::string& path, const std::string& tag) {
    struct stat info;
    // Time 0 stands for a file that cannot be examined, so a deletion is reported once and the
    // file's return once more.
    const int64_t time = ::stat(path_to_system(path).c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : 0;
    const auto [at, added] = change_watch.try_emplace(tag + ":" + path, time);
    if (added) return true;
    if (at->second == time) return false;
    at->second = time;
    return true;
}

// Forgets the times under all tags, so the next check of each path reports a change.
void file_clear_watch() { change_watch.clear(); }
