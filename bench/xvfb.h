#pragma once
// A virtual X display of the bench's own (Xvfb with Mesa behind GLX), started
// on first use and stopped when the bench ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

// ":<n>", or "" when Xvfb cannot be started.
inline const std::string& bench_x_display() {
    static pid_t pid = -1;
    static const std::string display = [] {
        int fds[2];
        if (pipe(fds) != 0) return std::string();
        // Xvfb picks a free display number and writes it to the pipe.
        std::string fd = std::to_string(fds[1]);
        std::string args[] = {"Xvfb", "-displayfd", fd, "-screen", "0", "2048x1280x24", "-nolisten", "tcp"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                        args[5].data(), args[6].data(), args[7].data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (spawned && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!spawned) return std::string();
        std::atexit([] {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        });
        return number.empty() ? std::string() : ":" + number;
    }();
    return display;
}
