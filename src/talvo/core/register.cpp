// Furnishing a fresh Lua state: the sandbox and prelude, IN_EXPORT, the engine
// functions in their fixed order, then _S and _O.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <lua.hpp>  // with luajit.h, for the wrapper mode

#include "talvo/core/script.h"
#include "talvo/core/script_api.h"

extern const char talvo_prelude_text[];

namespace {

// Every engine function, in registration order; "file" is registered twice.
// Names whose module is not part of this build are skipped.
constexpr const char* kRegistrationOrder[] = {
    "require", "_o_srand", "_o_rnd", "_o_irnd", "fpslimit", "t", "dt", "time", "delta", "sleep", "freeze",
    "fps", "aft", "rawtime", "ltime", "gtime", "log", "wlog", "rlog", "logdupe", "hex", "assert", "abort",
    "abort_brutal", "clipboard", "newchk", "delchk", "modchk", "chunk", "chkinfo", "wipe", "write", "read",
    "transfer", "memcpy", "memset", "memsbs", "peek", "peek2", "peek4", "poke", "poke2", "poke4", "camera",
    "tcamera", "clip", "color", "pal", "blend", "palette", "rgb", "hsv", "newsrf", "delsrf", "expsrf",
    "target", "srfname", "srfmem", "srfsize", "srfshot", "newwin", "delwin", "window", "flip", "winspec",
    "fillp", "cls", "rectfill", "rect", "circfill", "circ", "ovalfill", "oval", "trifill", "tri", "line",
    "pset", "pget", "spritesheet", "sprgrid", "palt", "sfillp", "spr", "aspr", "asspr", "sspr", "sset",
    "sget", "newfnt", "delfnt", "font", "expfnt", "fntspec", "strwidth", "print", "bprint", "shader",
    "shdrf", "shdrf2", "shdrf3", "shdrf4", "shdri", "shdri2", "shdri3", "shdri4", "shdrsrf", "newbnk",
    "delbnk", "expbnk", "bank", "bnksize", "bset", "bget", "quit", "quitting", "controls", "defbtn",
    "inpnum", "btn", "btnp", "btnr", "btnv", "btnclr", "allinputs", "getinp", "txtinp", "mouse", "ctrlr",
    "rumble", "talvo_step", "export", "reset", "sysbat", "syslang", "config", "url", "load", "run", "stop",
    "step", "resume", "mem", "execute", "newsfx", "newmus", "delsfx", "delmus", "sfxvol", "musvol",
    "sfxlen", "muslen", "sfx", "music", "nxtmusic", "lockaudio", "unlockaudio", "chnlfx", "chnlprog", "cd",
    "ls", "mkdir", "folder", "desktop_path", "pref_path", "namefind", "file", "file", "encfile", "afile",
    "rm", "isfile", "isfolder", "newgif", "gifframe", "endgif", "giflen", "gifstream", "help", "man",
    "changelog", "mantxt", "steam", "steamws", "steamlb", "discord",
};

// The modules whose script functions this build registers.
constexpr ApiFunctions (*kModules[])() = {
    api_functions_log,
    api_functions_system,
    api_functions_time,
    api_functions_rng,
    api_functions_chunk,
    api_functions_palette,
    api_functions_surface,
    api_functions_draw,
    api_functions_shapes,
    api_functions_sprite,
    api_functions_font,
    api_functions_text,
    api_functions_bank,
    api_functions_window,
    api_functions_shader,
    api_functions_gif,
    api_functions_input,
    api_functions_folders,
    api_functions_file,
    api_functions_audio,
    api_functions_online,
    api_functions_tools,
};

const std::unordered_map<std::string_view, lua_CFunction>& registered_functions() {
    static const auto table = [] {
        std::unordered_map<std::string_view, lua_CFunction> map;
        for (auto module : kModules)
            for (const ApiFunction& f : module()) map.emplace(f.name, f.function);
        return map;
    }();
    return table;
}

// The name of an engine function, or null for any other native function.
const char* engine_function_name(lua_CFunction function) {
    // Names are the modules' own literals, so the text ends where the view does.
    for (const auto& [name, f] : registered_functions())
        if (f == function) return name.data();
    return nullptr;
}

// Every native function of the state is called through here (LuaJIT's
// wrapper mode, one indirect call). An allocation of the engine's own that
// fails becomes a script error naming the function, reported with its
// traceback like any other. Only std::bad_alloc is caught: a script error
// unwinding through here is no exception of ours. The error is raised once
// the handler has ended, without a position, like the engine's other errors.
int call_native_function(lua_State* L, lua_CFunction function) {
    try {
        return function(L);
    } catch (const std::bad_alloc&) {
    }
    if (const char* name = engine_function_name(function))
        lua_pushfstring(L, "%s() failed: not enough memory.", name);
    else
        lua_pushliteral(L, "not enough memory");
    return lua_error(L);
}

}  // namespace

int api_is_table(lua_State* L) {
    lua_pushboolean(L, lua_istable(L, 1));
    return 1;
}

const char* const scr_post_registration_text =
    "init_rng() init_rng = nil "
    "_S = {} _O = {} "
    "for k, v in pairs(_G) do "
    "  if sub(k, 1, 3) == '_o_' then _O[sub(k, 4)] = v; _G[k] = nil else _S[k] = v end "
    "end";

void scr_open_sandbox(lua_State* L) {
    luaL_openlibs(L);
    lua_register(L, "is_table", api_is_table);
    scr_execute(talvo_prelude_text);
    scr_execute("IN_EXPORT = true");
}

std::vector<std::string_view> scr_registered_names() {
    const auto& functions = registered_functions();
    std::vector<std::string_view> names;
    for (const char* name : kRegistrationOrder)
        if (functions.contains(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
    return names;
}

void scr_register_api(lua_State* L) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(call_native_function));
    luaJIT_setmode(L, -1, LUAJIT_MODE_WRAPCFUNC | LUAJIT_MODE_ON);
    lua_pop(L, 1);
    scr_open_sandbox(L);
    const auto& functions = registered_functions();
    for (const char* name : kRegistrationOrder) {
        const auto found = functions.find(name);
        if (found != functions.end()) lua_register(L, name, found->second);
    }
    scr_execute(scr_post_registration_text);
}
