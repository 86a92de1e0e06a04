// Temporary forms of the file layer, replaced by path.cpp, project.cpp,
// folders.cpp and async_write.cpp.
#include <unistd.h>

#include "talvo/files/async_write.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"

Project g_project;
namespace {
std::string folder;
}

std::string path_init(const std::string& executable_path) {
    folder = executable_path.substr(0, executable_path.rfind('/') + 1);
    if (chdir(folder.c_str()) != 0) {
    }
    return folder;
}
std::string path_resolve(const std::string& path, bool) { return path; }
std::string path_resolve_ext(const std::string& path, std::string ext, bool) {
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return path;
    return path + ext;
}
std::string path_to_system(std::string_view path) { return std::string(path); }
std::string prj_load(const std::string&) { return "main.lua"; }
std::string prj_read_file(const std::string&) { return {}; }
void prj_unload() {}
void prj_report() {}
void prj_get_info(std::string* title, std::string* developer) {
    if (title) *title = "Talvo";
    if (developer) *developer = "talvo";
}
void prj_set_path(const std::string&) {}
std::string path_get_pref() { return {}; }
void path_reveal(const std::string&) {}
std::string path_find_free_name(const std::string& base, const std::string& suffix, int) {
    for (int n = 0; n < 1000; ++n) {
        char digits[8];
        snprintf(digits, sizeof digits, "%03d", n);
        std::string candidate = base + digits + suffix;
        if (access(candidate.c_str(), F_OK) != 0) return folder + candidate;
    }
    return {};
}
void file_poll_writes(double) {}
void file_flush_writes() {}
