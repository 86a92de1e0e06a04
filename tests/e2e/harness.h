#pragma once
// End-to-end harness: runs the real executable in a temporary folder of its
// own, beside a packed project made by the packer, with SDL's dummy drivers,
// no display, HOME, XDG and temporary folders inside that folder, and a time
// limit; the games it starts end with the test.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GameRun {
    int exit_code = -1;   // -1 when the process did not exit normally
    int signal = 0;       // the signal that ended it, if any
    bool timed_out = false;
    std::string out;      // standard output
    std::string err;      // standard error
    std::string log;      // log.txt as the game left it
};

// Exit codes the sanitizer build is run with (scripts/test.sh), apart from the
// engine's own 0 and 1.
inline constexpr int kAsanExitCode = 86;
inline constexpr int kUbsanExitCode = 87;
// The sanitizer report in a child's standard error and exit code, or "" when
// there is none. Every run of the harness fails its test on one.
std::string sanitizer_report(int exit_code, const std::string& err);

struct RunOptions {
    std::vector<std::string> args;                          // after argv[0]
    std::vector<std::pair<std::string, std::string>> env;   // extra environment
    double timeout_seconds = 30;
    bool test_build = true;  // the runtime with test seams; false: the shipped one
    bool real_splash = false;  // the test runtime cuts the boot splash to nothing unless set
    bool x11 = false;  // on a virtual X display of its own (xvfb-run) instead of SDL's dummy driver
    std::string x_display;  // with x11: on this X display (a server the test started) instead
    // Run as the user nobody when the tests run as root, owning the game's
    // folder: a game given hostile input cannot harm the machine's other files.
    bool unprivileged = false;
    // Ends the game with SIGKILL after this many seconds (0: never); the run
    // then reports the signal, not a timeout.
    double kill_after_seconds = 0;
    // The largest file the game may write (RLIMIT_FSIZE, 0: no limit). Its
    // standard output and error then reach the harness through pipes, which
    // the limit does not touch.
    long file_size_limit = 0;
    // The game's address space in bytes (RLIMIT_AS), 0 for no limit. The
    // sanitizers need more address space than any such limit leaves.
    uint64_t address_space = 0;
};

// True in the sanitizer build, whose games cannot run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

class Game {
public:
    // A game whose main script "main.lua" is packed with the given text.
    explicit Game(const std::string& main_script = "");
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    Game& packed(const std::string& key, const std::string& content);  // a file in data.tvo
    Game& disk(const std::string& path, const std::string& content);   // a file beside the executable
    Game& main_path(const std::string& path);                          // the packed main script path
    Game& title(const std::string& title);
    Game& developer(const std::string& developer);
    Game& package(const std::string& package);
    Game& no_data_file();                                              // do not write data.tvo
    Game& raw_data_file(const std::string& bytes);                     // data.tvo exactly these bytes

    GameRun run(const RunOptions& options = {});

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    void write_data_file();

    std::string dir_;
    bool data_file_written_ = false;  // data.tvo is as the settings say
    std::vector<std::pair<std::string, std::string>> packed_;
    std::string main_path_ = "main.lua";
    std::string title_, developer_, package_;
    bool pack_ = true;
    bool raw_ = false;
    std::string raw_bytes_;
};

// Runs the packer with the given arguments in a folder; returns its exit code
// and fills `output` with its standard error.
int run_packer(const std::string& dir, const std::vector<std::string>& args, std::string* output = nullptr);

// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);
// The index of the first line equal to `line` at or after `from`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& line, int from = 0);
// True when every expected line appears, in this order (others may stand between).
bool has_lines_in_order(const std::string& text, const std::vector<std::string>& expected);
// How many lines equal `line`.
int count_lines(const std::string& text, const std::string& line);
