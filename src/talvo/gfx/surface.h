#pragma once
// Surfaces: named images of one palette index per byte, their bytes in a named
// range ("<name>_srf") of a memory chunk.
#include <cstdint>
#include <string>

#include "talvo/core/chunk.h"

struct Surface {
    std::string name;
    uint32_t width = 0, height = 0;
    ChunkHandle pixels = nullptr;
    std::string chunk_name;
    int32_t address = 0;
    uint8_t targeted = 0;
    uint32_t grid_w = 8, grid_h = 8;
    uint8_t is_protected = 0;

    uint8_t* bytes() const { return *pixels; }
};

// The 1 x 1 surface every State without a window draws into.
Surface* srf_pixel();
