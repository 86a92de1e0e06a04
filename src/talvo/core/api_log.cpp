// Script functions of the log: log, wlog, rlog, logdupe, hex.
#include "talvo/core/log.h"
#include "talvo/core/script_api.h"

namespace {

int api_log(lua_State* L) {
    log_info(scr_format_value(L, 1));
    return 0;
}

int api_wlog(lua_State* L) {
    log_warn(scr_format_value(L, 1));
    return 0;
}

int api_rlog(lua_State* L) {
    log_error(scr_format_value(L, 1));
    return 0;
}

// With no argument the literal "log_dupe" is passed on in place of a text.
int api_logdupe(lua_State* L) {
    log_duplicate(arg_count(L) > 0 ? scr_to_string(L, 1) : "log_dupe");
    return 0;
}

int api_hex(lua_State* L) {
    const int n = arg_count(L);
    // Goes through a signed 32-bit number, then keeps its bits: -1 is formatted as 4294967295,
    // that is FFFFFFFF.
    const uint32_t value = static_cast<uint32_t>(arg_trunc_i32(L, 1));
    // Both flags are on unless given, so hex(v) formats just as hex(v, true, true) does.
    const bool whole_bytes = n > 1 ? arg_bool(L, 2) : true;
    const bool prefix = n > 2 ? arg_bool(L, 3) : true;
    scr_push_text(L, log_format_hex(value, whole_bytes, prefix));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"log", api_log}, {"wlog", api_wlog}, {"rlog", api_rlog}, {"logdupe", api_logdupe}, {"hex", api_hex},
};

}  // namespace

ApiFunctions api_functions_log() { return kFunctions; }
