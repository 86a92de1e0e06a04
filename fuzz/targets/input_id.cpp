// Input ids ("k:space", "c:lstick:left", numeric forms): read, written back
// and read again, as given and with blanks removed and lower-cased.
#include "support.h"
#include "talvo/input/codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string id(fuzz_text(data, size));
    for (const bool lower : {false, true}) {
        const InputCode code = inp_parse_id(id);
        inp_parse_id(inp_format_id(code));
        inp_id_to_number(id);
        const InputCode unpacked = inp_unpack_code(inp_pack_code(code.kind, code.code));
        inp_format_id(unpacked);
        inp_strip_blanks(id, lower);
    }
    return 0;
}
