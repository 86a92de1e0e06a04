// Surface data strings ("[h]<width>:<hex digits>"), made into a surface and
// exported back.
#include "support.h"
#include "talvo/gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzChunk chunk;
    const std::string name = srf_new_from_data(std::string(fuzz_text(data, size)), "fuzz", -1);
    if (name.empty()) return 0;
    srf_set_target(name);
    srf_export_target();
    srf_set_target("canvas");
    return 0;
}
