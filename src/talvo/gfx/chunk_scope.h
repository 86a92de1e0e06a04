#pragma once
// Makes a named chunk current for the length of a scope, then puts back the
// chunk that was current (also when a script error unwinds through it).
#include <string>

#include "talvo/core/chunk.h"
#include "talvo/core/state.h"

class ChunkScope {
public:
    explicit ChunkScope(const std::string& name) : saved_(g_state->chunk), found_(chk_find(name)) {
        if (found_) g_state->chunk = found_;
    }
    ~ChunkScope() { g_state->chunk = saved_; }
    ChunkScope(const ChunkScope&) = delete;
    ChunkScope& operator=(const ChunkScope&) = delete;

    // False when no chunk has that name (nothing was selected).
    bool found() const { return found_ != nullptr; }

private:
    Chunk* saved_;
    Chunk* found_;
};
