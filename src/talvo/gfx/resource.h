#pragma once
// What surfaces, fonts and banks share: their byte request in the current
// chunk, and the names given to resources made without one.
#include <cstdint>
#include <string>

#include "talvo/core/chunk.h"
#include "talvo/core/log.h"

// The request "<name><suffix>" of `size` bytes in the current chunk, at
// `address`, or at the first fit (written back) when `address` is below 0.
// Sizes of 2^31 bytes or more are refused. A refusal is the error
// "Could not create <kind> '<name>': memory req failed." and gives null.
inline ChunkHandle gfx_request(const char* kind, const std::string& name, const char* suffix, uint64_t size,
                               int32_t& address) {
    const ChunkHandle handle =
        size < (uint64_t{1} << 31) ? chk_request_at(address, static_cast<uint32_t>(size), name + suffix) : nullptr;
    if (!handle) log_error(std::string("Could not create ") + kind + " '" + name + "': memory req failed.");
    return handle;
}

// The first of the decimal names "1", "2", "3", ... that is not `taken`.
template <typename Taken>
std::string gfx_free_name(Taken taken) {
    for (uint64_t n = 1;; ++n) {
        std::string name = std::to_string(n);
        if (!taken(name)) return name;
    }
}
