#pragma once
// Whole-file reads and atomic whole-file writes on system paths. Thread-safe
// and silent: the asynchronous writers run these on worker threads, so results
// come back as an error number and the callers report them.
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

// Text mode of reading: a byte 0x1A ends the text and CR LF becomes LF.
std::string file_text_from_bytes(std::string bytes);
