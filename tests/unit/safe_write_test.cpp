// The writer behind every whole-file write, against the targets a player's
// saves meet. The table runs as an unprivileged user in a child process of
// its own (the tests run as root, who may write anything), with a small full
// file system mounted in the child's own mount namespace.
#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "files_fixture.h"
#include "talvo/files/async_write.h"
#include "talvo/files/dat.h"
#include "talvo/files/file.h"
#include "talvo/files/file_io.h"
#include "talvo/platform/seams.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;  // nobody
constexpr gid_t kGroup = 65534;

// A file that cannot be opened reads as "", which matches neither the payload nor the old bytes,
// so the table counts it as a fault.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mode is set apart from making the file because the umask would cut bits from it. The chown
// comes last and needs root; it leaves the set-group-ID bit of 02640 alone because that file is
// not group-executable.
void write_all(const std::string& path, const std::string& bytes, mode_t mode, uid_t uid = kUser, gid_t gid = kGroup) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    ::chown(path.c_str(), uid, gid);
}

// Follows links, so for a link it gives the mode of the file behind it. A missing file gives 0,
// which no row of the table expects.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Names of the writer's temporary files left in a folder.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(".talvo-", 0) == 0) found.push_back(entry.path().string());
    return found;
}

// The four script-facing writers, each with how its data reads back and
// what it logs.
struct Writer {
    const char* name;
    const char* extension;
    std::function<void(const std::string& path, const std::string& data)> write;
    std::function<std::string(const std::string& path)> read_back;
    std::function<std::string(const std::string& path)> success;
    std::function<std::string(const std::string& path, int error)> failure;
};

std::string error_text(int error) { return std::strerror(error); }

// Built once and kept in this order: run_table stores the paths by the writer's index and finds
// them again by it.
const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"file", ".txt", [](const std::string& p, const std::string& d) { file_write_text(p, d); },
         [](const std::string& p) { return read_all(p); },
         [](const std::string& p) { return "  . Successfully wrote '" + p + "'."; },
         [](const std::string& p, int e) { return "ERR Could not create file '" + p + "': " + error_text(e) + "."; }},
        {"encfile", ".bin", [](const std::string& p, const std::string& d) { file_write_compressed(p, d); },
         [](const std::string& p) { return file_decompress(read_all(p), p); },
         [](const std::string& p) { return "  . Successfully wrote '" + p + "'."; },
         [](const std::string& p, int e) { return "ERR Could not create file '" + p + "': " + error_text(e) + "."; }},
        {"afile", ".txt",
         [](const std::string& p, const std::string& d) {
             // The flush waits for the queued write before a frame has passed, hence the "0
             // frame(s)" in both expected lines.
             file_queue_write(p, d, false, nullptr);
             file_flush_writes();
         },
         [](const std::string& p) { return read_all(p); },
         [](const std::string& p) { return "  . Successfully wrote '" + p + "' over 0 frame(s)."; },
         [](const std::string& p, int e) {
             return " !! Writing to '" + p + "' failed after 0 frame(s): " + error_text(e) + ".";
         }},
        {"dat", ".tvo",
         [](const std::string& p, const std::string& d) {
             dat_open(p, "t");
             dat_set("t", "k", d, true);
             dat_close("t");
         },
         [](const std::string& p) {
             dat_open(p, "r");
             const std::string value = dat_get("r", "k");
             dat_close("r");
             return value;
         },
         [](const std::string& p) { return "  . Saved dat 't' to: " + p; },
         [](const std::string& p, int e) { return " !! Could not create file '" + p + "': " + error_text(e) + "."; }},
    };
    return all;
}

// One kind of target: where it lies, how it is made (as root), and what the
// write must leave.
struct Kind {
    // run_table compares this text with "full file system" to leave that row out when no tmpfs
    // could be mounted; rename both together.
    const char* name;
    std::function<std::string(const std::string& base, const std::string& name)> make;  // the path to write
    int error;    // 0: written; else the refusal's error, the old bytes kept
    mode_t mode;  // of the file finally written to
    std::string link;  // the link text the path must keep, "" for none
};

const std::string kOld = "the old save, whole";

// The folders of the table below the base: the game's (the user's), another
// one of the user's, one of root's, and the full file system.
std::vector<Kind> kinds() {
    // The first row's 0644 is 0666 without the umask 022 that run_table sets. The later rows start
    // from a file with old bytes, made by root and given to the user.
    return {
        {"new file", [](const std::string& b, const std::string& n) { return b + "/game/new_" + n; }, 0, 0644, ""},
        {"existing 0600",
         [](const std::string& b, const std::string& n) {
             write_all(b + "/game/private_" + n, kOld, 0600);
             return b + "/game/private_" + n;
         },
         0, 0600, ""},
        {"existing 0444",
         [](const std::string& b, const std::string& n) {
             // The user owns the folder, so a rename over this file would succeed; the writer must
             // still refuse it, as opening it for writing would.
             write_all(b + "/game/ro_" + n, kOld, 0444);
             return b + "/game/ro_" + n;
         },
         EACCES, 0444, ""},
        {"link to another folder",
         [](const std::string& b, const std::string& n) {
             // The link's text is relative to its own folder, game. The mode expected, 0640, is
             // that of the target, and the link itself must stay with its text unchanged.
             write_all(b + "/other/target_" + n, kOld, 0640);
             ::symlink(("../other/target_" + n).c_str(), (b + "/game/link_" + n).c_str());
             ::lchown((b + "/game/link_" + n).c_str(), kUser, kGroup);
             return b + "/game/link_" + n;
         },
         0, 0640, "../other/target_"},
        {"writable file in a folder of root's",
         [](const std::string& b, const std::string& n) {
             // The user may write the file but make nothing beside it, since the folder is root's
             // with mode 0755. A temporary and a rename cannot work here; the bytes have to go
             // into the file itself.
             write_all(b + "/locked/file_" + n, kOld, 0664);
             return b + "/locked/file_" + n;
         },
         0, 0664, ""},
        {"full file system",
         [](const std::string& b, const std::string& n) {
             // Written while there is still room: run_table fills the file system only after the
             // targets exist.
             write_all(b + "/full/full_" + n, kOld, 0600);
             return b + "/full/full_" + n;
         },
         ENOSPC, 0600, ""},
    };
}

// Fills the file system of the folder up to its last byte.
void fill(const std::string& folder) {
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    // Whole blocks first, then single bytes for what is left, until even one byte is refused. A
    // short write counts as progress and the loop goes on.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

// The table, in a child that becomes the unprivileged user. Returns what went
// wrong, one line per fault, and a "skipped: " line for a row it could not run.
std::string run_table(const std::string& base, bool unnamed_temporaries) {
    // The child reports through this pipe, since its memory, and a test failure recorded in it, is
    // lost to the parent.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string report;
        const auto fault = [&report](const std::string& line) { report += line + "\n"; };
        // The order matters: the mounts must be private before the tmpfs goes up, or it could
        // spread to the namespace outside. The chain stops at the first failure, so errno in the
        // skipped line belongs to that call. The mount vanishes with the child's namespace.
        bool full_available = ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              ::mount("tmpfs", (base + "/full").c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
        if (!full_available) report += "skipped: full file system (no tmpfs could be mounted: " + error_text(errno) + ")\n";
        ::chown((base + "/full").c_str(), kUser, kGroup);
        std::vector<std::vector<std::string>> paths;
        std::vector<Kind> table = kinds();
        for (const Kind& kind : table) {
            paths.emplace_back();
            for (const Writer& w : writers()) paths.back().push_back(kind.make(base, std::string(w.name) + w.extension));
        }
        if (full_available) fill(base + "/full");
        // Groups go before the user: after setuid the process may no longer change them and would
        // keep root's groups. setuid by root also gives up the saved ID, so there is no way back.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0) {
            fault("could not become the unprivileged user");
        } else {
            ::umask(022);
            seam_set_unnamed_temporaries(unnamed_temporaries);
            path_init(base + "/game/talvo");
            log_open(base + "/game/log.txt");
            const std::string payload = "the new save " + std::string(3000, 'n');
            for (size_t k = 0; k < table.size(); ++k) {
                if (!full_available && std::string(table[k].name) == "full file system") continue;
                for (size_t w = 0; w < writers().size(); ++w) writers()[w].write(paths[k][w], payload);
            }
            log_close();
            // The newline in front lets the first line be found like the others, as newline, line,
            // newline. Matching whole lines keeps a longer message that begins the same way from
            // counting.
            const std::string log = "\n" + read_all(base + "/game/log.txt");
            log_open(base + "/game/check.txt");  // the read-backs log too
            for (size_t k = 0; k < table.size(); ++k) {
                const Kind& kind = table[k];
                if (!full_available && std::string(kind.name) == "full file system") continue;
                for (size_t w = 0; w < writers().size(); ++w) {
                    const Writer& writer = writers()[w];
                    const std::string& path = paths[k][w];
                    const std::string cell = std::string(kind.name) + " / " + writer.name + ": ";
                    if (kind.error == 0 && writer.read_back(path) != payload) fault(cell + "the new data did not read back");
                    // Raw bytes are compared here, not read_back: the old text is in neither the
                    // compressed nor the dat form.
                    if (kind.error != 0 && read_all(path) != kOld) fault(cell + "the old bytes were not kept");
                    // The message shows the mode in decimal: 0644 appears as 420.
                    if (mode_of(path) != kind.mode) fault(cell + "mode " + std::to_string(mode_of(path)));
                    const std::string line = kind.error == 0 ? writer.success(path) : writer.failure(path, kind.error);
                    if (log.find("\n" + line + "\n") == std::string::npos) fault(cell + "no line '" + line + "'");
                    if (kind.error != 0 && log.find("\n" + writer.success(path) + "\n") != std::string::npos)
                        fault(cell + "a refused write was reported as written");
                    if (!kind.link.empty()) {
                        char text[256] = {};
                        // readlink adds no terminating zero; the zeroed array, filled to one byte
                        // short of its size, supplies it.
                        const ssize_t n = ::readlink(path.c_str(), text, sizeof text - 1);
                        if (n < 0 || std::string(text) != kind.link + writer.name + writer.extension)
                            fault(cell + "the link was not kept");
                    }
                }
            }
            log_close();
            // Looked for in the child, because the tmpfs on /full exists only in its mount
            // namespace.
            for (const char* folder : {"/game", "/other", "/locked", "/full"})
                for (const std::string& left : temporaries_in(base + folder)) fault("left behind: " + left);
        }
        // _exit keeps the child from running the test runner's exit code or flushing its copied
        // buffers. A report not sent in full gives status 1, which the parent turns into a fault
        // of its own.
        const ssize_t written = ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    // The parent reads to the end of the pipe, which comes only once its own write end is closed
    // too. It reads before it waits: a child whose report is larger than the pipe holds would
    // block in write, and both would wait forever.
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "the child failed\n";
    return report;
}

class SafeWriteTest : public FilesTest {
protected:
    void TearDown() override {
        // The switch is global to the process and would otherwise reach the tests after this one.
        seam_set_unnamed_temporaries(true);
        FilesTest::TearDown();
    }
};

TEST_F(SafeWriteTest, TargetKindsAgainstEveryWriterAsAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    for (const bool unnamed : {true, false}) {
        const std::string base = root_ + (unnamed ? "unnamed" : "named");
        for (const char* folder : {"", "/game", "/other", "/locked", "/full"}) fs::create_directory(base + folder);
        ::chmod(root_.c_str(), 0755);
        // Set by chmod since the umask may have cut the modes at creation. root_ is opened up as
        // well because the user must pass through it.
        for (const char* folder : {"", "/game", "/other", "/locked", "/full"}) ::chmod((base + folder).c_str(), 0755);
        for (const char* folder : {"/game", "/other"}) ::chown((base + folder).c_str(), kUser, kGroup);
        std::string report = run_table(base, unnamed);
        // A skipped row is printed and cut out of the report with its newline, so that it fails
        // nothing; whatever is left is a fault.
        const size_t skipped = report.find("skipped: ");
        if (skipped != std::string::npos) {
            const size_t end = report.find('\n', skipped);
            std::cout << report.substr(skipped, end - skipped) << "\n";
            report.erase(skipped, end - skipped + 1);
        }
        EXPECT_EQ(report, "") << (unnamed ? "unnamed temporaries" : "named temporaries");
    }
}

TEST_F(SafeWriteTest, LinksAreFollowedToTheFileTheyFinallyName) {
    mkdirs("saves");
    put("saves/real.sav", "old");
    // game/a -> (absolute) b -> (relative, from b's folder) saves/real.sav
    ASSERT_EQ(::symlink((root_ + "b").c_str(), (root_ + "a").c_str()), 0);
    ASSERT_EQ(::symlink("saves/real.sav", (root_ + "b").c_str()), 0);
    EXPECT_EQ(file_write_atomic(root_ + "a", "new"), 0);
    EXPECT_EQ(get("saves/real.sav"), "new");
    // Had the writer renamed onto the path it was given, the link would now be a plain file.
    EXPECT_TRUE(fs::is_symlink(root_ + "a"));
    EXPECT_TRUE(fs::is_symlink(root_ + "b"));
    // A link to a file not there yet makes that file.
    ASSERT_EQ(::symlink("made.sav", (root_ + "saves/to_made").c_str()), 0);
    EXPECT_EQ(file_write_atomic(root_ + "saves/to_made", "made"), 0);
    EXPECT_EQ(get("saves/made.sav"), "made");
    EXPECT_TRUE(fs::is_symlink(root_ + "saves/to_made"));
    // Into a folder not there, or round in a loop: refused as an open would be.
    ASSERT_EQ(::symlink("nowhere/x.sav", (root_ + "dangling").c_str()), 0);
    EXPECT_EQ(file_write_atomic(root_ + "dangling", "x"), ENOENT);
    ASSERT_EQ(::symlink("loop2", (root_ + "loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", (root_ + "loop2").c_str()), 0);
    EXPECT_EQ(file_write_atomic(root_ + "loop1", "x"), ELOOP);
    // A folder is refused, a device written as it is.
    EXPECT_EQ(file_write_atomic(root_ + "saves", "x"), EISDIR);
    // A rename here would, for root, put a plain file in place of /dev/null, so the writer has to
    // write to the device itself.
    EXPECT_EQ(file_write_atomic("/dev/null", "x"), 0);
    EXPECT_TRUE(temporaries_in(root_).empty());
    EXPECT_TRUE(temporaries_in(root_ + "saves").empty());
}

TEST_F(SafeWriteTest, OwnerGroupAndModeAreKeptWherePermitted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    for (const bool unnamed : {true, false}) {
        seam_set_unnamed_temporaries(unnamed);
        const std::string path = root_ + "theirs.sav";
        write_all(path, "old", 02640);
        EXPECT_EQ(file_write_atomic(path, "new"), 0);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // A file newly made by root would belong to root, so these hold only if owner and group
        // were carried over.
        EXPECT_EQ(info.st_uid, kUser);
        EXPECT_EQ(info.st_gid, kGroup);
        EXPECT_EQ(info.st_mode & 07777, 02640u);
        EXPECT_EQ(get("theirs.sav"), "new");
    }
}

TEST_F(SafeWriteTest, ADroppedStreamLeavesTheTargetAndNothingElse) {
    for (const bool unnamed : {true, false}) {
        seam_set_unnamed_temporaries(unnamed);
        put("s.gif", "old");
        {
            // Goes out of scope without commit(), which must leave the old bytes in place.
            AtomicFile file;
            ASSERT_EQ(file.open(root_ + "s.gif"), 0);
            file.write("new", 3);
        }
        EXPECT_EQ(get("s.gif"), "old");
        EXPECT_TRUE(temporaries_in(root_).empty());
        AtomicFile file;
        ASSERT_EQ(file.open(root_ + "s.gif"), 0);
        file.write("new", 3);
        EXPECT_EQ(file.commit(), 0);
        EXPECT_EQ(get("s.gif"), "new");
    }
}

// A process that has ended.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    // The wait above has reaped the child; before that its number would still count as an existing
    // process.
    return pid;
}

TEST_F(SafeWriteTest, StaleTemporariesGoWhenTheirFolderIsWritten) {
    const auto temporary = [](pid_t pid, int n) {
        return ".talvo-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
    };
    // Each name but the last carries a process number. The one in dead has ended, so its file is
    // swept; process 1 is always running, so its file stays; the last has the prefix but no
    // numbers and is left alone.
    const std::string dead = temporary(ended_process(), 3), own = temporary(::getpid(), 999999),
                      running = temporary(1, 4), unrelated = ".talvo-notes.tmp";
    for (const bool unnamed : {true, false}) {
        seam_set_unnamed_temporaries(unnamed);
        const std::string folder = unnamed ? "first/" : "second/";
        mkdirs(folder);
        for (const std::string& name : {dead, own, running, unrelated}) put(folder + name, std::string(1000, 't'));
        EXPECT_EQ(file_write_atomic(root_ + folder + "save.sav", "x"), 0);
        EXPECT_FALSE(exists(folder + dead)) << folder;
        EXPECT_FALSE(exists(folder + own)) << folder;  // an earlier process of the same number
        EXPECT_TRUE(exists(folder + running)) << folder;
        EXPECT_TRUE(exists(folder + unrelated)) << folder;
    }
    // Without unnamed files, every write looks again.
    put("second/" + dead, "t");
    // The loop ended with unnamed files switched off, and this is the second write into the
    // folder.
    EXPECT_EQ(file_write_atomic(root_ + "second/save.sav", "y"), 0);
    EXPECT_FALSE(exists("second/" + dead));
}

}  // namespace
