#pragma once
// Banks: named grids of 1-, 2- or 4-byte cells kept in a request "<name>_bnk"
// of a memory chunk. Cell (x, y) is the `depth` bytes at (y * width + x) * depth,
// little-endian. One bank is current for the whole program.
//
// Data string: "<width>:<height>:<depth>:" then every byte as two upper-case
// hexadecimal digits in memory order (a ".bnk" file holds exactly that text).
#include <cstdint>
#include <memory>
#include <string>

#include "talvo/core/chunk.h"

struct Bank {
    std::string name;
    uint32_t width = 0, height = 0, depth = 0;
    ChunkHandle cells = nullptr;  // follows the chunk when it moves
    uint32_t size = 0;            // width * height * depth
    std::string chunk_name;
    int32_t address = 0;

    Bank() = default;
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;
    // Releases the request by its handle, in whichever chunk holds it.
    ~Bank();
};

// A bank and its request in the current chunk, not registered; an address
// below 0 asks for the first fit and receives the offset chosen. A bank of the
// same name is deleted first. Banks of 2^31 bytes or more are refused.
std::unique_ptr<Bank> bnk_alloc(const std::string& name, uint32_t width, uint32_t height, uint32_t depth,
                                int32_t& address);
bool bnk_create(const std::string& name, uint32_t width, uint32_t height, uint32_t depth, int32_t address);
// From a bank data string, or a name ending in ".bnk" of a file holding one.
bool bnk_load(const std::string& name, const std::string& data, int32_t address);

void bnk_delete(const std::string& name);
void bnk_delete_current();
void bnk_delete_all();
void bnk_select(const std::string& name);
Bank* bnk_find(const std::string& name);
std::string bnk_get_current_name();
void bnk_get_size(uint32_t* width, uint32_t* height, uint32_t* depth);

// Cells: outside the bank (or without one) a write does nothing and a read
// gives 0. byte_index below the depth reaches that byte of a 2- or 4-byte
// cell alone, any other the whole cell.
void bnk_set_cell(Bank* bank, uint32_t x, uint32_t y, uint32_t value, uint32_t byte_index);
uint32_t bnk_get_cell(const Bank* bank, uint32_t x, uint32_t y, uint32_t byte_index);
void bnk_set_current_cell(uint32_t x, uint32_t y, uint32_t value, uint32_t byte_index);
uint32_t bnk_get_current_cell(uint32_t x, uint32_t y, uint32_t byte_index);
void bnk_set_named_cell(const std::string& name, uint32_t x, uint32_t y, uint32_t value, uint32_t byte_index);
uint32_t bnk_get_named_cell(const std::string& name, uint32_t x, uint32_t y, uint32_t byte_index);

std::string bnk_export(const Bank& bank);
std::string bnk_export_current();
std::string bnk_export_named(const std::string& name);
