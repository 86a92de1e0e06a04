#pragma once
// The script host: the one Lua state, running the main script, hooks, protected
// calls with a traceback, stopping, and calls from native callbacks.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

void scr_set_args(int argc, char** argv);
void scr_open();
void scr_close();
void scr_reset();

// The protected call of every script call the host makes; returns the Lua status.
int scr_pcall(lua_State* L, int nargs, int nresults);
// Compiles a script (packed project first, then the disk); true on failure.
// Leaves the chunk or the error message on the stack.
bool scr_load_file(lua_State* L, const std::string& path);

void scr_set_main(const std::string& path);
const std::string& scr_main_path();
void scr_run();
void scr_frame();
void scr_step();
void scr_stop(bool crash);
// The first step of every error report; raises inside a protected call.
bool scr_abort(std::string_view text);
void scr_resume();
int scr_memory();
int scr_require(lua_State* L, const std::string& path);
int scr_execute(const std::string& code);

void scr_call_hook(const char* name);
void scr_call_hook_args(const char* name, const std::vector<std::string>& args);
void scr_call_command(const char* name, const std::vector<std::string>& args);

// Asks for a reset of every subsystem; deferred to the next frame while Lua code runs.
void scr_request_reset();

// A native callback into the script function kept in a reserved global: a plain
// protected call without traceback; an error is reported and stops the script.
// `push` pushes the arguments and returns their count.
template <typename Push>
void scr_callback(const char* global, Push&& push);

// Host state other modules read.
lua_State* scr_state();      // null while the state is closed
bool scr_is_running();
bool scr_in_pcall();

// Implementation detail of scr_callback.
bool scr_callback_begin(const char* global);
void scr_callback_finish(int nargs);

template <typename Push>
void scr_callback(const char* global, Push&& push) {
    if (!scr_callback_begin(global)) return;
    scr_callback_finish(push(scr_state()));
}
