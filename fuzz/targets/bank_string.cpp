// Bank data strings ("<width>:<height>:<depth>:<hex digits>"), made into a
// bank whose cells are read and which is exported back.
#include "support.h"
#include "talvo/gfx/bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzChunk chunk;
    if (!bnk_load("fuzz", std::string(fuzz_text(data, size)), -1)) return 0;
    uint32_t width = 0, height = 0, depth = 0;
    bnk_get_size(&width, &height, &depth);
    bnk_get_current_cell(0, 0, 4);
    bnk_get_current_cell(width - 1, height - 1, 0);
    bnk_set_current_cell(width - 1, height - 1, 0xFFFFFFFF, 4);
    // Exporting a large bank takes long and walks the same code as a small one.
    if (uint64_t{width} * height * depth <= 1 << 20) bnk_export_current();
    return 0;
}
