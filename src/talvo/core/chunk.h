#pragma once
// Named memory chunks: contiguous, resizable blocks of bytes. Resources with
// bytes (surfaces, fonts, banks) request named ranges of the current chunk and
// reach them through a handle that follows the block when it moves.
//
// Invariants every caller may rely on: a chunk's bytes are zero when created or
// grown; no chunk is larger than kChunkMaxSize; every request lies wholly
// inside its chunk (a resize never cuts one off); no operation here reads or
// writes a byte outside a chunk's block, whatever its arguments.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The address of a request's first byte, rewritten whenever the block moves.
using ChunkHandle = uint8_t**;

// Who must be told before the bytes of a request go away with its chunk.
//
// A module whose resources keep bytes in a chunk (surfaces, fonts, banks, a
// window's screen) registers an owner right after each successful request:
//
//     ChunkHandle h = chk_request_first_fit(n, name + "_srf", &address, true);
//     if (h) chk_set_owner(h, {"surface", name,
//                              [s] { return s->is_protected != 0; },
//                              [s] { srf_delete(s->name); }});
//
// Deleting a chunk first asks the owner of every request in it whether it
// refuses: one refusal cancels the whole deletion with the error
// "Cannot delete chunk '<chunk>': it holds <what> '<resource>'.". Otherwise each
// owner's release runs, in the chunk's request order, while the chunk is still
// registered and selectable: it deletes the resource through the resource's own
// delete operation, which releases its request the usual way (chk_release after
// selecting the chunk, or chk_release_handle) and repoints the States. Only then
// are the chunk's bytes freed. At shut-down nothing may refuse: every release runs.
// The owner goes with its request, so a resource freed the ordinary way leaves
// nothing behind here.
struct ChunkOwner {
    std::string what;              // the kind, for messages: "surface", "font", "bank", ...
    std::string resource;          // the resource's name, for messages
    std::function<bool()> refuses; // empty: never refuses
    std::function<void()> release; // the resource's own delete operation
};

struct ChunkRequest {
    std::string name;
    std::unique_ptr<uint8_t*> handle;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::unique_ptr<ChunkOwner> owner;  // none: nobody to tell; apart, so walks stay short
};

struct Chunk {
    std::string name;
    uint8_t* data = nullptr;  // malloc'd block of max(size, 1) bytes
    uint32_t size = 0;
    std::vector<ChunkRequest> requests;  // by offset, then by age
    // First-fit shortcut: the first `packed_count` requests leave no free byte
    // below `packed_end`, so a search for one byte or more may start there.
    size_t packed_count = 0;
    uint32_t packed_end = 0;

    Chunk() = default;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk();
};

// No chunk grows beyond this: one script call must not exhaust the machine.
inline constexpr uint32_t kChunkMaxSize = 1u << 30;

// Chunks (the current chunk is the current State's).
bool chk_create(uint32_t size, const std::string& name);
void chk_select(const std::string& name);
void chk_delete(const std::string& name);
void chk_delete_all();
bool chk_resize(uint32_t new_size);
std::string chk_info(uint32_t* size, uint32_t* used_end, uint32_t* free_bytes);
Chunk* chk_find(const std::string& name);
Chunk* chk_current();
// Byte `address` of the current chunk for a short access (it does not follow a
// later relocation); null when the address lies outside the chunk.
uint8_t* chk_get_pointer(uint32_t address);
ChunkHandle chk_get_data_handle();

// Requests in the current chunk.
ChunkHandle chk_request(uint32_t address, uint32_t size, const std::string& name, bool allow_resize);
ChunkHandle chk_request_first_fit(uint32_t size, const std::string& name, uint32_t* address, bool allow_resize);
// A request at `address` when it is 0 or more, else at the first fit, whose
// offset is written back to `address`; the chunk may grow.
ChunkHandle chk_request_at(int32_t& address, uint32_t size, const std::string& name);
void chk_release(const std::string& name);
// Releases exactly the request of that handle, in whichever chunk holds it:
// unlike a release by name it can never take another resource's request.
void chk_release_handle(ChunkHandle handle);
ChunkHandle chk_find_request(const std::string& name);
void chk_list_requests(std::vector<std::string>* names, std::vector<uint32_t>* offsets, std::vector<uint32_t>* sizes);
// Registers the owner of the request of that handle (see ChunkOwner).
void chk_set_owner(ChunkHandle handle, ChunkOwner owner);

// Byte operations on the current chunk; every bound is tested without wrap-around.
void chk_wipe(uint8_t byte);
void chk_fill(uint32_t address, uint32_t length, uint8_t byte);
void chk_copy(uint32_t destination, uint32_t source, uint32_t length);
void chk_transfer(uint32_t destination, const std::string& chunk_name, uint32_t source, uint32_t length);
void chk_replace_byte(uint32_t address, uint32_t length, uint8_t from, uint8_t to);
// Each byte takes the `to` of the first `from` entry it equals, at most once.
void chk_substitute(uint32_t address, uint32_t length, const uint8_t* from, const uint8_t* to, uint32_t count);
uint8_t chk_peek8(uint32_t address);
uint16_t chk_peek16(uint32_t address);
uint32_t chk_peek32(uint32_t address);
void chk_poke8(uint32_t address, uint8_t value);
void chk_poke16(uint32_t address, uint16_t value);
void chk_poke32(uint32_t address, uint32_t value);
void chk_write_hex(uint32_t address, const std::string& text, bool one_digit_per_byte);
std::string chk_read_hex(uint32_t address, uint32_t length, bool one_digit_per_byte);

// Back to program-load state (tests only): every chunk freed, no owner told.
void chk_clear_all();
