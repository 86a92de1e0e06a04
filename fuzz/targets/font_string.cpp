// Font data strings ("<space>|<code>=<WWHHYY><offset>|...|<bitmap>"): made into
// a font that prints, measures and exports itself. Text to print may follow
// the data after a zero byte.
#include "support.h"
#include "talvo/gfx/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz_text(data, size);
    const size_t zero = input.find('\0');
    const std::string font_data(input.substr(0, zero));
    const std::string_view text = zero == std::string_view::npos ? "Hello, world! 0123" : input.substr(zero + 1);
    FuzzChunk chunk;
    if (fnt_load_string(font_data, "fuzz", -1).empty()) return 0;
    fnt_select("fuzz");
    fuzz_print(text);
    fnt_export_current();
    return 0;
}
