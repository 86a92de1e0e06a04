#include "talvo/files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include "talvo/core/unique_file.h"

namespace {

std::atomic<unsigned long> temporary_counter{0};

int errno_or_io() { return errno != 0 ? errno : EIO; }

// A name of our own beside the target: same folder, so the rename is atomic.
std::string temporary_beside(const std::string& path) {
    const size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return folder + ".talvo-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter++) + ".tmp";
}

}  // namespace

int file_read_bytes(const std::string& system_path, std::string* out) {
    out->clear();
    errno = 0;
    UniqueFile file(std::fopen(system_path.c_str(), "rb"));
    if (!file) return errno_or_io();
    struct stat info;
    if (::fstat(::fileno(file.get()), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return EISDIR;
        if (S_ISREG(info.st_mode) && info.st_size > 0) {
            try {
                out->reserve(static_cast<size_t>(info.st_size));
            } catch (const std::bad_alloc&) {
                return ENOMEM;
            }
        }
    }
    char buffer[1 << 16];
    size_t n;
    try {
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out->append(buffer, n);
    } catch (const std::bad_alloc&) {
        out->clear();
        return ENOMEM;
    }
    if (std::ferror(file.get())) {
        const int error = errno_or_io();
        out->clear();
        return error;
    }
    return 0;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

int AtomicFile::open(const std::string& system_path) {
    discard();
    target_ = system_path;
    error_ = 0;
    int fd = -1;
    // The counter makes clashes unlikely; another process's leftover is skipped.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = temporary_beside(system_path);
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error_ = errno == EEXIST ? EEXIST : errno_or_io();
        temporary_.clear();
        return error_;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        error_ = errno_or_io();
        ::close(fd);
        discard();
    }
    return error_;
}

void AtomicFile::write(const void* data, size_t size) {
    if (error_ != 0 || size == 0) return;
    if (!file_) {
        error_ = EBADF;
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) error_ = errno_or_io();
}

int AtomicFile::commit() {
    if (error_ == 0 && !file_) error_ = EBADF;
    if (error_ == 0) {
        errno = 0;
        if (std::fflush(file_) != 0) error_ = errno_or_io();
        if (error_ == 0 && ::fsync(::fileno(file_)) != 0) error_ = errno_or_io();
        errno = 0;
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0 && error_ == 0) error_ = errno_or_io();
    }
    if (error_ == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error_ = errno_or_io();
    if (error_ == 0) temporary_.clear();
    const int error = error_;
    discard();
    return error;
}

int file_write_atomic(const std::string& system_path, std::string_view data) {
    AtomicFile file;
    if (const int error = file.open(system_path)) return error;
    file.write(data.data(), data.size());
    return file.commit();
}

std::string file_text_from_bytes(std::string bytes) {
    const size_t end = bytes.find('\x1a');
    if (end != std::string::npos) bytes.resize(end);
    size_t w = 0;
    for (size_t r = 0; r < bytes.size(); ++r) {
        if (bytes[r] == '\r' && r + 1 < bytes.size() && bytes[r + 1] == '\n') continue;
        bytes[w++] = bytes[r];
    }
    bytes.resize(w);
    return bytes;
}
