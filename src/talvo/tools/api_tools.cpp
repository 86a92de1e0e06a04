// Script functions of the developer tools: export, help, man, changelog, mantxt.
#include "talvo/core/script_api.h"
#include "talvo/tools/export.h"
#include "talvo/tools/manual.h"

namespace {

// The arguments, counted from 1 as Lua does, become the target list in order; a call without
// arguments hands exp_project an empty list.
int api_export(lua_State* L) {
    std::vector<std::string> targets;
    for (int i = 1, n = arg_count(L); i <= n; ++i) targets.push_back(scr_to_string(L, i));
    exp_project(targets);
    return 0;
}

int api_help(lua_State*) {
    man_help();
    return 0;
}

// Only the first argument counts, and without one the front page is given. The returned 1 tells
// Lua that one value was pushed as the result.
int api_man(lua_State* L) {
    scr_push_text(L, arg_count(L) == 0 ? man_front_page(true) : man_page(scr_to_string(L, 1), true));
    return 1;
}

int api_changelog(lua_State* L) {
    scr_push_text(L, arg_count(L) == 0 ? man_latest_changes() : man_version_changes(scr_to_string(L, 1)));
    return 1;
}

int api_mantxt(lua_State*) {
    man_write_text();
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"export", api_export}, {"help", api_help}, {"man", api_man}, {"changelog", api_changelog}, {"mantxt", api_mantxt},
};

}  // namespace

ApiFunctions api_functions_tools() { return kFunctions; }
