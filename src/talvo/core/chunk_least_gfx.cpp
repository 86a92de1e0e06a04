// Temporary least forms of the chunk requests and hex transfer that graphics
// needs, until the chunk module is complete; then this file goes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "talvo/core/chunk.h"
#include "talvo/core/log.h"
#include "talvo/core/state.h"

namespace {

// Digits have bit 6 clear, so '7' (0x37) gives 0 | (7 + 0) = 7. Letters of either case have it
// set, which brings in 8 and 1: 'F' (0x46) and 'f' (0x66) both give 8 | (6 + 1) = 15.
uint8_t hex_value(unsigned char c) { return static_cast<uint8_t>(((c >> 3) & 8) | ((c & 15) + (c >> 6))); }

}  // namespace

Chunk* chk_current() { return g_state ? g_state->chunk : nullptr; }

ChunkHandle chk_get_data_handle() {
    Chunk* c = chk_current();
    return c ? &c->data : nullptr;
}

uint8_t* chk_get_pointer(uint32_t address) {
    Chunk* c = chk_current();
    return c ? c->data + address : nullptr;
}

bool chk_resize(uint32_t new_size) {
    Chunk* c = chk_current();
    if (!c) return false;
    // Size 0 counts as a failure without reaching realloc, which could free the block. A failed
    // realloc leaves the old block intact, so c->data keeps its value until success is known.
    void* grown = new_size ? std::realloc(c->data, new_size) : nullptr;
    if (!grown) {
        log_error("Failed to resize '" + c->name + "' to " + std::to_string(new_size) + " bytes.");
        return false;
    }
    auto* data = static_cast<uint8_t*>(grown);
    // Must run while c->size still holds the old size: growing from 16 to 24 clears bytes 16 to
    // 23.
    if (new_size > c->size) std::memset(data + c->size, 0, new_size - c->size);
    c->data = data;
    // The block may have moved, so each handle's cell is rewritten from its request's offset.
    for (ChunkRequest& r : c->requests) *r.handle = data + r.offset;
    c->size = new_size;
    return true;
}

ChunkHandle chk_request(uint32_t address, uint32_t size, const std::string& name, bool allow_resize) {
    Chunk* c = chk_current();
    if (!c) return nullptr;
    // Summed in 64 bits: 0xFFFFFFF0 + 0x20 gives 0x100000010 and is refused, where a 32-bit sum
    // would wrap to 0x10 and seem to fit.
    const uint64_t end = uint64_t{address} + size;
    if (end > c->size) {
        if (!allow_resize || end > UINT32_MAX || !chk_resize(static_cast<uint32_t>(end))) return nullptr;
    }
    ChunkRequest request;
    request.name = name;
    request.handle = std::make_unique<uint8_t*>(c->data + address);
    request.offset = address;
    request.size = size;
    // Points at the separate heap cell, not into the request, so it stays valid when the vector
    // moves its elements.
    ChunkHandle handle = request.handle.get();
    auto at = std::upper_bound(c->requests.begin(), c->requests.end(), address,
                               [](uint32_t a, const ChunkRequest& r) { return a < r.offset; });
    c->requests.insert(at, std::move(request));
    return handle;
}

ChunkHandle chk_request_first_fit(uint32_t size, const std::string& name, uint32_t* address, bool allow_resize) {
    Chunk* c = chk_current();
    if (!c) return nullptr;
    uint64_t candidate = 0;
    for (const ChunkRequest& r : c->requests) {
        // With bytes 0-15 and 24-31 taken, size 8 stops here at candidate 16, since 24 >= 16 + 8;
        // size 12 does not fit that gap and ends at 32.
        if (r.offset >= candidate + size) break;
        candidate = std::max(candidate, uint64_t{r.offset} + r.size);
    }
    if (candidate > UINT32_MAX) return nullptr;
    if (address) *address = static_cast<uint32_t>(candidate);
    return chk_request(static_cast<uint32_t>(candidate), size, name, allow_resize);
}

void chk_release(const std::string& name) {
    Chunk* c = chk_current();
    if (!c) return;
    auto it = std::find_if(c->requests.begin(), c->requests.end(), [&](const ChunkRequest& r) { return r.name == name; });
    // Destroys the handle's cell too, so a ChunkHandle kept by the caller dangles from here on.
    if (it != c->requests.end()) c->requests.erase(it);
}

void chk_write_hex(uint32_t address, const std::string& text, bool one_digit_per_byte) {
    Chunk* c = chk_current();
    if (!c || address >= c->size) return;
    const uint64_t room = c->size - address;
    uint8_t* out = c->data + address;
    if (one_digit_per_byte) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(text.size(), room));
        for (size_t i = 0; i < n; ++i) out[i] = hex_value(static_cast<unsigned char>(text[i]));
    } else {
        // Whole pairs only, cut to the room left: "ABC" writes just 0xAB, and seven digits with
        // two bytes of room write two bytes.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(text.size(), 2 * room)) / 2;
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>((hex_value(static_cast<unsigned char>(text[2 * i])) << 4) |
                                          hex_value(static_cast<unsigned char>(text[2 * i + 1])));
    }
}

std::string chk_read_hex(uint32_t address, uint32_t length, bool one_digit_per_byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    Chunk* c = chk_current();
    if (!c || address >= c->size || length == 0) return {};
    const uint32_t n = std::min(length, c->size - address);
    const uint8_t* in = c->data + address;
    std::string text;
    if (one_digit_per_byte) {
        text.resize(n);
        for (uint32_t i = 0; i < n; ++i) text[i] = kDigits[in[i] & 15];
    } else {
        text.resize(size_t{n} * 2);
        for (uint32_t i = 0; i < n; ++i) {
            text[2 * i] = kDigits[in[i] >> 4];
            text[2 * i + 1] = kDigits[in[i] & 15];
        }
    }
    return text;
}
