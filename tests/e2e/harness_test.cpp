// The harness itself: the games it starts end with their test, and a game run
// as another user cannot change what other tests run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process running this executable, once there is one, or 0.
pid_t find_process(const std::string& executable, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::error_code unreadable;
            if (fs::read_symlink(entry.path() / "exe", unreadable) == executable)
                return static_cast<pid_t>(std::stol(entry.path().filename()));
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

// Gone, or a zombie nobody reaps (whoever is init here may not).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t state = text.rfind(") ");
    return state == std::string::npos || text[state + 2] == 'Z';
}

TEST(Harness, AGameEndsWithTheTestThatStartedIt) {
    Game game("while true do end");
    const std::string executable = game.path("talvo");
    // A test stopped from outside, as ctest stops one over its time limit.
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        game.run({.timeout_seconds = 600});
        _exit(0);
    }
    const pid_t running = find_process(executable, 30s);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_NE(running, 0) << "the game never started";

    bool gone = false;
    for (int i = 0; i < 1000 && !(gone = ended(running)); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone) << "the game outlived its test";
    if (!gone) kill(running, SIGKILL);
}

TEST(Harness, AnUnprivilegedGameCannotChangeTheRuntimes) {
    if (geteuid() != 0) GTEST_SKIP() << "only a run as root switches users";
    Game game("stop()");
    for (const bool test_build : {false, true}) {
        const std::string runtime = test_build ? TALVO_RUNTIME_TEST : TALVO_RUNTIME;
        const GameRun run = game.run({.test_build = test_build, .unprivileged = true});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        struct stat info;
        ASSERT_EQ(stat(runtime.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << runtime << " was handed to the game's user";
    }
}

}  // namespace
