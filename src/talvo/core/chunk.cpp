#include "talvo/core/chunk.h"

#include <cstdlib>
#include <map>

#include "talvo/core/log.h"
#include "talvo/core/state.h"

namespace {
std::map<std::string, std::unique_ptr<Chunk>> registry;
bool shutting_down = false;
}  // namespace

Chunk* chk_find(const std::string& name) {
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second.get();
}

bool chk_create(uint32_t size, const std::string& name) {
    if (chk_find(name)) {
        log_error("There already exists a memory chunk with the name '" + name + "'.");
        return false;
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->name = name;
    chunk->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    chunk->size = size;
    Chunk* c = chunk.get();
    registry.emplace(name, std::move(chunk));
    g_state->chunk = c;
    log_info("Created new memory chunk '" + name + "'.");
    return true;
}

void chk_select(const std::string& name) {
    if (Chunk* c = chk_find(name)) g_state->chunk = c;
}

void chk_delete(const std::string& name) {
    if (name == "_talvo_" && !shutting_down) {
        log_error("The '_talvo_' chunk may only be freed internally, from shutting down.");
        return;
    }
    auto it = registry.find(name);
    if (it == registry.end()) {
        log_error("Could not delete inexistant chunk '" + name + "'.");
        return;
    }
    std::unique_ptr<Chunk> chunk = std::move(it->second);
    registry.erase(it);
    std::free(chunk->data);
    state_replace_chunk(chunk.get(), registry.empty() ? nullptr : registry.begin()->second.get());
    log_info("Deleted memory chunk '" + name + "'.");
}

void chk_delete_all() {
    shutting_down = true;
    while (!registry.empty()) chk_delete(std::string(registry.begin()->first));
}
