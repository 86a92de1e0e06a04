#pragma once
// Graphics started once for every graphics benchmark of the binary: State
// slot 0, the engine chunk and gfx_init.
#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/surface.h"

// A registered surface of that size, made on first use and made the target.
inline Surface* bench_target(const char* name, uint32_t width, uint32_t height) {
    static const bool started = [] {
        state_create();
        chk_create(1, "_talvo_");
        gfx_init();
        return true;
    }();
    (void)started;
    if (!srf_find(name)) {
        int32_t address = -1;
        srf_create(width, height, name, address);
    }
    srf_set_target(name);
    return srf_find(name);
}
