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

bool chk_create(uint32_t size, const std::string& name);
void chk_select(const std::string& name);
void chk_delete(const std::string& name);
void chk_delete_all();
Chunk* chk_find(const std::string& name);
