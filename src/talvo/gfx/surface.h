#pragma once
// Surfaces: named images of one palette index per byte, their bytes in a named
// range ("<name>_srf") of a memory chunk; the registry of script surfaces; the
// 1 x 1 "pixel" surface every State without a window draws into.
#include <cstdint>
#include <string>
#include <vector>

#include "talvo/core/chunk.h"

struct Surface {
    std::string name;
    uint32_t width = 0, height = 0;
    ChunkHandle pixels = nullptr;  // follows the chunk when it moves: go through it at every use
    std::string chunk_name;        // the chunk the bytes live in for the surface's whole life
    int32_t address = 0;
    uint8_t targeted = 0;  // ever chosen as target by name: the graphics reset deletes it
    uint32_t grid_w = 8, grid_h = 8;
    uint8_t is_protected = 0;  // a window's overlay: not deleted while that window exists

    uint8_t* bytes() const { return *pixels; }
};

// Surfaces hold fewer than 2^31 bytes; sizes are computed in 64 bits.
bool srf_size_fits(uint64_t width, uint64_t height);

// The 1 x 1 surface every State without a window draws into (null outside
// graphics start-up ... shut-down).
Surface* srf_pixel();

// Records and their bytes in the current chunk; not registered. An address
// below 0 asks for the first fit and receives the offset chosen.
Surface* srf_alloc(uint32_t width, uint32_t height, const std::string& name, int32_t& address);
void srf_free(Surface* surface);
// Gives a surface's bytes back to its chunk: the record keeps none until
// srf_restore_bytes requests them again at the same place, with whatever the
// chunk holds there. False when that place no longer lies inside the chunk.
void srf_release_bytes(Surface* surface);
bool srf_restore_bytes(Surface* surface);

// The registry of script surfaces, in creation order.
bool srf_create(uint32_t width, uint32_t height, const std::string& name, int32_t& address);
std::string srf_make_free_name();
std::string srf_new_sized(uint32_t width, uint32_t height, const std::string& name, int32_t address);
std::string srf_new_sized_auto(uint32_t width, uint32_t height, int32_t address);
void srf_delete(const std::string& name);
Surface* srf_find(const std::string& name);
// Registered surfaces in registry order.
std::vector<Surface*> srf_list();

// Targets and queries on the current State.
void srf_set_target(const std::string& name);
void srf_target_screen();
std::string srf_get_target_name();
bool srf_is_target_screen();
void srf_get_target_mem(int32_t* address, uint32_t* size, std::string* chunk_name);
void srf_get_target_size(uint32_t* width, uint32_t* height);
void srf_get_mem(const std::string& name, int32_t* address, uint32_t* size, std::string* chunk_name);
void srf_get_size(const std::string& name, uint32_t* width, uint32_t* height);

// Data strings, PNG images and screenshots.
std::string srf_export_target();
bool srf_load_string(const std::string& text, const std::string& name, int32_t& address);
bool srf_load_png(const std::string& path, const std::string& name, int32_t& address);
std::string srf_new_from_data(const std::string& text, const std::string& name, int32_t address);
std::string srf_new_from_data_auto(const std::string& text, int32_t address);
void srf_shot(const std::string& path, int32_t width, int32_t height, bool with_shader);
void srf_shot_window(const std::string& path);
void srf_shot_scaled(const std::string& path, double scale, bool with_shader);

// Where a w x h target lands in a W x H screenshot for a screen mode (1 stretch,
// 2 intscale, 3 scale, 4 fixed and 5 resize with their scales): drawn size and
// top-left corner, which may be negative. w and h are at least 1.
struct ShotLayout {
    int64_t dw = 0, dh = 0, ox = 0, oy = 0;
};
ShotLayout srf_shot_layout(int32_t screen_mode, double scale_x, double scale_y, int64_t W, int64_t H, int64_t w,
                           int64_t h);

// Internal to graphics: registry upkeep for start-up, reset and shut-down.
void srf_registry_clear();
bool srf_make_pixel();
void srf_free_pixel();
// Replace-by-name: false when a protected surface of that name stays.
bool srf_replace_by_name(const std::string& name);
// Deletes a registered surface even when protected (graphics shut-down).
void srf_delete_forced(const std::string& name);
