#pragma once
// Graphics started once for all benchmarks of the binary, and named surfaces
// made on first use.
#include <string>

#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/surface.h"

inline void bench_gfx_start() {
    static const bool started = [] {
        state_create();
        chk_create(1, "_talvo_");
        gfx_init();
        return true;
    }();
    (void)started;
}

inline Surface* bench_surface(const std::string& name, uint32_t width, uint32_t height) {
    bench_gfx_start();
    if (Surface* surface = srf_find(name)) return surface;
    int32_t address = -1;
    srf_create(width, height, name, address);
    return srf_find(name);
}

// The surface as the current target (clip reset to the whole of it).
inline Surface* bench_target(const std::string& name, uint32_t width, uint32_t height) {
    Surface* surface = bench_surface(name, width, height);
    srf_set_target(name);
    return surface;
}
