#include "talvo/core/script.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "talvo/audio/audio.h"
#include "talvo/core/app.h"
#include "talvo/core/log.h"
#include "talvo/core/script_api.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/input/input.h"
#include "talvo/tools/console.h"

void scr_register_api(lua_State* L);

namespace {

struct ScriptHost {
    lua_State* L = nullptr;
    bool state_open = false;
    bool running = false;
    bool run_pending = false;
    bool reset_pending = false;
    bool in_pcall = false;
    int lua_depth = 0;  // calls into Lua in progress: the state must not be replaced
    std::vector<std::string> args;
    std::string main_path;
} host;

// The stop signal is the address of this object: a light userdata that no
// script can make, so a script's own error value can never pass for a stop.
char stop_signal;

bool is_stop_signal(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &stop_signal;
}

std::string error_text(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

// Reads a global without metamethods: a script's metatable on _G cannot make
// the engine's own lookups raise outside a protected call.
void push_global(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

// Pushes the global when it holds a function; leaves the stack as it was otherwise.
bool push_global_function(lua_State* L, const char* name) {
    push_global(L, name);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

struct LuaDepth {
    LuaDepth() { ++host.lua_depth; }
    ~LuaDepth() { --host.lua_depth; }
    LuaDepth(const LuaDepth&) = delete;
    LuaDepth& operator=(const LuaDepth&) = delete;
};

// The traceback's frame lines from the error's own frame to the outermost one,
// native frames left out.
std::string traceback_lines(const std::string& message, const std::string& trace) {
    size_t start = 0;
    const size_t first_colon = message.find(':');
    const size_t second_colon = first_colon == std::string::npos ? std::string::npos : message.find(':', first_colon + 1);
    bool take_any = true;
    if (second_colon != std::string::npos) {
        // The error's own frame line starts with the message's position; the
        // same text inside a line ("in function <main.lua:1>") does not count.
        const size_t at = trace.rfind("\n\t" + message.substr(0, second_colon));
        if (at == std::string::npos)
            take_any = false;
        else
            start = at;
    }
    std::string out;
    if (!take_any) return out;
    size_t end = trace.size();
    while (true) {
        const size_t newline = end == 0 ? std::string::npos : trace.rfind('\n', end - 1);
        if (newline == std::string::npos || newline < start) break;
        const std::string_view line(trace.data() + newline + 1, end - newline - 1);
        if (line.substr(0, 4) != "\t[C]") {
            out += line;
            out += '\n';
        }
        end = newline;
    }
    return out;
}

int scr_error_handler(lua_State* L) {
    if (is_stop_signal(L, 1)) return 1;
    luaL_traceback(L, L, nullptr, 1);
    try {
        const std::string message = error_text(L, 1);
        const std::string text = message + "\n\nStack traceback: \n" + traceback_lines(message, lua_tostring(L, -1));
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    } catch (const std::bad_alloc&) {
    }
    // Without memory for the traceback the message goes on alone.
    lua_settop(L, 1);
    return 1;
}

// The handler is kept in the registry: pushing it for a call then allocates
// nothing, so a call can still be made when the script took all the memory.
char handler_key;

void push_error_handler(lua_State* L) {
    lua_pushlightuserdata(L, &handler_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) return;
    lua_pop(L, 1);
    lua_pushcfunction(L, scr_error_handler);
}

// Room for the engine to end the frame and shut down after the script's heap
// took all the memory there is: given back when a script call runs out of
// memory, taken again with the next fresh state.
constexpr size_t kReserveBytes = size_t{16} << 20;
std::unique_ptr<char[]> memory_reserve;

// Reports the error value of a failed call (a stop reports nothing) and pops
// it. Out of memory, the reserve is given back first.
void report_failure(lua_State* L, int status) {
    if (status == LUA_ERRMEM) memory_reserve.reset();
    if (!is_stop_signal(L, -1)) {
        // The text stays on the stack while it is reported: no copy is made.
        size_t len = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
        if (text)
            log_error(std::string_view(text, len));
        else
            log_error(error_text(L, -1));
    }
    lua_pop(L, 1);
}

void perform_pending_requests() {
    if (host.lua_depth > 0) return;
    if (host.run_pending) {
        host.reset_pending = false;
        scr_run();
    } else if (host.reset_pending) {
        // This runtime never runs the main script again after a reset: nothing
        // could load another one, so the game ends once the reset took effect.
        host.reset_pending = false;
        app_reset();
        inp_request_quit();
    }
}

}  // namespace

void scr_set_args(int argc, char** argv) {
    host.args.clear();
    for (int i = 0; i < argc; ++i) host.args.emplace_back(argv[i] ? argv[i] : "");
}

void scr_open() {
    lua_State* L = luaL_newstate();
    if (!L) {
        log_error("Could not create new lua state.");
        inp_request_quit();
        return;
    }
    host.L = L;
    if (!memory_reserve) memory_reserve.reset(new (std::nothrow) char[kReserveBytes]);
    lua_pushlightuserdata(L, &handler_key);
    lua_pushcfunction(L, scr_error_handler);
    lua_rawset(L, LUA_REGISTRYINDEX);
    scr_register_api(L);
    if (!host.args.empty()) {
        lua_createtable(L, static_cast<int>(host.args.size()), 0);
        for (size_t i = 0; i < host.args.size(); ++i) {
            lua_pushlstring(L, host.args[i].data(), host.args[i].size());
            lua_rawseti(L, -2, static_cast<int>(i));
        }
        lua_setfield(L, LUA_GLOBALSINDEX, "EXE_ARGS");
    }
    host.state_open = true;
}

void scr_close() {
    if (!host.state_open) return;
    if (host.running) scr_call_hook("_shutdown");
    lua_close(host.L);
    host.L = nullptr;
    host.state_open = false;
}

void scr_reset() {
    scr_close();
    scr_open();
}

int scr_pcall(lua_State* L, int nargs, int nresults) {
    const bool outer = host.in_pcall;
    host.in_pcall = true;
    const int handler = lua_gettop(L) - nargs;
    push_error_handler(L);
    lua_insert(L, handler);
    int status;
    {
        LuaDepth depth;
        status = lua_pcall(L, nargs, nresults, handler);
    }
    lua_remove(L, handler);
    host.in_pcall = false;
    if (status != 0) report_failure(L, status);
    host.in_pcall = outer;
    return status;
}

bool scr_load_file(lua_State* L, const std::string& path) {
    // Text only: precompiled bytecode is unverified and could run native code.
    const std::string packed = prj_read_file(path);
    if (!packed.empty()) return luaL_loadbufferx(L, packed.data(), packed.size(), path.c_str(), "t") != 0;
    const std::string resolved = path_resolve_ext(path, ".lua", false);
    if (resolved.empty()) {
        lua_pushstring(L, ("cannot open " + path).c_str());
        return true;
    }
    return luaL_loadfilex(L, path_to_system(resolved).c_str(), "t") != 0;
}

void scr_set_main(const std::string& path) { host.main_path = path; }
const std::string& scr_main_path() { return host.main_path; }

void scr_run() {
    if (host.lua_depth > 0) {
        host.run_pending = true;
        return;
    }
    host.run_pending = false;
    host.running = false;
    if (host.main_path.empty()) {
        log_error("Can't run: nothing is loaded.");
        inp_request_quit();
        return;
    }
    app_reset();
    log_info("Running...");
    con_print("Running...");
    if (!host.state_open) return;
    lua_State* L = host.L;
    if (scr_load_file(L, host.main_path)) {
        const std::string text = error_text(L, -1);
        lua_pop(L, 1);
        log_error(text);
        // Nothing could load another script now: a broken game does not linger.
        inp_request_quit();
        return;
    }
    prj_set_path(host.main_path);
    host.running = true;
    const int base = lua_gettop(L) - 1;
    scr_pcall(L, 0, LUA_MULTRET);
    lua_settop(L, base);
    if (host.running) scr_call_hook("_init");
}

void scr_frame() {
    perform_pending_requests();
    if (host.running) scr_step();
}

void scr_step() {
    if (host.running) {
        scr_call_hook("_update");
        if (host.running) scr_call_hook("_draw");
    }
    if (host.state_open && lua_gc(host.L, LUA_GCSTEP, 16) == 1) lua_gc(host.L, LUA_GCRESTART, 0);
}

void scr_stop(bool crash) {
    if (!host.running) return;
    host.running = false;
    con_focus();
    con_print("Stopped.");
    aud_stop_all();
    if (crash) log_duplicate("crash_log");
    inp_request_quit();
    if (!crash && host.in_pcall) {
        lua_pushlightuserdata(host.L, &stop_signal);
        lua_error(host.L);
    }
}

bool scr_abort(std::string_view text) {
    scr_stop(true);
    if (host.in_pcall) {
        lua_pushlstring(host.L, text.data(), text.size());
        lua_error(host.L);
    }
    return false;
}

void scr_resume() { host.running = true; }

int scr_memory() { return host.state_open ? lua_gc(host.L, LUA_GCCOUNT, 0) : 0; }

int scr_require(lua_State* L, const std::string& path) {
    if (scr_load_file(L, path)) {
        const std::string text = error_text(L, -1);
        lua_pop(L, 1);
        log_error("require failed: " + text);
        return LUA_ERRSYNTAX;
    }
    return scr_pcall(L, 0, LUA_MULTRET);
}

int scr_execute(const std::string& code) {
    lua_State* L = host.L;
    const int status = luaL_loadbufferx(L, code.c_str(), std::char_traits<char>::length(code.c_str()), code.c_str(), "t");
    if (status != 0) {
        const std::string text = error_text(L, -1);
        lua_pop(L, 1);
        log_error(text);
        return status;
    }
    const int base = lua_gettop(L) - 1;
    const int result = scr_pcall(L, 0, LUA_MULTRET);
    lua_settop(L, base);
    return result;
}

void scr_call_hook(const char* name) {
    if (!host.state_open) return;
    lua_State* L = host.L;
    if (!push_global_function(L, name)) return;
    scr_pcall(L, 0, 0);
    if (!host.state_open) return;
    if (!push_global_function(L, "lib_call")) return;
    lua_pushstring(L, name);
    scr_pcall(L, 1, 0);
}

namespace {
void push_hook_text(lua_State* L, const std::string& text) {
    if (text.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, text.data(), text.size());
}
}  // namespace

void scr_call_hook_args(const char* name, const std::vector<std::string>& args) {
    if (!host.running || !host.state_open) return;
    lua_State* L = host.L;
    if (!push_global_function(L, name)) return;
    for (const std::string& a : args) {
        log_info(a);
        push_hook_text(L, a);
    }
    scr_pcall(L, static_cast<int>(args.size()), 0);
    if (!host.state_open) return;
    if (!push_global_function(L, "lib_call")) return;
    lua_pushstring(L, name);
    for (const std::string& a : args) push_hook_text(L, a);
    scr_pcall(L, 1 + static_cast<int>(args.size()), 0);
}

void scr_call_command(const char* name, const std::vector<std::string>& args) {
    if (!host.state_open) return;
    lua_State* L = host.L;
    if (!push_global_function(L, name)) return;
    for (const std::string& a : args) lua_pushlstring(L, a.data(), a.size());
    scr_pcall(L, static_cast<int>(args.size()), 0);
}

void scr_request_reset() {
    if (host.lua_depth > 0) {
        host.reset_pending = true;
        return;
    }
    app_reset();
    inp_request_quit();
}

bool scr_callback_begin(const char* global) {
    if (!host.state_open) return false;
    return push_global_function(host.L, global);
}

void scr_callback_finish(int nargs) {
    lua_State* L = host.L;
    int status;
    {
        LuaDepth depth;
        status = lua_pcall(L, nargs, 0, 0);
    }
    if (status != 0) report_failure(L, status);
}

lua_State* scr_state() { return host.state_open ? host.L : nullptr; }
bool scr_is_running() { return host.running; }
bool scr_in_pcall() { return host.in_pcall; }
