// Temporary form of the change watch until the file layer's own lands.
#include <sys/stat.h>

#include <map>
#include <utility>

#include "talvo/files/change_watch.h"
#include "talvo/files/path.h"

namespace {
std::map<std::pair<std::string, std::string>, std::pair<long long, long long>> remembered;
}

bool file_changed(const std::string& path, const std::string& tag) {
    struct stat info {};
    std::pair<long long, long long> time{0, 0};
    if (stat(path_to_system(path_resolve(path, true)).c_str(), &info) == 0)
        time = {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    // try_emplace leaves an already remembered time alone, so `at` still holds the old one to
    // compare with. The tag is part of the key, so two tags watching one path each get their own
    // true for a change.
    const auto [at, added] = remembered.try_emplace({tag, path}, time);
    if (added) return true;
    if (at->second == time) return false;
    at->second = time;
    return true;
}
