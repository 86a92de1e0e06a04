#include "talvo/core/chunk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/core/state.h"

namespace {

// By name, in creation order, so "the first remaining chunk" is the oldest one.
OrderedMap<std::unique_ptr<Chunk>> chunks;
bool shutting_down = false;

std::string hex(uint64_t value) { return log_format_hex(value, true, true); }

// The farthest end of the chunk's requests: no resize may cut below it.
uint64_t requests_reach(const Chunk& chunk) {
    uint64_t reach = 0;
    for (const ChunkRequest& r : chunk.requests) reach = std::max<uint64_t>(reach, uint64_t{r.offset} + r.size);
    return reach;
}

// Resizes to `new_size`, taken wide so that an overflowing request arrives
// here whole and fails like any other size the chunk cannot take.
bool resize(Chunk& chunk, uint64_t new_size) {
    // Every request lies inside the chunk, so only a shrink can cut one off.
    const uint64_t reach = new_size < chunk.size ? requests_reach(chunk) : 0;
    if (new_size != 0 && new_size < reach) {
        log_error("Cannot shrink chunk '" + chunk.name + "' to " + std::to_string(new_size) +
                  " bytes: its requests reach " + std::to_string(reach) + " bytes.");
        return false;
    }
    // The old address kept as a number: only its value is compared afterwards.
    uintptr_t old_address;
    std::memcpy(&old_address, &chunk.data, sizeof old_address);
    void* block = new_size == 0 || new_size > kChunkMaxSize ? nullptr : std::realloc(chunk.data, new_size);
    if (!block) {
        log_error("Failed to resize '" + chunk.name + "' to " + std::to_string(new_size) + " bytes.");
        return false;
    }
    chunk.data = static_cast<uint8_t*>(block);
    if (new_size > chunk.size) std::memset(chunk.data + chunk.size, 0, new_size - chunk.size);
    chunk.size = static_cast<uint32_t>(new_size);
    if (reinterpret_cast<uintptr_t>(block) != old_address) {
        for (ChunkRequest& r : chunk.requests) *r.handle = chunk.data + r.offset;
        log_info("Relocating chunk '" + chunk.name + "' for resizing.");
    }
    return true;
}

// Inserting keeps the packed prefix packed: a request placed inside it starts
// below bytes the prefix already covers, so no free byte appears.
void insert_request(Chunk& chunk, ChunkRequest request) {
    const uint32_t offset = request.offset;
    const uint64_t end = uint64_t{offset} + request.size;
    const auto after = std::upper_bound(chunk.requests.begin(), chunk.requests.end(), offset,
                                        [](uint32_t a, const ChunkRequest& r) { return a < r.offset; });
    if (static_cast<size_t>(after - chunk.requests.begin()) < chunk.packed_count) {
        ++chunk.packed_count;
        chunk.packed_end = static_cast<uint32_t>(std::max<uint64_t>(chunk.packed_end, end));
    }
    chunk.requests.insert(after, std::move(request));
}

// Releasing inside the packed prefix may open a gap there: the prefix is
// measured again by the next search.
void erase_request(Chunk& chunk, std::vector<ChunkRequest>::iterator position) {
    if (static_cast<size_t>(position - chunk.requests.begin()) < chunk.packed_count) {
        chunk.packed_count = 0;
        chunk.packed_end = 0;
    }
    chunk.requests.erase(position);
}

// The request of a handle: looked for in the current chunk first, where
// owners register right after requesting, and from the highest offset down,
// where requests placed one after another land: registering an owner costs
// no walk. The handle is only compared, never read: it may be stale.
ChunkRequest* request_of(ChunkHandle handle, Chunk** holder) {
    auto search = [handle, holder](Chunk* chunk) -> ChunkRequest* {
        for (auto r = chunk->requests.rbegin(); r != chunk->requests.rend(); ++r) {
            if (r->handle.get() != handle) continue;
            if (holder) *holder = chunk;
            return &*r;
        }
        return nullptr;
    };
    Chunk* current = chk_current();
    if (current)
        if (ChunkRequest* r = search(current)) return r;
    for (const auto& [name, chunk] : chunks)
        if (chunk.get() != current)
            if (ChunkRequest* r = search(chunk.get())) return r;
    return nullptr;
}

// Every owner's release runs once. A release may take other requests of the
// chunk with it, so the requests are searched afresh after each one.
void release_owners(Chunk& chunk) {
    while (true) {
        auto it = std::find_if(chunk.requests.begin(), chunk.requests.end(),
                               [](const ChunkRequest& r) { return r.owner != nullptr; });
        if (it == chunk.requests.end()) return;
        const std::unique_ptr<ChunkOwner> owner = std::move(it->owner);
        if (owner->release) owner->release();
    }
}

// The part of [address, address + length) inside a chunk of `size` bytes.
uint32_t clamped_length(uint32_t size, uint32_t address, uint32_t length) {
    return address >= size ? 0 : std::min(length, size - address);
}

// Byte `address` of the current chunk when `width` bytes from it lie inside.
uint8_t* bytes_at(uint32_t address, uint32_t width) {
    Chunk* chunk = chk_current();
    if (!chunk || address > chunk->size || chunk->size - address < width) return nullptr;
    return chunk->data + address;
}

template <typename T>
T load_le(uint32_t address) {
    const uint8_t* p = bytes_at(address, sizeof(T));
    if (!p) return 0;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{p[i]} << (8 * i));
    return value;
}

template <typename T>
void store_le(uint32_t address, T value) {
    uint8_t* p = bytes_at(address, sizeof(T));
    if (!p) return;
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The value of a hexadecimal digit, either case; other characters give a
// defined but meaningless value.
uint8_t digit_value(char c) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<uint8_t>(((u >> 3) & 8) | ((u & 15) + (u >> 6)));
}

}  // namespace

Chunk::~Chunk() { std::free(data); }

Chunk* chk_find(const std::string& name) {
    const std::unique_ptr<Chunk>* chunk = chunks.find(name);
    return chunk ? chunk->get() : nullptr;
}

Chunk* chk_current() { return g_state ? g_state->chunk : nullptr; }

bool chk_create(uint32_t size, const std::string& name) {
    if (chk_find(name)) {
        log_error("There already exists a memory chunk with the name '" + name + "'.");
        return false;
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->name = name;
    chunk->size = size;
    if (size <= kChunkMaxSize) chunk->data = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(size, 1), 1));
    if (!chunk->data) {
        log_error("Could not create memory chunk '" + name + "': memory allocation failed.");
        return false;
    }
    if (g_state) g_state->chunk = chunk.get();
    chunks.set(name, std::move(chunk));
    log_info("Created new memory chunk '" + name + "'.");
    return true;
}

void chk_select(const std::string& name) {
    if (name.empty()) return;
    Chunk* chunk = chk_find(name);
    if (!chunk) {
        log_warn("Attempt to use inexistant chunk '" + name + "'.");
        return;
    }
    if (g_state) g_state->chunk = chunk;
}

void chk_delete(const std::string& name_given) {
    const std::string name = name_given;  // may be the doomed chunk's own name
    if (name == "_talvo_" && !shutting_down) {
        log_error("The '_talvo_' chunk may only be freed internally, from shutting down.");
        return;
    }
    Chunk* chunk = chk_find(name);
    if (!chunk) {
        log_error("Could not delete inexistant chunk '" + name + "'.");
        return;
    }
    if (!shutting_down) {
        for (const ChunkRequest& r : chunk->requests) {
            if (r.owner && r.owner->refuses && r.owner->refuses()) {
                log_error("Cannot delete chunk '" + name + "': it holds " + r.owner->what + " '" + r.owner->resource +
                          "'.");
                return;
            }
        }
    }
    release_owners(*chunk);
    std::unique_ptr<Chunk>* entry = chunks.find(name);
    if (!entry || entry->get() != chunk) return;
    const std::unique_ptr<Chunk> doomed = std::move(*entry);
    chunks.erase(name);
    state_replace_chunk(doomed.get(), chunks.empty() ? nullptr : chunks.begin()->second.get());
    log_info("Deleted memory chunk '" + name + "'.");
}

void chk_delete_all() {
    shutting_down = true;
    while (!chunks.empty()) chk_delete(chunks.begin()->first);
}

void chk_clear_all() {
    for (const auto& [name, chunk] : chunks) state_replace_chunk(chunk.get(), nullptr);
    chunks.clear();
    shutting_down = false;
}

bool chk_resize(uint32_t new_size) {
    Chunk* chunk = chk_current();
    return chunk && resize(*chunk, new_size);
}

std::string chk_info(uint32_t* size, uint32_t* used_end, uint32_t* free_bytes) {
    const Chunk* chunk = chk_current();
    const uint32_t total = chunk ? chunk->size : 0;
    uint32_t end = 0;
    if (chunk && !chunk->requests.empty()) end = chunk->requests.back().offset + chunk->requests.back().size;
    if (size) *size = total;
    if (used_end) *used_end = end;
    if (free_bytes) *free_bytes = total - end;
    return chunk ? chunk->name : std::string();
}

uint8_t* chk_get_pointer(uint32_t address) { return bytes_at(address, 1); }

ChunkHandle chk_get_data_handle() {
    Chunk* chunk = chk_current();
    return chunk ? &chunk->data : nullptr;
}

ChunkHandle chk_request(uint32_t address, uint32_t size, const std::string& name, bool allow_resize) {
    Chunk* chunk = chk_current();
    if (!chunk) return nullptr;
    const uint64_t end = uint64_t{address} + size;
    if (end > chunk->size) {
        if (!allow_resize) {
            log_error("Chunk '" + chunk->name + "' is not big enough (" + hex(chunk->size) + " bytes) to occupy " +
                      hex(size) + " bytes at " + hex(address) + ".");
            return nullptr;
        }
        if (!resize(*chunk, end)) {
            log_error("Could not resize '" + chunk->name + "' chunk to " + hex(end) + " bytes to fit new req '" + name +
                      "'.");
            return nullptr;
        }
        log_info("Resized '" + chunk->name + "' to " + hex(end) + " bytes to fit new '" + name + "' req.");
    }
    ChunkRequest request{name, std::make_unique<uint8_t*>(chunk->data + address), address, size, nullptr};
    const ChunkHandle handle = request.handle.get();
    insert_request(*chunk, std::move(request));
    log_info("Correctly requested '" + name + "' " + hex(size) + " bytes at " + hex(address) + " in chunk '" +
             chunk->name + "'.");
    return handle;
}

ChunkHandle chk_request_first_fit(uint32_t size, const std::string& name, uint32_t* address, bool allow_resize) {
    Chunk* chunk = chk_current();
    if (!chunk) return nullptr;
    const std::vector<ChunkRequest>& requests = chunk->requests;
    // Every end lies inside the chunk, so the candidate fits in 32 bits. The
    // walk skips the packed prefix, where no range of one byte or more fits:
    // requests appended one after another cost no walk at all.
    while (chunk->packed_count < requests.size() && requests[chunk->packed_count].offset <= chunk->packed_end) {
        const ChunkRequest& r = requests[chunk->packed_count++];
        chunk->packed_end = std::max(chunk->packed_end, r.offset + r.size);
    }
    size_t i = size == 0 ? 0 : chunk->packed_count;
    uint32_t candidate = size == 0 ? 0 : chunk->packed_end;
    for (; i < requests.size(); ++i) {
        const ChunkRequest& r = requests[i];
        if (r.offset >= uint64_t{candidate} + size) break;
        candidate = std::max(candidate, r.offset + r.size);
    }
    if (address) *address = candidate;
    return chk_request(candidate, size, name, allow_resize);
}

ChunkHandle chk_request_at(int32_t& address, uint32_t size, const std::string& name) {
    if (address >= 0) return chk_request(static_cast<uint32_t>(address), size, name, true);
    uint32_t chosen = 0;
    const ChunkHandle handle = chk_request_first_fit(size, name, &chosen, true);
    address = static_cast<int32_t>(chosen);
    return handle;
}

void chk_release(const std::string& name) {
    Chunk* chunk = chk_current();
    if (!chunk) return;
    auto& requests = chunk->requests;
    const auto it = std::find_if(requests.begin(), requests.end(), [&name](const ChunkRequest& r) { return r.name == name; });
    if (it != requests.end()) erase_request(*chunk, it);
}

void chk_release_handle(ChunkHandle handle) {
    Chunk* holder = nullptr;
    const ChunkRequest* request = request_of(handle, &holder);
    if (!request) return;
    erase_request(*holder, holder->requests.begin() + (request - holder->requests.data()));
}

ChunkHandle chk_find_request(const std::string& name) {
    const Chunk* chunk = chk_current();
    if (!chunk) return nullptr;
    for (const ChunkRequest& r : chunk->requests)
        if (r.name == name) return r.handle.get();
    return nullptr;
}

void chk_list_requests(std::vector<std::string>* names, std::vector<uint32_t>* offsets, std::vector<uint32_t>* sizes) {
    const Chunk* chunk = chk_current();
    if (!chunk) return;
    for (const ChunkRequest& r : chunk->requests) {
        if (names) names->push_back(r.name);
        if (offsets) offsets->push_back(r.offset);
        if (sizes) sizes->push_back(r.size);
    }
}

void chk_set_owner(ChunkHandle handle, ChunkOwner owner) {
    if (ChunkRequest* request = request_of(handle, nullptr))
        request->owner = std::make_unique<ChunkOwner>(std::move(owner));
}

void chk_wipe(uint8_t byte) {
    if (Chunk* chunk = chk_current()) std::memset(chunk->data, byte, chunk->size);
}

void chk_fill(uint32_t address, uint32_t length, uint8_t byte) {
    const Chunk* chunk = chk_current();
    if (!chunk) return;
    const uint32_t n = clamped_length(chunk->size, address, length);
    if (n) std::memset(chunk->data + address, byte, n);
}

void chk_copy(uint32_t destination, uint32_t source, uint32_t length) {
    const Chunk* chunk = chk_current();
    if (!chunk) return;
    const uint32_t n = clamped_length(chunk->size, std::max(destination, source), length);
    if (n) std::memmove(chunk->data + destination, chunk->data + source, n);
}

void chk_transfer(uint32_t destination, const std::string& chunk_name, uint32_t source, uint32_t length) {
    const Chunk* chunk = chk_current();
    const Chunk* other = chk_find(chunk_name);
    if (!chunk || !other) return;
    if (other == chunk) return chk_copy(destination, source, length);
    const uint32_t n =
        std::min(clamped_length(chunk->size, destination, length), clamped_length(other->size, source, length));
    if (n) std::memcpy(chunk->data + destination, other->data + source, n);
}

void chk_replace_byte(uint32_t address, uint32_t length, uint8_t from, uint8_t to) {
    const Chunk* chunk = chk_current();
    if (!chunk) return;
    const uint32_t n = clamped_length(chunk->size, address, length);
    uint8_t* p = n ? chunk->data + address : nullptr;
    // Every byte is stored, so that the loop runs on whole vectors.
    for (uint32_t i = 0; i < n; ++i) p[i] = p[i] == from ? to : p[i];
}

void chk_substitute(uint32_t address, uint32_t length, const uint8_t* from, const uint8_t* to, uint32_t count) {
    const Chunk* chunk = chk_current();
    if (!chunk || !from || !to || count == 0) return;
    // One map for the whole call: the first entry for a byte wins.
    uint8_t map[256];
    bool taken[256] = {};
    for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b);
    for (uint32_t i = 0; i < count; ++i) {
        if (taken[from[i]]) continue;
        taken[from[i]] = true;
        map[from[i]] = to[i];
    }
    const uint32_t n = clamped_length(chunk->size, address, length);
    uint8_t* p = n ? chunk->data + address : nullptr;
    for (uint32_t i = 0; i < n; ++i) p[i] = map[p[i]];
}

uint8_t chk_peek8(uint32_t address) { return load_le<uint8_t>(address); }
uint16_t chk_peek16(uint32_t address) { return load_le<uint16_t>(address); }
uint32_t chk_peek32(uint32_t address) { return load_le<uint32_t>(address); }
void chk_poke8(uint32_t address, uint8_t value) { store_le(address, value); }
void chk_poke16(uint32_t address, uint16_t value) { store_le(address, value); }
void chk_poke32(uint32_t address, uint32_t value) { store_le(address, value); }

void chk_write_hex(uint32_t address, const std::string& text, bool one_digit_per_byte) {
    const Chunk* chunk = chk_current();
    if (!chunk || address >= chunk->size) return;
    const uint64_t room = chunk->size - address;
    uint8_t* p = chunk->data + address;
    if (one_digit_per_byte) {
        const size_t n = std::min<uint64_t>(text.size(), room);
        for (size_t i = 0; i < n; ++i) p[i] = digit_value(text[i]);
        return;
    }
    const size_t bytes = std::min<uint64_t>(text.size(), 2 * room) / 2;
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>((digit_value(text[2 * i]) << 4) | digit_value(text[2 * i + 1]));
}

std::string chk_read_hex(uint32_t address, uint32_t length, bool one_digit_per_byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const Chunk* chunk = chk_current();
    if (!chunk) return {};
    const uint32_t n = clamped_length(chunk->size, address, length);
    const uint8_t* p = n ? chunk->data + address : nullptr;
    // Written through a pointer: a read of a whole chunk can be a gigabyte.
    std::string text(one_digit_per_byte ? n : 2 * size_t{n}, '\0');
    char* out = text.data();
    if (one_digit_per_byte) {
        for (uint32_t i = 0; i < n; ++i) out[i] = kDigits[p[i] & 15];
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * size_t{i}] = kDigits[p[i] >> 4];
            out[2 * size_t{i} + 1] = kDigits[p[i] & 15];
        }
    }
    return text;
}
