#pragma once
// A temporary game folder for the file tests: the executable's folder is a new
// temporary folder (the working folder while the test runs), and the log is
// written into it so that tests can read the lines back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "talvo/core/log.h"
#include "talvo/files/path.h"

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "talvo-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        path_init(root_ + "talvo");
        log_open(root_ + "log.txt");
    }
    void TearDown() override {
        log_close();
        std::filesystem::current_path(original_);
        std::filesystem::remove_all(root_);
    }

    // Writes a file (and its folders) below the game folder.
    void put(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path p = root_ + relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string get(const std::string& relative) const {
        std::ifstream in(root_ + relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(root_ + relative); }
    void mkdirs(const std::string& relative) const { std::filesystem::create_directories(root_ + relative); }

    // The log written since the test started.
    std::string log_text() const { return get("log.txt"); }
    bool logged(const std::string& line) const {
        return ("\n" + log_text()).find("\n" + line + "\n") != std::string::npos;
    }

    std::filesystem::path original_;
    std::string root_;  // ends with '/'
};
