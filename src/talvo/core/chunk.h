#pragma once
// Named memory chunks: contiguous, resizable blocks of bytes. Resources with
// bytes (surfaces, fonts, banks) request named ranges of the current chunk and
// reach them through a handle that follows the block when it moves.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The address of a request's first byte, rewritten whenever the block moves.
using ChunkHandle = uint8_t**;

struct ChunkRequest {
    std::string name;
    std::unique_ptr<uint8_t*> handle;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct Chunk {
    std::string name;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<ChunkRequest> requests;  // by offset, then by age
};

// Chunks (the current chunk is the current State's).
bool chk_create(uint32_t size, const std::string& name);
void chk_select(const std::string& name);
void chk_delete(const std::string& name);
void chk_delete_all();
bool chk_resize(uint32_t new_size);
std::string chk_info(uint32_t* size, uint32_t* used_end, uint32_t* free_bytes);
Chunk* chk_find(const std::string& name);
Chunk* chk_current();
uint8_t* chk_get_pointer(uint32_t address);
ChunkHandle chk_get_data_handle();

// Requests in the current chunk.
ChunkHandle chk_request(uint32_t address, uint32_t size, const std::string& name, bool allow_resize);
ChunkHandle chk_request_first_fit(uint32_t size, const std::string& name, uint32_t* address, bool allow_resize);
void chk_release(const std::string& name);
ChunkHandle chk_find_request(const std::string& name);

// Byte operations on the current chunk; every bound is tested without wrap-around.
void chk_wipe(uint8_t byte);
void chk_fill(uint32_t address, uint32_t length, uint8_t byte);
void chk_copy(uint32_t destination, uint32_t source, uint32_t length);
void chk_transfer(uint32_t destination, const std::string& chunk_name, uint32_t source, uint32_t length);
void chk_replace_byte(uint32_t address, uint32_t length, uint8_t from, uint8_t to);
void chk_substitute(uint32_t address, uint32_t length, const uint8_t* from, const uint8_t* to, uint32_t count);
uint8_t chk_peek8(uint32_t address);
uint16_t chk_peek16(uint32_t address);
uint32_t chk_peek32(uint32_t address);
void chk_poke8(uint32_t address, uint8_t value);
void chk_poke16(uint32_t address, uint16_t value);
void chk_poke32(uint32_t address, uint32_t value);
void chk_write_hex(uint32_t address, const std::string& text, bool one_digit_per_byte);
std::string chk_read_hex(uint32_t address, uint32_t length, bool one_digit_per_byte);
