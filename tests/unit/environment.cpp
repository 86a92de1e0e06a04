// Every in-process test runs without error windows (one would wait for a
// click) and with a temporary folder of its own process: tests name their
// files after themselves, and two runs of one test at a time (two builds, two
// checkouts) must not write each other's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "talvo/platform/seams.h"

namespace {

class PrivateTempFolder : public ::testing::Environment {
public:
    PrivateTempFolder() {
        const char* outer = std::getenv("TMPDIR");
        std::string pattern = std::string(outer && *outer ? outer : "/tmp") + "/talvo-unit-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        // Open to every user like /tmp itself: some tests run parts as another user.
        ::chmod(pattern.c_str(), 01777);
        folder_ = pattern;
        ::setenv("TMPDIR", folder_.c_str(), 1);
        ::setenv("TEST_TMPDIR", folder_.c_str(), 1);
    }
    ~PrivateTempFolder() override {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};

const bool set_up = [] {
    seam_disable_error_box();
    ::testing::AddGlobalTestEnvironment(new PrivateTempFolder);
    return true;
}();

}  // namespace
