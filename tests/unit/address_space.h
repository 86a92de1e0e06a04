#pragma once
// For tests that run code in a forked child under an address-space limit.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Limits this process's address space to what it uses now and `spare` bytes
// more. False when the limit could not be set.
inline bool limit_address_space(rlim_t spare) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + spare;
    const rlimit limit{room, room};
    return pages != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}
