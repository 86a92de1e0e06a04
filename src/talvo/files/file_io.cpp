#include "talvo/files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "talvo/core/unique_file.h"
#include "talvo/platform/seams.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them
constexpr char kTemporaryPrefix[] = ".talvo-";
constexpr char kTemporarySuffix[] = ".tmp";

std::atomic<unsigned long> temporary_counter{0};

int errno_or_io() { return errno != 0 ? errno : EIO; }

// The folder part of a path, with its trailing '/' ("" for a bare name).
std::string folder_prefix(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A folder part as a folder to open.
std::string folder_or_dot(const std::string& prefix) { return prefix.empty() ? std::string(".") : prefix; }

// The file a path finally names: a symbolic link in its last part is followed
// (a relative one from the link's own folder) until something else, or
// nothing, is there. `info` gets that file's status; false in `exists` when
// there is none.
int final_target(const std::string& path, std::string* target, struct stat* info, bool* exists) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (::lstat(current.c_str(), info) != 0) {
            *exists = false;
            *target = current;
            return errno == ENOENT ? 0 : errno_or_io();
        }
        if (!S_ISLNK(info->st_mode)) {
            *exists = true;
            *target = current;
            return 0;
        }
        std::string link(static_cast<size_t>(info->st_size > 0 ? info->st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return errno_or_io();
        if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;  // the link changed meanwhile
        link.resize(static_cast<size_t>(n));
        current = link.front() == '/' ? link : folder_prefix(current) + link;
    }
    return ELOOP;
}

// Names of the temporary files of this process that are in use, and the
// folders already cleared of stale ones.
struct Temporaries {
    std::mutex mutex;
    std::set<std::string> in_use;
    std::set<std::string> swept;
};

Temporaries& temporaries() {
    static Temporaries instance;
    return instance;
}

std::string new_temporary_name() {
    return kTemporaryPrefix + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter++) +
           kTemporarySuffix;
}

// The process that made a temporary file, from its name; 0 for other names.
pid_t temporary_owner(std::string_view name) {
    const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    if (name.size() <= prefix + suffix || name.substr(0, prefix) != kTemporaryPrefix ||
        name.substr(name.size() - suffix) != kTemporarySuffix)
        return 0;
    const std::string_view middle = name.substr(prefix, name.size() - prefix - suffix);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return 0;
    long long pid = 0;
    for (size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return 0;
        if (i < dash && (pid = pid * 10 + (c - '0')) > INT32_MAX) return 0;
    }
    return static_cast<pid_t>(pid);
}

// A temporary file is stale when the process that made it no longer runs, or
// when it is this process's own and no longer in use (a process before it may
// have had the same number).
bool stale(std::string_view name, const std::set<std::string>& in_use) {
    const pid_t owner = temporary_owner(name);
    if (owner <= 0) return false;
    if (owner == ::getpid()) return in_use.count(std::string(name)) == 0;
    return ::kill(owner, 0) != 0 && errno == ESRCH;
}

// Removes the stale temporary files of the folder; every time, or only the
// first time this process writes there.
void remove_stale_temporaries(const std::string& folder, bool every_time) {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    if (!every_time && !t.swept.insert(folder).second) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (stale(entry->d_name, t.in_use)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

// Creates a named temporary file in the folder; its name goes into `name`.
int create_named(const std::string& folder_prefix_text, mode_t mode, std::string* name, int* fd) {
    Temporaries& t = temporaries();
    // The counter makes clashes unlikely; another process's file is skipped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string file = new_temporary_name();
        {
            std::lock_guard lock(t.mutex);
            t.in_use.insert(file);
        }
        *fd = ::open((folder_prefix_text + file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (*fd >= 0) {
            *name = folder_prefix_text + file;
            return 0;
        }
        const int error = errno_or_io();
        {
            std::lock_guard lock(t.mutex);
            t.in_use.erase(file);
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

void release_named(const std::string& path) {
    const size_t cut = path.rfind('/');
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    t.in_use.erase(cut == std::string::npos ? path : path.substr(cut + 1));
}

// An unnamed file is linked in through /proc, which needs no privilege.
bool proc_fd_usable() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The temporary file's error that the target itself may still take: the
// folder refuses new files, not the target.
bool folder_refuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The old file's owner and group where the system permits (else at least its
// group, where this process belongs to it), then its mode; a set-id bit only
// with the owner or group it names.
void copy_owner_and_mode(int fd, const struct stat& old) {
    bool owner_kept = old.st_uid == ::geteuid(), group_kept = old.st_gid == ::getegid();
    if (!owner_kept || !group_kept) {
        if (::fchown(fd, old.st_uid, old.st_gid) == 0)
            owner_kept = group_kept = true;
        else if (!group_kept)
            group_kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    }
    ::fchmod(fd, old.st_mode & (01777 | (owner_kept ? 04000 : 0) | (group_kept ? 02000 : 0)));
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
    if (mode_ == Mode::kNamed && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
        release_named(temporary_);
    }
    temporary_.clear();
    mode_ = Mode::kNone;
}

int AtomicFile::make_temporary(const std::string& prefix, bool replacing) {
    // Private until it has the old file's mode; a new file's mode is the
    // umask's, as its open would give.
    const mode_t mode = replacing ? 0600 : 0666;
    int fd = -1;
    if (seam_unnamed_temporaries_allowed() && proc_fd_usable()) {
        fd = ::open(folder_or_dot(prefix).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            mode_ = Mode::kUnnamed;
            remove_stale_temporaries(folder_or_dot(prefix), false);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno_or_io();  // the file system has them; the folder refuses
        }
    }
    if (fd < 0) {
        remove_stale_temporaries(folder_or_dot(prefix), true);
        if (const int error = create_named(prefix, mode, &temporary_, &fd)) return error;
        mode_ = Mode::kNamed;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno_or_io();
        ::close(fd);
        return error;
    }
    return 0;
}

int AtomicFile::open(const std::string& system_path) {
    discard();
    error_ = 0;
    struct stat old {};
    bool exists = false;
    if ((error_ = final_target(system_path, &target_, &old, &exists)) != 0) return error_;
    replacing_ = exists;
    if (exists && S_ISDIR(old.st_mode)) return error_ = EISDIR;
    // Devices and pipes are written as they are.
    const bool regular = !exists || S_ISREG(old.st_mode);
    if (regular && exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        return error_ = errno_or_io();
    if (regular) {
        error_ = make_temporary(folder_prefix(target_), exists);
        if (error_ == 0) {
            if (exists) copy_owner_and_mode(::fileno(file_), old);
            return 0;
        }
        discard();
        if (!exists || !folder_refuses(error_)) return error_;
    }
    return error_ = put_in_place();
}

int AtomicFile::put_in_place() {
    errno = 0;
    const int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno_or_io();
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno_or_io();
        ::close(fd);
        return error;
    }
    mode_ = Mode::kInPlace;
    return 0;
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
        const int fd = ::fileno(file_);
        if (std::fflush(file_) != 0) error_ = errno_or_io();
        struct stat info;
        // Devices and pipes have no disk to flush to.
        const bool flushable = mode_ != Mode::kInPlace || (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
        if (error_ == 0 && flushable && ::fsync(fd) != 0) error_ = errno_or_io();
        if (error_ == 0 && mode_ == Mode::kUnnamed) {
            const std::string self = proc_fd_path(fd);
            // A new file takes its name at once; an existing one is replaced
            // through a name of our own, as a link cannot replace a file.
            bool linked = !replacing_ && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(),
                                                  AT_SYMLINK_FOLLOW) == 0;
            if (!linked && !replacing_ && errno != EEXIST) error_ = errno_or_io();
            if (!linked && error_ == 0) {
                const std::string prefix = folder_prefix(target_);
                for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
                    const std::string file = new_temporary_name();
                    {
                        std::lock_guard lock(temporaries().mutex);
                        temporaries().in_use.insert(file);
                    }
                    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (prefix + file).c_str(), AT_SYMLINK_FOLLOW) == 0) {
                        temporary_ = prefix + file;
                        mode_ = Mode::kNamed;  // from here on, removed on failure
                        break;
                    }
                    const int error = errno_or_io();
                    release_named(prefix + file);
                    if (error != EEXIST) {
                        error_ = error;
                        break;
                    }
                }
                if (error_ == 0 && temporary_.empty()) error_ = EEXIST;
            }
        }
        errno = 0;
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0 && error_ == 0) error_ = errno_or_io();
    }
    if (error_ == 0 && mode_ == Mode::kNamed) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error_ = errno_or_io();
        } else {
            release_named(temporary_);
            temporary_.clear();
        }
    }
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

std::string file_text_to_bytes(std::string_view text) {
    std::string bytes;
    size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    bytes.reserve(text.size() + lines);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}
