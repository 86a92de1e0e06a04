#pragma once
// Whole-file reads and atomic whole-file writes on system paths. Thread-safe
// and silent: the asynchronous writers run these on worker threads, so results
// come back as an error number and the callers report them.
#include <cstdio>
#include <string>
#include <string_view>

// Reads the whole file as bytes. Returns 0, or the error number of the failure
// (EISDIR for a folder).
int file_read_bytes(const std::string& system_path, std::string* out);

// Replaces the file with the data: a temporary file in the same folder is
// written, flushed, synced and closed, then renamed over the target, so the
// target is never left half-written. Returns 0, or the error number of the
// first failure (EIO when the failure left none); the temporary file is then
// removed and the old target is untouched.
int file_write_atomic(const std::string& system_path, std::string_view data);

// A file written whole or not at all, for writers that stream their bytes:
// they go to a temporary file beside the target, which replaces the target
// only at commit. Dropped uncommitted, the temporary file is removed and the
// target is untouched.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; 0, or the error number of the failure.
    int open(const std::string& system_path);
    // Appends bytes (buffered); after the first failure nothing more is written.
    void write(const void* data, size_t size);
    // Flushes, syncs and closes the temporary file and renames it over the
    // target; 0, or the error number of the first failure of any step.
    int commit();

private:
    void discard();

    std::string target_, temporary_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

// Text mode of reading: a byte 0x1A ends the text and CR LF becomes LF.
std::string file_text_from_bytes(std::string bytes);
