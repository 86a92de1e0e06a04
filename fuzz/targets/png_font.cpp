// PNG glyph strips. The input is one byte of spacing, one byte n, n bytes of
// characters (one UTF-16 unit each), then the image; the font made prints.
#include "support.h"
#include "talvo/files/file.h"
#include "talvo/gfx/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 2 < data[1]) return 0;
    const int32_t spacing = static_cast<int8_t>(data[0]);
    const std::u16string characters(data + 2, data + 2 + data[1]);
    fuzz_put_file("fuzz.png", fuzz_text(data + 2 + data[1], size - 2 - data[1]));
    file_clear_watch();
    FuzzChunk chunk;
    if (fnt_load_png("fuzz.png", characters, spacing, "fuzz", -1).empty()) return 0;
    fnt_select("fuzz");
    fuzz_print("Hello, world! 0123 \xC3\xA9");
    return 0;
}
