// TrueType and OpenType faces rendered by FreeType. The first byte of the
// input is the pixel size (below 64), the rest the font file; the font made prints.
#include "support.h"
#include "talvo/files/file.h"
#include "talvo/gfx/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_put_file("fuzz.ttf", fuzz_text(data + 1, size - 1));
    file_clear_watch();
    FuzzChunk chunk;
    if (fnt_load_ttf("fuzz.ttf", data[0] & 63, "fuzz", -1).empty()) return 0;
    fnt_select("fuzz");
    fuzz_print("Hello, world! 0123 \xC3\xA9");
    return 0;
}
