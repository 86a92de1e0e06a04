// talvo-pack: writes a packed project file with the engine's own writer.
//   talvo-pack -o OUT -m MAIN [-t TITLE] [-d DEVELOPER] [-p PACKAGE] [KEY=FILE | FILE]...
// Files are stored in argument order; KEY=FILE stores FILE under KEY, a bare
// FILE under its own text. Nothing is written when an input cannot be read.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/files/file_io.h"
#include "talvo/files/project.h"

namespace {

constexpr const char* kUsage =
    "usage: talvo-pack -o OUT -m MAIN [-t TITLE] [-d DEVELOPER] [-p PACKAGE] [KEY=FILE | FILE]...\n";

// Returns 2 so that main can pass it straight on as the exit status, which keeps a bad command
// line distinct from a failed read, pack or write, where main returns 1.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "talvo-pack: %s\n%s", text.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    bool has_output = false, has_main = false;
    PackedHeader header{"Talvo", "talvo", ""};
    std::string package = "project";
    std::vector<std::string> specs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Points at the string that receives the option's value, and stays null when the argument
        // is not an option that takes one.
        std::string* target = nullptr;
        if (arg == "-o") {
            target = &output;
            has_output = true;
        } else if (arg == "-m") {
            target = &header.main_path;
            has_main = true;
        } else if (arg == "-t") {
            target = &header.title;
        } else if (arg == "-d") {
            target = &header.developer;
        } else if (arg == "-p") {
            target = &package;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An unknown option such as "-x" also ends up here and is treated as a file to pack.
        if (!target) {
            specs.emplace_back(arg);
            continue;
        }
        // The next argument is taken as the value whatever it looks like, so "-o -m" names the
        // output "-m". A repeated option overwrites the earlier value.
        if (i + 1 >= argc) return usage_error("option " + std::string(arg) + " needs a value.");
        *target = argv[++i];
    }
    // An empty value counts as missing for -o, while for -m it is enough that the option was
    // given.
    if (!has_output || output.empty()) return usage_error("no output file given (-o OUT).");
    if (!has_main) return usage_error("no main script path given (-m MAIN).");

    std::vector<PackedEntry> entries;
    for (const std::string& spec : specs) {
        // Only the first '=' splits, so "a=b=c" stores file "b=c" under key "a". A file whose own
        // name contains '=' therefore needs the KEY=FILE form.
        const size_t equals = spec.find('=');
        const std::string key = equals == std::string::npos ? spec : spec.substr(0, equals);
        const std::string file = equals == std::string::npos ? spec : spec.substr(equals + 1);
        PackedEntry entry{key, {}};
        // The result is zero on success and otherwise an error number that strerror can describe.
        if (const int error = file_read_bytes(file, &entry.data); error != 0) {
            std::fprintf(stderr, "talvo-pack: cannot read '%s': %s\n", file.c_str(), std::strerror(error));
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    // The whole package is built in memory before the output path is used, so a failure up to here
    // leaves an existing output file as it was, and the output may even be one of the inputs.
    std::string bytes, error;
    if (!prj_write(header, entries, package, &bytes, &error)) {
        std::fprintf(stderr, "talvo-pack: cannot pack: %s\n", error.c_str());
        return 1;
    }
    if (const int write_error = file_write_atomic(output, bytes); write_error != 0) {
        std::fprintf(stderr, "talvo-pack: cannot write '%s': %s\n", output.c_str(), std::strerror(write_error));
        return 1;
    }
    return 0;
}
