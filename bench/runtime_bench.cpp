// Whole-runtime figures: time from start to "Running...", and frames per second
// of a game with no frame limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string prepare_game(const std::string& name, const std::string& script) {
    const std::string dir = std::string(TALVO_BENCH_DIR) + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/main.lua") << script;
    const std::string cmd = std::string(TALVO_PACKER) + " -o " + dir + "/data.tvo -m main.lua main.lua=" + dir + "/main.lua";
    if (std::system(cmd.c_str()) != 0) return {};
    fs::copy_file(TALVO_RUNTIME, dir + "/talvo", fs::copy_options::overwrite_existing);
    return dir;
}

std::vector<std::string> game_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("SDL_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    return env;
}

// Starts the game with its standard output on a pipe; returns the pid and the read end.
pid_t start_game(const std::string& dir, int* out_fd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string exe = dir + "/talvo";
    std::vector<std::string> env = game_environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    *out_fd = fds[0];
    return pid;
}

// Reads the game's output until a line containing `marker`; returns all read.
std::string read_until(int fd, const std::string& marker) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.find(marker) == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
}

void finish(pid_t pid, int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    int status;
    waitpid(pid, &status, 0);
}

void BM_StartToRunning(benchmark::State& state) {
    const std::string dir = prepare_game("start", "stop()");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int fd;
        const pid_t pid = start_game(dir, &fd);
        read_until(fd, "Running...");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        finish(pid, fd);
    }
}
BENCHMARK(BM_StartToRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EmptyGameFramesPerSecond(benchmark::State& state) {
    const std::string dir = prepare_game("fps", R"lua(
        fpslimit(0)
        local frames, start = 0, t()
        function _update()
            frames = frames + 1
            if t() - start >= 2 then log("frames " .. frames / (t() - start)) stop() end
        end
    )lua");
    double fps = 0;
    for (auto _ : state) {
        int fd;
        const pid_t pid = start_game(dir, &fd);
        const std::string out = read_until(fd, "Quitting required.");
        const size_t at = out.find("frames ");
        if (at != std::string::npos) fps = std::stod(out.substr(at + 7));
        finish(pid, fd);
    }
    state.counters["frames_per_second"] = fps;
}
BENCHMARK(BM_EmptyGameFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
