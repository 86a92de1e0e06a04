// PNG images from disk: made into a surface (nearest palette colours) and
// into the palette.
#include "support.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_put_file("fuzz.png", fuzz_text(data, size));
    FuzzChunk chunk;
    pal_set_named("fuzz.png");
    srf_new_from_data("fuzz.png", "fuzz", -1);
    const auto colours = pal_default_colors();
    pal_set_colors(colours.data(), static_cast<uint16_t>(colours.size()));
    return 0;
}
