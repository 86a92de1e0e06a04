// Surface records, the registry of script surfaces, targets and queries.
#include "talvo/gfx/surface.h"

#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/resource.h"

namespace {

// Script surfaces by name, in creation order (the records are owned here).
OrderedMap<Surface*> registry;
// Null until srf_make_pixel runs and again after srf_free_pixel. It is not in the registry, so
// srf_find does not return it.
Surface* pixel = nullptr;

// The target is stored first, so draw_reset_clip already runs with the new surface in place. A
// null surface can arrive here through srf_target_screen.
void set_target(Surface* surface) {
    g_state->target = surface;
    draw_reset_clip();
}

void free_registered(Surface* surface, bool announce) {
    // A copy, because srf_free deletes the record that holds the name while the log line still
    // needs it.
    const std::string name = surface->name;
    // Erased before the record is freed, so no lookup by name can return a dangling pointer.
    registry.erase(name);
    srf_free(surface);
    if (announce) log_info("Deleted surface '" + name + "'.");
}

}  // namespace

bool srf_size_fits(uint64_t width, uint64_t height) {
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    // Both sides are bounded before multiplying, so the product stays under 2^62 and cannot wrap.
    // For example, 65536 x 32767 fits, while 65536 x 32768 is exactly 2^31 and is refused.
    return width < kLimit && height < kLimit && width * height < kLimit;
}

Surface* srf_pixel() { return pixel; }

Surface* srf_alloc(uint32_t width, uint32_t height, const std::string& name, int32_t& address) {
    if (name.empty()) {
        log_error("Cannot create a surface with an empty name.");
        return nullptr;
    }
    // A size that cannot be held is refused like a refused request.
    const uint64_t size = srf_size_fits(width, height) ? uint64_t{width} * height : UINT64_MAX;
    const ChunkHandle handle = gfx_request("surface", name, "_srf", size, address);
    if (!handle) return nullptr;
    auto* surface = new Surface;
    surface->name = name;
    surface->width = width;
    surface->height = height;
    surface->pixels = handle;
    // Kept so that srf_restore_bytes can go back to this chunk whichever one is current by then.
    surface->chunk_name = chk_current()->name;
    surface->address = address;
    surface->grid_w = g_state->cell_w;
    surface->grid_h = g_state->cell_h;
    return surface;
}

void srf_free(Surface* surface) {
    // By handle: a request of the same name (another surface's, a window's
    // screen) in the same chunk is never taken instead.
    chk_release_handle(surface->pixels);
    // The States let go of the record before the delete; otherwise they would keep a pointer to
    // freed memory.
    state_drop_target(surface);
    state_drop_spritesheet(surface);
    delete surface;
}

// The address, size and chunk name stay in the record for srf_restore_bytes. Until that succeeds,
// bytes() must not be called, since it dereferences the null handle.
void srf_release_bytes(Surface* surface) {
    chk_release_handle(surface->pixels);
    surface->pixels = nullptr;
}

bool srf_restore_bytes(Surface* surface) {
    ChunkScope scope(surface->chunk_name);
    // Computed in 64 bits so the end cannot wrap. At address 65000, a 128 x 128 surface ends at
    // 81384, which a chunk of 65536 bytes refuses.
    const uint64_t end = uint64_t(uint32_t(surface->address)) + uint64_t{surface->width} * surface->height;
    // found() is tested first, so the size is read only when the surface's chunk was found.
    if (!scope.found() || surface->address < 0 || end > chk_current()->size) return false;
    surface->pixels = chk_request(static_cast<uint32_t>(surface->address), surface->width * surface->height,
                                  surface->name + "_srf", false);
    return surface->pixels != nullptr;
}

bool srf_create(uint32_t width, uint32_t height, const std::string& name, int32_t& address) {
    Surface* surface = srf_alloc(width, height, name, address);
    // The new bytes are requested before the old namesake goes, so a refused request leaves that
    // surface untouched.
    if (!surface) return false;
    // Protection is not consulted here; srf_new_sized settles it beforehand through
    // srf_replace_by_name.
    if (Surface* old = srf_find(name)) free_registered(old, false);
    registry.set(name, surface);
    // Deleting the surface's chunk deletes the surface first; an overlay refuses.
    chk_set_owner(surface->pixels, {"surface", name, [surface] { return surface->is_protected != 0; },
                                    [surface] { srf_delete_forced(std::string(surface->name)); }});
    log_info("Created the " + std::to_string(width) + " x " + std::to_string(height) + " surface '" + name + "'.");
    return true;
}

std::string srf_make_free_name() {
    return gfx_free_name([](const std::string& name) { return registry.contains(name); });
}

// True means the name is free to use, whether it was unused or its surface has just been deleted.
bool srf_replace_by_name(const std::string& name) {
    Surface* old = srf_find(name);
    if (!old) return true;
    log_warn("Surface '" + name + "' already exists, deleting it.");
    if (old->is_protected) {
        log_warn("Cannot delete protected surface '" + name + "'.");
        return false;
    }
    free_registered(old, false);
    return true;
}

std::string srf_new_sized(uint32_t width, uint32_t height, const std::string& name, int32_t address) {
    // The old surface is deleted before the new request, so if that request fails neither remains.
    // The address is a by-value copy, so the caller does not receive the offset chosen.
    if (!srf_replace_by_name(name)) return {};
    return srf_create(width, height, name, address) ? name : std::string();
}

std::string srf_new_sized_auto(uint32_t width, uint32_t height, int32_t address) {
    std::string name = srf_make_free_name();
    return srf_create(width, height, name, address) ? name : std::string();
}

void srf_delete(const std::string& name) {
    Surface* surface = srf_find(name);
    if (!surface) {
        log_warn("Could not delete inexistant surface '" + name + "'.");
        return;
    }
    if (surface->is_protected) {
        log_warn("Cannot delete protected surface '" + name + "'.");
        return;
    }
    free_registered(surface, true);
}

void srf_delete_forced(const std::string& name) {
    if (Surface* surface = srf_find(name)) free_registered(surface, true);
}

Surface* srf_find(const std::string& name) {
    // The map yields a pointer to its stored pointer, or null for an unknown name.
    Surface* const* found = registry.find(name);
    return found ? *found : nullptr;
}

// The list is a copy, so deleting surfaces while walking it does not disturb the walk, but entries
// already deleted dangle.
std::vector<Surface*> srf_list() {
    std::vector<Surface*> surfaces;
    surfaces.reserve(registry.size());
    for (const auto& entry : registry) surfaces.push_back(entry.second);
    return surfaces;
}

// Only the entries are dropped; records and their chunk bytes must be freed beforehand.
void srf_registry_clear() { registry.clear(); }

bool srf_make_pixel() {
    Chunk* chunk = chk_current();
    if (!chunk) return false;
    pixel = new Surface;
    pixel->name = "pixel";
    pixel->width = pixel->height = 1;
    // Borrows the chunk's data handle at address 0 instead of requesting a range, which is why
    // srf_free_pixel releases no handle.
    pixel->pixels = chk_get_data_handle();
    pixel->chunk_name = chunk->name;
    pixel->address = 0;
    return true;
}

void srf_free_pixel() {
    Surface* old = pixel;
    // Cleared first, so srf_pixel() no longer offers the record while the States drop it.
    pixel = nullptr;
    if (!old) return;
    // No State may keep the record: without "pixel" there is nothing to fall back to.
    state_drop_target(old);
    state_drop_spritesheet(old);
    delete old;
}

void srf_set_target(const std::string& name) {
    Surface* surface = srf_find(name);
    if (!surface) {
        log_error("Cannot target inexistant surface '" + name + "'.");
        return;
    }
    // Set once and not cleared on a later switch of target, because the mark records that the
    // surface was ever chosen.
    surface->targeted = 1;
    set_target(surface);
}

void srf_target_screen() {
    State& s = *g_state;
    set_target(s.window ? win_get_screen(s.window) : pixel);
}

std::string srf_get_target_name() { return g_state->target ? g_state->target->name : std::string(); }

bool srf_is_target_screen() {
    // Without a window the answer is false, even when the target is the pixel surface that
    // srf_target_screen chose.
    const State& s = *g_state;
    return s.window && s.target == win_get_screen(s.window);
}

namespace {

// Each output is optional and skipped when null. The 32-bit size product cannot overflow, as
// srf_alloc admits only surfaces below 2^31 bytes.
void get_mem(const Surface* surface, int32_t* address, uint32_t* size, std::string* chunk_name) {
    if (address) *address = surface->address;
    if (size) *size = surface->width * surface->height;
    if (chunk_name) *chunk_name = surface->chunk_name;
}

void get_size(const Surface* surface, uint32_t* width, uint32_t* height) {
    if (width) *width = surface->width;
    if (height) *height = surface->height;
}

}  // namespace

void srf_get_target_mem(int32_t* address, uint32_t* size, std::string* chunk_name) {
    // Without a target the outputs keep their previous values, so callers should initialise them.
    // The queries by name do the same for an unknown name.
    if (g_state->target) get_mem(g_state->target, address, size, chunk_name);
}

void srf_get_target_size(uint32_t* width, uint32_t* height) {
    if (g_state->target) get_size(g_state->target, width, height);
}

void srf_get_mem(const std::string& name, int32_t* address, uint32_t* size, std::string* chunk_name) {
    if (const Surface* surface = srf_find(name)) get_mem(surface, address, size, chunk_name);
}

void srf_get_size(const std::string& name, uint32_t* width, uint32_t* height) {
    if (const Surface* surface = srf_find(name)) get_size(surface, width, height);
}
