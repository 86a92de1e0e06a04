#pragma once
// Runs packed games with the shipped runtime, for whole-runtime figures: SDL's
// dummy video and audio drivers, or a virtual X display for the video, and
// standard output read through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

// A folder of the bench's own holding the runtime and a packed project made
// of these files (key, content); "main.lua" is the main script. Empty on failure.
inline std::string bench_prepare_game(const std::string& name,
                                      const std::vector<std::pair<std::string, std::string>>& files) {
    namespace fs = std::filesystem;
    const std::string dir = std::string(TALVO_BENCH_DIR) + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir + "/src");
    // The packer gets its arguments as they are: no shell reads the paths.
    std::vector<std::string> args = {TALVO_PACKER, "-o", dir + "/data.tvo", "-m", "main.lua"};
    for (const auto& [key, content] : files) {
        std::ofstream(dir + "/src/" + key) << content;
        args.push_back(key + "=" + dir + "/src/" + key);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, TALVO_PACKER, nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    fs::copy_file(TALVO_RUNTIME, dir + "/talvo", fs::copy_options::overwrite_existing);
    return dir;
}

inline std::string bench_prepare_game(const std::string& name, const std::string& main_script) {
    return bench_prepare_game(name, {{"main.lua", main_script}});
}

// Starts the game with its standard output on a pipe; returns the pid and
// the read end. With a display (":<n>") the game shows on that X display;
// `runtime` replaces the folder's own runtime (another build to compare).
inline pid_t bench_start_game(const std::string& dir, int* out_fd, const std::string& display = "",
                              const std::string& runtime = "", const std::vector<std::string>& args = {}) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("SDL_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    if (display.empty()) {
        env.push_back("SDL_VIDEODRIVER=dummy");
    } else {
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("DISPLAY=" + display);
    }
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string exe = runtime.empty() ? dir + "/talvo" : runtime;
    std::vector<std::string> words = {exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    *out_fd = fds[0];
    return pid;
}

// Reads the game's output until it holds `marker`, or until nothing came for
// `quiet_seconds` (a game stuck on an error window); returns all read.
inline std::string bench_read_until(int fd, const std::string& marker, int quiet_seconds = 60) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    pollfd p{fd, POLLIN, 0};
    while (text.find(marker) == std::string::npos && poll(&p, 1, quiet_seconds * 1000) == 1 &&
           (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    return text;
}

// Reads the rest of the output and waits for the game to end; a game still
// silent after ten seconds is killed.
inline void bench_finish(pid_t pid, int fd) {
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    bool ended = false;
    while (poll(&p, 1, 10000) == 1) {
        if (read(fd, buffer, sizeof buffer) <= 0) {
            ended = true;
            break;
        }
    }
    close(fd);
    if (pid <= 0) return;  // nothing was started
    if (!ended) kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

// The number after `key` in the output, or 0.
inline double bench_number_after(const std::string& out, const std::string& key) {
    const size_t at = out.find(key);
    return at == std::string::npos ? 0 : std::stod(out.substr(at + key.size()));
}

// Runs the game once; its script logs "frames <per second>" and stops.
inline double bench_frames_per_second(const std::string& dir) {
    int fd;
    const pid_t pid = bench_start_game(dir, &fd);
    const double fps = bench_number_after(bench_read_until(fd, "Quitting required."), "frames ");
    bench_finish(pid, fd);
    return fps;
}
