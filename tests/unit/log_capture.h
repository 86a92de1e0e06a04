#pragma once
// Captures the engine log of one test: the log is opened on a file of a
// temporary folder for the object's life and read back on demand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "talvo/core/log.h"

class LogCapture {
public:
    LogCapture() {
        char pattern[] = "/tmp/talvo_log_XXXXXX";
        const char* dir = mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        dir_ = dir ? dir : "/tmp";
        log_open(dir_ + "/log.txt");
        start_ = text().size();
    }
    ~LogCapture() {
        log_close();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged since the capture began (or since the last clear()).
    std::string text() const {
        std::ifstream in(dir_ + "/log.txt");
        std::stringstream all;
        all << in.rdbuf();
        return all.str().substr(start_);
    }
    // True when the log holds this whole line.
    bool has(const std::string& line) const { return ("\n" + text()).find("\n" + line + "\n") != std::string::npos; }
    void clear() { start_ += text().size(); }

private:
    std::string dir_;
    size_t start_ = 0;
};
