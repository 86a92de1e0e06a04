#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string test_dir_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no_test";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Spawned {
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
};

// The user an unprivileged run switches to.
struct User {
    uid_t uid;
    gid_t gid;
};
constexpr User kNobody{65534, 65534};

// What else a spawned program is given: a kill after some time, a file-size limit.
struct Limits {
    double kill_after_seconds = 0;
    long file_size = 0;
    uint64_t address_space = 0;
};

// Reads what is there of a non-blocking pipe.
void drain(int fd, std::string& into) {
    char buffer[1 << 14];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(n));
}

Spawned spawn_and_wait(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env, const std::string& out_file, const std::string& err_file,
                       double timeout_seconds, const User* user = nullptr, const Limits& limits = {}) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Spawned result;
    // Under a file-size limit, the output goes through pipes.
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (limits.file_size > 0 && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "no pipe: " << strerror(errno);
        return result;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "could not start " << program << ": " << strerror(errno);
        return result;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec. Its own process
        // group, so that a timeout ends whatever it started too.
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = out_pipe[1] >= 0 ? out_pipe[1] : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = err_pipe[1] >= 0 ? err_pipe[1] : open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(127);
        if (limits.file_size > 0) {
            const rlimit limit{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) _exit(127);
        if (limits.address_space != 0) {
            const rlimit limit{limits.address_space, limits.address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        // Ends with the test (set after the user change, which clears it): a
        // test stopped from outside, as by ctest's time limit, leaves no game running.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so that no kill below can come before it
    std::string piped_out, piped_err;
    for (int* p : {out_pipe, err_pipe}) {
        if (p[1] >= 0) close(p[1]);
        if (p[0] >= 0) fcntl(p[0], F_SETFL, O_NONBLOCK);
    }
    const auto drain_pipes = [&] {
        if (out_pipe[0] >= 0) drain(out_pipe[0], piped_out);
        if (err_pipe[0] >= 0) drain(err_pipe[0], piped_err);
    };
    using Clock = std::chrono::steady_clock;
    const auto after = [](double seconds) {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    int status = 0;
    // Waits for the child until then; true once it ended and is reaped.
    const auto reaped_by = [&](Clock::time_point until) {
        while (waitpid(pid, &status, WNOHANG) != pid) {
            drain_pipes();
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    bool reaped = false;
    if (limits.kill_after_seconds > 0) {
        reaped = reaped_by(after(std::min(limits.kill_after_seconds, timeout_seconds)));
        if (!reaped) {
            kill(-pid, SIGKILL);
            reaped = waitpid(pid, &status, 0) == pid;
        }
    } else {
        reaped = reaped_by(after(timeout_seconds));
    }
    if (!reaped) {
        result.timed_out = true;
        // SIGTERM first: Xvfb removes its lock and socket files then, not on SIGKILL.
        kill(-pid, SIGTERM);
        if (!reaped_by(Clock::now() + std::chrono::seconds(2))) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // What the child started goes too, after a moment to end by itself
        // (a hung game outlives xvfb-run). While one of them lives, the group
        // id cannot go to another process.
        for (const auto grace = Clock::now() + std::chrono::seconds(2); kill(-pid, 0) == 0;) {
            if (Clock::now() >= grace) {
                kill(-pid, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (out_pipe[0] >= 0) {
        drain_pipes();
        close(out_pipe[0]);
        close(err_pipe[0]);
        std::ofstream(out_file, std::ios::binary) << piped_out;
        std::ofstream(err_file, std::ios::binary) << piped_err;
    }
    return result;
}

// Hands the folder and everything in it to the user, except files with other
// links (the runtime is a hard link to the build's own): the owner of one owns
// them all, and the user could rewrite what every other test runs.
void give_folder(const std::string& dir, const User& user) {
    std::error_code error;
    lchown(dir.c_str(), user.uid, user.gid);
    for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
        struct stat info;
        if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1) continue;
        lchown(entry.path().c_str(), user.uid, user.gid);
    }
}

std::vector<std::string> base_environment(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // No display (an error window would wait for a click), no user folders.
        if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "HOME" || key == "TMPDIR" ||
            key.rfind("XDG_", 0) == 0 || key.rfind("SDL_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    const std::string home = dir + "/home";
    fs::create_directories(home);
    // Temporary files too (xvfb-run's, which a timeout's SIGTERM leaves behind).
    fs::create_directories(dir + "/tmp");
    env.push_back("TMPDIR=" + dir + "/tmp");
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    return env;
}

}  // namespace

Game::Game(const std::string& main_script) {
    dir_ = std::string(TALVO_WORK_DIR) + "/" + test_dir_name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    packed_.emplace_back("main.lua", main_script);
}

Game& Game::packed(const std::string& key, const std::string& content) {
    data_file_written_ = false;
    packed_.emplace_back(key, content);
    return *this;
}

Game& Game::disk(const std::string& path, const std::string& content) {
    write_file(this->path(path), content);
    return *this;
}

Game& Game::main_path(const std::string& path) {
    data_file_written_ = false;
    main_path_ = path;
    return *this;
}
Game& Game::title(const std::string& t) {
    data_file_written_ = false;
    title_ = t;
    return *this;
}
Game& Game::developer(const std::string& d) {
    data_file_written_ = false;
    developer_ = d;
    return *this;
}
Game& Game::package(const std::string& p) {
    data_file_written_ = false;
    package_ = p;
    return *this;
}
Game& Game::no_data_file() {
    data_file_written_ = false;
    pack_ = false;
    return *this;
}
Game& Game::raw_data_file(const std::string& bytes) {
    data_file_written_ = false;
    raw_ = true;
    raw_bytes_ = bytes;
    return *this;
}

void Game::write_data_file() {
    const std::string data_file = path("data.tvo");
    // Runs of the same game share the file, unless one removed it.
    if (data_file_written_ && (fs::exists(data_file) || (!pack_ && !raw_))) return;
    fs::remove(data_file);
    if (raw_) {
        write_file(data_file, raw_bytes_);
        data_file_written_ = true;
        return;
    }
    if (!pack_) {
        data_file_written_ = true;
        return;
    }
    const std::string inputs = path("pack-inputs");
    fs::remove_all(inputs);
    std::vector<std::string> args = {"-o", data_file, "-m", main_path_};
    if (!title_.empty()) args.insert(args.end(), {"-t", title_});
    if (!developer_.empty()) args.insert(args.end(), {"-d", developer_});
    if (!package_.empty()) args.insert(args.end(), {"-p", package_});
    int n = 0;
    for (const auto& [key, content] : packed_) {
        const std::string file = inputs + "/" + std::to_string(n++);
        write_file(file, content);
        args.push_back(key + "=" + file);
    }
    std::string err;
    ASSERT_EQ(run_packer(dir_, args, &err), 0) << err;
    data_file_written_ = true;
}

GameRun Game::run(const RunOptions& options) {
    GameRun run;
    write_data_file();
    if (::testing::Test::HasFatalFailure()) return run;
    // The runtime finds data.tvo beside its own executable: give it a link here.
    const std::string exe = path("talvo");
    fs::remove(exe);
    const std::string source = options.test_build ? TALVO_RUNTIME_TEST : TALVO_RUNTIME;
    std::error_code error;
    fs::create_hard_link(source, exe, error);
    if (error) fs::copy_file(source, exe, error);
    fs::remove(path("log.txt"));

    std::vector<std::string> env = base_environment(dir_);
    if (!options.real_splash) env.push_back("TALVO_TEST_SPLASH_SECONDS=0");
    if (options.x11) {
        std::erase(env, "SDL_VIDEODRIVER=dummy");
        env.push_back("SDL_VIDEODRIVER=x11");
        // Mesa, loaded for the X display and unloaded by SDL at exit, leaves
        // blocks that only its unmapped globals pointed to: LeakSanitizer would
        // report them with no way to tell whose they are. The same engine code
        // runs leak-checked on the dummy driver.
        for (std::string& e : env)
            if (e.rfind("ASAN_OPTIONS=", 0) == 0) e += ":detect_leaks=0";
        if (!options.x_display.empty()) env.push_back("DISPLAY=" + options.x_display);
    }
    for (const auto& [key, value] : options.env) {
        std::erase_if(env, [&](const std::string& e) { return e.rfind(key + "=", 0) == 0; });
        env.push_back(key + "=" + value);
    }
    std::vector<std::string> args = {exe};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::string program = exe;
    if (options.x11 && options.x_display.empty()) {
        // Only for scripts that report no error: an error window there would wait for a click.
        program = "/usr/bin/xvfb-run";
        args.insert(args.begin(), {program, "-a", "-s", "-screen 0 1024x768x24"});
    }
    const User* user = options.unprivileged && geteuid() == 0 ? &kNobody : nullptr;
    if (user) give_folder(dir_, *user);
    const Spawned s = spawn_and_wait(program, args, dir_, env, path("stdout.txt"), path("stderr.txt"),
                                     options.timeout_seconds, user,
                                     {options.kill_after_seconds, options.file_size_limit, options.address_space});
    run.exit_code = s.exit_code;
    run.signal = s.signal;
    run.timed_out = s.timed_out;
    run.out = read_file(path("stdout.txt"));
    run.err = read_file(path("stderr.txt"));
    run.log = read_file(path("log.txt"));
    if (const std::string report = sanitizer_report(run.exit_code, run.err); !report.empty())
        ADD_FAILURE() << "sanitizer report from the game:\n" << report;
    return run;
}

std::string Game::read(const std::string& relative) const { return read_file(path(relative)); }

bool Game::exists(const std::string& relative) const { return fs::exists(path(relative)); }

int run_packer(const std::string& dir, const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {TALVO_PACKER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const std::string err_file = dir + "/packer-stderr.txt";
    const Spawned s = spawn_and_wait(TALVO_PACKER, argv, dir, env, dir + "/packer-stdout.txt", err_file, 30);
    const std::string err = read_file(err_file);
    if (const std::string report = sanitizer_report(s.exit_code, err); !report.empty())
        ADD_FAILURE() << "sanitizer report from the packer:\n" << report;
    if (output) *output = err;
    return s.exit_code;
}

std::string sanitizer_report(int exit_code, const std::string& err) {
    // "==<pid>==ERROR: AddressSanitizer: ..." (LeakSanitizer alike) and UBSan's "<file>:<line>:<col>: runtime error: ...".
    const bool reported = err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
    if (!reported && exit_code != kAsanExitCode && exit_code != kUbsanExitCode) return {};
    return "exit code " + std::to_string(exit_code) + "\n" + err;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

int find_line(const std::vector<std::string>& lines, const std::string& line, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[i] == line) return i;
    return -1;
}

bool has_lines_in_order(const std::string& text, const std::vector<std::string>& expected) {
    const auto lines = lines_of(text);
    int at = 0;
    for (const auto& e : expected) {
        const int found = find_line(lines, e, at);
        if (found < 0) return false;
        at = found + 1;
    }
    return true;
}

int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    for (const auto& l : lines_of(text)) n += l == line;
    return n;
}
