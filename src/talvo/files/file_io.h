#pragma once
// Whole-file reads and safe whole-file writes on system paths. Thread-safe
// and silent: the asynchronous writers run these on worker threads, so results
// come back as an error number and the callers report them.
//
// Every whole-file write of the engine goes through AtomicFile, which keeps
// what a plain open-truncate-write keeps and adds that the old contents stay
// whole until the new ones are complete on disk:
// - a symbolic link stays a link: the final file it leads to is replaced;
// - a target the user may not write is refused (as its open would be) and left
//   untouched; a folder in its place is refused with EISDIR;
// - the new file gets the old one's mode, and its owner and group where the
//   system permits; a new file gets 0666 less the umask;
// - the new bytes go to a temporary file beside the target, flushed to disk,
//   which then replaces the target. The temporary file has no name while it is
//   written where the file system allows it, so a killed process leaves
//   nothing; elsewhere it is named ".talvo-<pid>-<n>.tmp", and such files of
//   processes that no longer run are removed when that folder is next written;
// - when the folder takes no temporary file but the target is writable, the
//   target is written in place (truncated, written, flushed to disk).
#include <cstdio>
#include <string>
#include <string_view>

// Reads the whole file as bytes. Returns 0, or the error number of the failure
// (EISDIR for a folder).
int file_read_bytes(const std::string& system_path, std::string* out);

// Replaces the file with the data (see above). Returns 0, or the error number
// of the first failure (EIO when the failure left none); the old file is then
// whole, except after a failure of the in-place write.
int file_write_atomic(const std::string& system_path, std::string_view data);

// The same writer for writers that stream their bytes. Dropped uncommitted,
// the temporary file goes and the target is untouched.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Checks the target and makes the file the bytes go to; 0, or the error
    // number of the failure (the target is then untouched).
    int open(const std::string& system_path);
    // Appends bytes (buffered); after the first failure nothing more is written.
    void write(const void* data, size_t size);
    // Flushes to disk and puts the new file in the target's place; 0, or the
    // error number of the first failure of any step.
    int commit();

private:
    enum class Mode { kNone, kUnnamed, kNamed, kInPlace };

    int make_temporary(const std::string& prefix, bool replacing);
    int put_in_place();
    void discard();

    std::string target_, temporary_;
    std::FILE* file_ = nullptr;
    Mode mode_ = Mode::kNone;
    bool replacing_ = false;  // the target exists, so a link cannot take its name
    int error_ = 0;
};

// Text mode of reading: a byte 0x1A ends the text and CR LF becomes LF.
std::string file_text_from_bytes(std::string bytes);
// Text mode of writing: every LF becomes CR LF, so that reading gives the
// text back exactly, lone CRs included.
std::string file_text_to_bytes(std::string_view text);
