// Script functions of files: file, encfile, afile.
#include "talvo/core/log.h"
#include "talvo/core/script_api.h"
#include "talvo/files/async_write.h"
#include "talvo/files/file.h"

namespace {

// Contents end at their first zero byte; nothing read gives nil.
int push_contents(lua_State* L, const std::string& bytes) {
    scr_push_text_or_nil(L, bytes);
    return 1;
}

int api_file(lua_State* L) {
    if (arg_count(L) >= 2) {
        file_write_text(scr_to_string(L, 1), scr_to_string(L, 2));
        return 0;
    }
    return push_contents(L, file_read(scr_to_string(L, 1)));
}

int api_encfile(lua_State* L) {
    if (arg_count(L) >= 2) {
        file_write_compressed(scr_to_string(L, 1), scr_to_string(L, 2));
        return 0;
    }
    return push_contents(L, file_read_compressed(scr_to_string(L, 1)));
}

// The function afile returns: whether its path still has a write pending.
int api_afile_writing(lua_State* L) {
    const std::string path = scr_to_string(L, lua_upvalueindex(1));
    log_info("Calling _writing with " + path);
    lua_pushboolean(L, file_is_pending(path));
    return 1;
}

int api_afile(lua_State* L) {
    const int n = arg_count(L);
    file_queue_write(scr_to_string(L, 1), scr_to_string(L, 2), n > 2 && arg_bool(L, 3), nullptr);
    // The closure keeps afile's first argument exactly as the script passed it.
    if (n >= 1)
        lua_pushvalue(L, 1);
    else
        lua_pushnil(L);
    lua_pushcclosure(L, api_afile_writing, 1);
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"file", api_file},
    {"encfile", api_encfile},
    {"afile", api_afile},
};

}  // namespace

ApiFunctions api_functions_file() { return kFunctions; }
