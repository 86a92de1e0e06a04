// The export-info file: read into the entry list and the project fields,
// then written back.
#include "support.h"
#include "talvo/files/export_info.h"
#include "talvo/files/project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is named after the project.
    g_project.name = "fuzz";
    g_project.path = "fuzz.lua";
    fuzz_put_file("fuzz_export_info", fuzz_text(data, size));
    prj_read_export_info();
    prj_add_export_entry("added.png", 'p', 'i');
    prj_read_export_info();
    return 0;
}
