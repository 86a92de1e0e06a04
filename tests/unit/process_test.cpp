// Starting other programs (the file manager of folder()).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "address_space.h"
#include "talvo/platform/process.h"

namespace {

TEST(Process, AProgramStartsEvenWithoutRoomForAThreadToWaitForIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
#endif
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Room to start the program, none for a thread's stack.
        if (!limit_address_space(rlim_t{1} << 20)) _exit(2);
        // Whatever escapes ends the child here, never in the test runner's own code.
        try {
            _exit(plat_spawn_detached({"/bin/true"}) ? 0 : 3);
        } catch (const std::exception&) {
            _exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
