// The packed project file "data.tvo". An input whose first byte is even is the
// file itself; an odd one gives the inner data after that byte, which is
// compressed and scrambled here the way the packer does, so that mutations
// reach the entry table behind the zlib stream.
#include <zlib.h>

#include "support.h"
#include "talvo/files/project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = fuzz_text(data + 1, size - 1);
    std::string file;
    if (data[0] & 1) {
        if (prj_wrap(rest, data[0], 1, &file) != Z_OK) return 0;
    } else {
        file = rest;
    }
    std::string error;
    if (prj_load_bytes(file, "data.tvo", &error)) {
        prj_report();
        prj_read_file(g_project.path);
        prj_read_file("main.lua");
    }
    return 0;
}
