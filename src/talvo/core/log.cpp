/*
 * Writes log lines to standard output, the main log file and an optional duplicate, and turns an
 * error into a full report. Lines pass through write_line, which skips a sink that is not open, so
 * logging before log_open or after log_close still reaches standard output. log_error also aborts
 * the script, prints to the console and shows a dialog, while log_abort writes its line and exits.
 * log_duplicate first copies the main file and then joins the sinks, so later lines reach both
 * files.
 */
#include "talvo/core/log.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "talvo/core/app.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/core/unique_file.h"
#include "talvo/display/display.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/platform/seams.h"
#include "talvo/tools/console.h"

namespace {

struct LogSinks {
    UniqueFile file;
    UniqueFile duplicate;
    std::string path;
    std::string duplicate_path;
} sinks;

// Lines are written in pieces, never put together in memory: the log must
// write even when nothing more can be allocated.
void write_to(std::FILE* stream, std::string_view prefix, std::string_view text) {
    // A stream that has failed once is skipped from then on.
    if (!stream || std::ferror(stream)) return;
    if (!prefix.empty()) std::fwrite(prefix.data(), 1, prefix.size(), stream);
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    // Flushing each line keeps it on record if the program dies, and lets log_duplicate read the
    // complete log back through a second stream.
    std::fflush(stream);
}

void write_line(std::string_view prefix, std::string_view text, bool to_stdout) {
    if (to_stdout) write_to(stdout, prefix, text);
    write_to(sinks.file.get(), prefix, text);
    write_to(sinks.duplicate.get(), prefix, text);
}

}  // namespace

void log_write_line(std::string_view line, bool to_stdout) { write_line({}, line, to_stdout); }

void log_info(std::string_view text) { write_line("  . ", text, true); }
void log_warn(std::string_view text) { write_line(" !! ", text, true); }

void log_open(const std::string& path) {
    // Otherwise log_current_path would go on naming the earlier duplicate instead of the new log.
    sinks.duplicate_path.clear();
    sinks.path = path;
    sinks.file.reset(std::fopen(path.c_str(), "w"));
    // Saved at once, because the logging below does its own output and may change errno.
    const int open_errno = errno;
    if (!sinks.file) log_info("Failed to create log file on start.");
    log_info("Starting log.");
    if (!sinks.file) {
        log_error("Could not create file '" + path + "': " + std::strerror(open_errno) + ".");
        return;
    }
    log_info("Writing to " + path);
}

void log_close() {
    // Written while both files are still open, so that each ends with this line.
    log_info("Ending Log.");
    sinks.file.reset();
    sinks.duplicate.reset();
}

void log_error(std::string_view text) {
    scr_abort(text);
    write_line("ERR ", text, true);
    con_print(text);
    // Without memory for the window the report ends with its line.
    try {
        std::string title;
        prj_get_info(&title, nullptr);
        log_show_error_box(title, std::string(text));
    } catch (const std::bad_alloc&) {
    }
}

void log_abort(std::string_view text) {
    write_line("ABORT ", text, true);
    app_exit_failure();
}

const std::string& log_current_path() {
    return sinks.duplicate_path.empty() ? sinks.path : sinks.duplicate_path;
}

void log_duplicate(const std::string& base) {
    // Without memory for its path there is no duplicate, as when it cannot be created.
    std::string path;
    try {
        path = path_resolve(path_find_free_name(base + "_", ".txt", 3), true);
        log_info("Duplicating log to " + path);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Assigned only after everything that may run out of memory, so a failure above leaves the
    // previous duplicate in use.
    sinks.duplicate_path = std::move(path);
    if (sinks.duplicate) {
        // The old duplicate is still a sink here, so it receives this as its last line.
        log_info("Closing previous dupe.");
        sinks.duplicate.reset();
    }
    // The duplicate starts with the whole log so far, read back from the file.
    UniqueFile copy(std::fopen(sinks.duplicate_path.c_str(), "w"));
    if (!copy) return;
    if (UniqueFile source{std::fopen(sinks.path.c_str(), "r")}; source) {
        char buffer[1 << 14];
        size_t n;
        // The last read is usually short, so only the n bytes read are written.
        while ((n = std::fread(buffer, 1, sizeof buffer, source.get())) > 0)
            std::fwrite(buffer, 1, n, copy.get());
    }
    // Puts the copied part on disk before any new line follows it.
    std::fflush(copy.get());
    sinks.duplicate = std::move(copy);
}

void log_show_error_box(const std::string& title, const std::string& text) {
    if (!seam_error_box_allowed()) return;
    // These are the button ids that SDL hands back in answer.
    enum { kTerminate = 0, kCopyAndOpen = 1, kOpenFolder = 2 };
    const std::string& path = log_current_path();
    const std::string box_title = title + " has encountered an error";
    const std::string message = "Please send this to the developers to help them resolve this issue:\nERR " +
                                text + "\nFull log is available at: " + path;
    const SDL_MessageBoxButtonData buttons[] = {
        {0, kTerminate, "Terminate"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kCopyAndOpen, "Copy & Open"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kOpenFolder, "Open folder"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = g_state && g_state->window ? win_get_sdl_window(g_state->window) : nullptr;
    // SDL gets bare pointers, so box_title and message must stay alive until the box has closed.
    box.title = box_title.c_str();
    box.message = message.c_str();
    box.numbuttons = SDL_arraysize(buttons);
    box.buttons = buttons;
    // Stays -1 or is set to it when the box is closed without a button; like kTerminate, that
    // matches no branch below and the function just returns.
    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        // A warning, not log_error, which would come back here and try to show another box.
        log_warn(std::string("Something went wrong with showing the Error Message Window: ") + SDL_GetError());
        return;
    }
    if (answer == kCopyAndOpen) {
        app_set_clipboard(title + " error\nERR " + text);
        path_reveal(path);
    } else if (answer == kOpenFolder) {
        path_reveal(path);
    }
}

// Gives upper-case hex without leading zeros, except one that completes a byte: 0xABC needs 3
// digits, and whole_bytes makes it "0ABC". Zero still gives "0", since the count starts at 1. The
// limit of 16 digits keeps the shift at 60 or less, as shifting a 64-bit value by 64 is undefined.
std::string log_format_hex(uint64_t value, bool whole_bytes, bool prefix) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
    if (whole_bytes) digits += digits & 1;
    std::string out = prefix ? "0x" : "";
    for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 15];
    return out;
}
