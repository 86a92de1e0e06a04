#pragma once
// zlib one-shot compression and the bounded inflate every reader of an
// untrusted length uses. Thread-safe; nothing here logs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Compresses the data at the level into out, after `prefix` bytes that are
// left for the caller (zeroed). Returns zlib's status (Z_OK = 0).
int zlib_compress(std::string_view data, int level, size_t prefix, std::string* out);

// Inflates one zlib stream into at most `declared` bytes, as zlib's one-shot
// uncompress does into a buffer of that size: Z_OK with the bytes produced
// (possibly fewer), Z_BUF_ERROR (-5) when the stream needs more room,
// Z_DATA_ERROR (-3) for a damaged or cut-short stream. The declared length is
// not trusted: nothing larger than what the input can inflate to is allocated.
int zlib_inflate_bounded(std::string_view stream, uint64_t declared, std::string* out);

// Big-endian 32-bit fields of the packed and compressed formats.
inline uint32_t read_u32_be(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}
inline void write_u32_be(void* at, uint32_t value) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(value >> 24);
    b[1] = static_cast<uint8_t>(value >> 16);
    b[2] = static_cast<uint8_t>(value >> 8);
    b[3] = static_cast<uint8_t>(value);
}
