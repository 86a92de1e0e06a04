// Temporary forms of the file layer, replaced by folders.cpp and async_write.cpp.
#include <unistd.h>

#include <cstdio>

#include "talvo/files/async_write.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"

std::string path_get_pref() { return {}; }
void path_reveal(const std::string&) {}
// Tries the numbers 000 to 999 in order, so "shot" and ".png" give "shot000.png" in the current
// folder, or "shot001.png" once that exists. With all thousand names taken the result is empty.
std::string path_find_free_name(const std::string& base, const std::string& suffix, int) {
    for (int n = 0; n < 1000; ++n) {
        char digits[8];
        snprintf(digits, sizeof digits, "%03d", n);
        std::string candidate = path_current_folder() + base + digits + suffix;
        if (access(candidate.c_str(), F_OK) != 0) return candidate;
    }
    return {};
}
void file_poll_writes(double) {}
void file_flush_writes() {}
