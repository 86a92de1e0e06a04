#pragma once
// The log: every message of the engine is one line on standard output, on
// "log.txt" and on the current duplicate. An error also stops a running script
// and shows the error window; a fatal error ends the program.
#include <cstdint>
#include <string>
#include <string_view>

void log_open(const std::string& path);
void log_close();

void log_info(std::string_view text);
void log_warn(std::string_view text);
// Inside a script call this raises a Lua error and does not return.
void log_error(std::string_view text);
[[noreturn]] void log_abort(std::string_view text);

// Writes an already prefixed line to the sinks (standard output only when asked).
void log_write_line(std::string_view line, bool to_stdout);
void log_duplicate(const std::string& base);
void log_show_error_box(const std::string& title, const std::string& text);

// Upper-case hexadecimal text: whole bytes gives two digits per byte. Wider
// than 32 bits for the sums that chunk messages show without wrapping.
std::string log_format_hex(uint64_t value, bool whole_bytes, bool prefix);

// The path the error window names: the duplicate when one was made, else the log.
const std::string& log_current_path();
