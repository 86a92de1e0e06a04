// Named-block data files: opened from disk, read, changed and saved back.
#include "support.h"
#include "talvo/files/dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_put_file("fuzz.tvo", fuzz_text(data, size));
    dat_open("fuzz.tvo", "fuzz");
    dat_get("fuzz", "__tvo_ver");
    dat_get("fuzz", "key");
    dat_set("fuzz", "key", "value", false);
    dat_erase("fuzz", "a");
    dat_save("fuzz");
    dat_close("fuzz");
    return 0;
}
