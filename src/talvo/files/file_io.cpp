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

int file_write_atomic(const std::string& system_path, std::string_view data) {
    std::string temporary;
    int fd = -1;
    // The counter makes clashes unlikely; another process's leftover is skipped.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_beside(system_path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno_or_io();
    }
    if (fd < 0) return EEXIST;
    int error = 0;
    {
        UniqueFile file(::fdopen(fd, "wb"));
        if (!file) {
            error = errno_or_io();
            ::close(fd);
        } else {
            errno = 0;
            if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.get()) != data.size())
                error = errno_or_io();
            if (error == 0 && std::fflush(file.get()) != 0) error = errno_or_io();
            if (error == 0 && ::fsync(::fileno(file.get())) != 0) error = errno_or_io();
            errno = 0;
            if (std::fclose(file.release()) != 0 && error == 0) error = errno_or_io();
        }
    }
    if (error == 0 && ::rename(temporary.c_str(), system_path.c_str()) != 0) error = errno_or_io();
    if (error != 0) ::unlink(temporary.c_str());
    return error;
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
