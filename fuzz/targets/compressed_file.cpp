// Compressed files: a 32-bit big-endian length and a zlib stream.
#include "support.h"
#include "talvo/files/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    file_decompress(fuzz_text(data, size), "fuzz");
    return 0;
}
