// ".bnk" chains: the input is split at zero bytes into the files "a.bnk",
// "b.bnk", ... of the game folder, and the bank is loaded from "a.bnk"; a file
// whose whole text names another ".bnk" file leads on to it.
#include "support.h"
#include "talvo/gfx/bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz_text(data, size);
    for (char file = 'a'; file <= 'j'; ++file) {
        const size_t zero = input.find('\0');
        fuzz_put_file(std::string(1, file) + ".bnk", input.substr(0, zero));
        input = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
    }
    FuzzChunk chunk;
    if (!bnk_load("fuzz", "a.bnk", -1)) return 0;
    // Exporting a large bank takes long and walks the same code as a small one.
    uint32_t width = 0, height = 0, depth = 0;
    bnk_get_size(&width, &height, &depth);
    if (uint64_t{width} * height * depth <= 1 << 20) bnk_export_current();
    return 0;
}
