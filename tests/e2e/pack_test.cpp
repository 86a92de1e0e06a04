// The packer as users run it: its output is read back by the engine's reader.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "talvo/files/project.h"

// Runs the packer as a child process in a fresh temporary folder, then loads what it wrote and
// looks at the header and entries. A test puts its inputs, calls pack(), and on success load()s
// the output. Loading fills the global g_project, which prj_read_file() then reads, so load() has
// to come before the reads and the project is unloaded after each test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Holds the folder and the last error text for one test. dir_ ends with a slash, so file names are
// simply appended to it.
class PackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "talvo-pack-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern + "/";
    }
    void TearDown() override {
        // The loaded project is global and would otherwise outlive the test that loaded it.
        prj_unload();
        fs::remove_all(dir_);
    }
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(dir_ + name).parent_path());
        std::ofstream(dir_ + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ + name, std::ios::binary);
        std::stringstream s;
        // A file that cannot be opened gives an empty string, not an error.
        s << in.rdbuf();
        return s.str();
    }
    // Runs the packer in the temporary folder; standard error goes to err_.
    int pack(std::vector<std::string> args) {
        args.insert(args.begin(), TALVO_PACKER);
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not change from here until the child
        // is started.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only the child changes folder; this lets tests pass short relative names while the test
        // process stays where it is.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed start and a death by signal both give -1, which no exit status of 0 to 255 can
        // equal.
        if (spawned != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        err_ = read("stderr.txt");
        // Removed so that the folder holds only the test's inputs and the packer's output.
        fs::remove(dir_ + "stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool load(const std::string& name) {
        std::string error;
        const bool ok = prj_load_bytes(read(name), name, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    std::string dir_;
    std::string err_;
};

TEST_F(PackerTest, PacksFilesUnderTheirKeysWithDefaultHeader) {
    put("main.lua", "function _init() end");
    // The length 6 is given because the bytes contain a zero, where a plain C string would end
    // after 4.
    put("gfx/hero.png", std::string("\x89PNG\0\x01", 6));
    put("empty", "");
    ASSERT_EQ(pack({"-o", "data.tvo", "-m", "main.lua", "main.lua", "hero=gfx/hero.png", "empty"}), 0) << err_;
    ASSERT_TRUE(load("data.tvo"));
    EXPECT_EQ(g_project.title, "Talvo");
    EXPECT_EQ(g_project.developer, "talvo");
    EXPECT_EQ(g_project.path, "main.lua");
    EXPECT_EQ(prj_read_file("main.lua"), "function _init() end");
    EXPECT_EQ(prj_read_file("hero"), std::string("\x89PNG\0\x01", 6));
    // The picture is stored under "hero" alone. Its path gives the same "" as the empty entry, so
    // a result of "" does not tell a missing key from an empty one.
    EXPECT_EQ(prj_read_file("gfx/hero.png"), "");
    EXPECT_EQ(prj_read_file("empty"), "");
}

TEST_F(PackerTest, HeaderOptionsAndEmptyMain) {
    put("a", "1");
    // An empty main path is accepted when it is given, while leaving out -m is a usage error.
    ASSERT_EQ(pack({"-t", "Game", "-d", "Studio", "-p", "pkg", "-m", "", "-o", "out.tvo", "a"}), 0) << err_;
    ASSERT_TRUE(load("out.tvo"));
    EXPECT_EQ(g_project.title, "Game");
    EXPECT_EQ(g_project.developer, "Studio");
    EXPECT_EQ(g_project.path, "");
    EXPECT_EQ(prj_read_file("a"), "1");
    // The whole file's trailer carries the package seed: "pkg" little-endian.
    put("b", "1");
    ASSERT_EQ(pack({"-p", "pkg", "-m", "", "-o", "same.tvo", "a"}), 0);
    const std::string x = read("out.tvo"), y = read("same.tvo");
    // The two packs share the package and the entry but not title or developer, so equal last four
    // bytes show that the trailer does not follow those.
    EXPECT_EQ(x.substr(x.size() - 4), y.substr(y.size() - 4));
}

TEST_F(PackerTest, UnreadableInputWritesNothing) {
    put("a", "1");
    // Status 1 means an input failed, 2 a wrong command line. The readable "a" comes first, yet no
    // output may be left behind.
    EXPECT_EQ(pack({"-o", "data.tvo", "-m", "main.lua", "a", "k=missing.lua"}), 1);
    EXPECT_NE(err_.find("cannot read 'missing.lua': No such file or directory"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ + "data.tvo"));
    // On Linux a folder can be opened for reading and fails only at the read, so this takes
    // another path than the missing file.
    fs::create_directory(dir_ + "folder");
    EXPECT_EQ(pack({"-o", "data.tvo", "-m", "m", "folder"}), 1);
    EXPECT_NE(err_.find("cannot read 'folder': Is a directory"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ + "data.tvo"));
}

TEST_F(PackerTest, UsageErrors) {
    EXPECT_EQ(pack({"-m", "main.lua"}), 2);
    EXPECT_NE(err_.find("usage: talvo-pack"), std::string::npos);
    EXPECT_EQ(pack({"-o", "x.tvo"}), 2);
    EXPECT_EQ(pack({"-o", "x.tvo", "-m"}), 2);
    EXPECT_FALSE(fs::exists(dir_ + "x.tvo"));
}

}  // namespace
