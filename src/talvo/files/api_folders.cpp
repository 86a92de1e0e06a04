// Script functions of folders: cd, ls, mkdir, folder, desktop_path, pref_path,
// namefind, rm, isfile, isfolder.
#include "talvo/core/script_api.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"

namespace {

// Exposes folder and path operations to scripts. The handlers read their arguments from the Lua
// stack, pass them to the path and file functions, and push what those give back. The number a
// handler returns tells Lua how many results it pushed, 0 for those that only act. No state is
// kept here, and the table at the end pairs each handler with its script name.
int push_list(lua_State* L, const std::vector<std::string>& names) {
    scr_push_text_list(L, names);
    return 1;
}

int api_cd(lua_State* L) {
    scr_push_text(L, arg_count(L) == 0 ? path_print_current() : path_change_current(scr_to_string(L, 1)));
    return 1;
}

int api_ls(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0) return push_list(L, path_list_current());
    // The count is tested first, so a missing second argument is not read and counts as false.
    return push_list(L, path_list_folder(scr_to_string(L, 1), n > 1 && arg_bool(L, 2)));
}

int api_mkdir(lua_State* L) {
    path_make_folder_in_current(scr_to_string(L, 1), false);
    return 0;
}

int api_folder(lua_State* L) {
    if (arg_count(L) == 0)
        path_reveal_current();
    else
        path_reveal(scr_to_string(L, 1));
    return 0;
}

int api_desktop_path(lua_State* L) {
    scr_push_text(L, path_get_desktop());
    return 1;
}

int api_pref_path(lua_State* L) {
    scr_push_text(L, path_get_pref());
    return 1;
}

int api_namefind(lua_State* L) {
    // Fewer than three arguments give 3 digits; a third argument replaces that.
    const int digits = arg_count(L) < 3 ? 3 : arg_trunc_i32(L, 3);
    scr_push_text(L, path_find_free_name(scr_to_string(L, 1), scr_to_string(L, 2), digits));
    return 1;
}

int api_rm(lua_State* L) {
    file_remove(scr_to_string(L, 1));
    return 0;
}

int api_isfile(lua_State* L) {
    lua_pushboolean(L, path_is_file(scr_to_string(L, 1)));
    return 1;
}

int api_isfolder(lua_State* L) {
    lua_pushboolean(L, path_is_folder(scr_to_string(L, 1)));
    return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"cd", api_cd},
    {"ls", api_ls},
    {"mkdir", api_mkdir},
    {"folder", api_folder},
    {"desktop_path", api_desktop_path},
    {"pref_path", api_pref_path},
    {"namefind", api_namefind},
    {"rm", api_rm},
    {"isfile", api_isfile},
    {"isfolder", api_isfolder},
};

}  // namespace

ApiFunctions api_functions_folders() { return kFunctions; }
