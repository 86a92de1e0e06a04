/*
 * Wraps zlib for data held whole in memory, in both directions. Compression sizes its output for
 * the worst case and trims it. Inflation runs a loop that hands zlib input and output in windows,
 * because zlib counts them in uInt while the lengths here may be 64-bit.
 */
#include "talvo/files/compress.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Deflate expands at most 1032-fold (a 258-byte match in two bits); the rest
// covers block headers and the stream's header and checksum.
uint64_t most_output_of(size_t input) { return static_cast<uint64_t>(input) * 1032u + 1024u; }

constexpr uInt kMaxChunk = std::numeric_limits<uInt>::max();

uInt chunk_of(uint64_t n) { return n > kMaxChunk ? kMaxChunk : static_cast<uInt>(n); }

}  // namespace

int zlib_compress(std::string_view data, int level, size_t prefix, std::string* out) {
    // With compressBound's worst-case size the output cannot run out of room; compress2 then
    // lowers size to the length really used.
    uLongf size = compressBound(data.size());
    try {
        out->assign(prefix + size, '\0');
    } catch (const std::bad_alloc&) {
        out->clear();
        return Z_MEM_ERROR;
    }
    const int status = compress2(reinterpret_cast<Bytef*>(out->data() + prefix), &size,
                                 reinterpret_cast<const Bytef*>(data.data()), data.size(), level);
    out->resize(status == Z_OK ? prefix + size : 0);
    return status;
}

int zlib_inflate_bounded(std::string_view stream, uint64_t declared, std::string* out) {
    // A 100-byte stream starts with at most 100 * 1032 + 1024 = 104224 bytes, even if 4 GB are
    // declared; a declared 50 gives 50.
    out->clear();
    // Grows toward the declared length, never past what the input can give.
    uint64_t capacity = std::min(declared, most_output_of(stream.size()));
    try {
        out->resize(capacity);
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
    z_stream z{};
    int status = inflateInit(&z);
    if (status != Z_OK) return status;
    uint64_t in_left = stream.size();
    uint64_t produced = 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    do {
        // A used-up window means either that the buffer is full, and grows while the declared
        // length allows, or only that the next uInt-sized part is due. next_out is set again
        // because resize may move the buffer.
        if (z.avail_out == 0) {
            if (produced == capacity && capacity < declared) {
                capacity = std::min(declared, std::max<uint64_t>(capacity * 2, 4096));
                try {
                    out->resize(capacity);
                } catch (const std::bad_alloc&) {
                    status = Z_MEM_ERROR;
                    break;
                }
            }
            z.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
            z.avail_out = chunk_of(capacity - produced);
        }
        if (z.avail_in == 0) {
            z.avail_in = chunk_of(in_left);
            in_left -= z.avail_in;
        }
        const uInt before = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        produced += before - z.avail_out;
    } while (status == Z_OK);
    // Reached on the failed-growth break too, so zlib's state is released on each path out of the
    // loop.
    inflateEnd(&z);
    if (status == Z_STREAM_END) {
        out->resize(produced);
        return Z_OK;
    }
    out->clear();
    if (status == Z_NEED_DICT) return Z_DATA_ERROR;
    // Stuck with room left: the input ended early.
    if (status == Z_BUF_ERROR && produced < declared) return Z_DATA_ERROR;
    return status;
}
