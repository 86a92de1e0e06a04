// Script functions of the run cycle and the system: require, assert, abort,
// abort_brutal, clipboard, talvo_step, reset, sysbat, syslang, config, url,
// load, run, stop, step, resume, mem, execute.
#include <cstdlib>

#include "talvo/core/app.h"
#include "talvo/core/log.h"
#include "talvo/core/script.h"
#include "talvo/core/script_api.h"

namespace {

// step() and talvo_step() may call hooks that call them again; past this depth
// the call is refused instead of overflowing the stack.
constexpr int kMaxNestedSteps = 64;
// Guards alive at this moment, shared by step() and talvo_step(), so hooks that alternate between
// the two still meet one limit.
int nested_steps = 0;

// Counts one nested call for as long as it lives. With 64 guards alive, the next one reaches
// log_error before it has counted itself: a constructor left by an exception runs no destructor,
// so counting first would leave the total one too high.
struct NestedStep {
    NestedStep() {
        if (nested_steps >= kMaxNestedSteps) log_error("step() nested too deeply.");
        ++nested_steps;
    }
    ~NestedStep() { --nested_steps; }
    // A copy would lower the count on destruction without ever having raised it.
    NestedStep(const NestedStep&) = delete;
    NestedStep& operator=(const NestedStep&) = delete;
};

int api_require(lua_State* L) {
    const std::string path = scr_to_string(L, 1);
    // Measured before the call, so that whatever scr_require leaves on the stack becomes the
    // result: from 1 argument to a top of 3, two values are returned.
    const int top = lua_gettop(L);
    scr_require(L, path);
    return lua_gettop(L) - top;
}

int api_assert(lua_State* L) {
    // The message is converted only when the condition fails.
    if (!arg_bool(L, 1)) log_error("Assert failed: " + scr_to_string(L, 2));
    return 0;
}

int api_abort(lua_State* L) {
    // Does not come back: it runs the remaining shut-down steps and exits with status 1, so the
    // line below always has a message argument.
    if (arg_count(L) == 0) app_exit_failure();
    log_abort(scr_to_string(L, 1));
}

// Ends the process at once, without the steps of app_shutdown, so writes still waiting for
// file_flush_writes are not flushed here.
int api_abort_brutal(lua_State*) { std::abort(); }

int api_clipboard(lua_State* L) {
    if (arg_count(L) > 0) {
        app_set_clipboard(scr_to_string(L, 1));
        return 0;
    }
    scr_push_text(L, app_get_clipboard());
    return 1;
}

// Runs a whole application frame, with window presentation, frame limiting and input, where step()
// calls scr_step alone.
int api_talvo_step(lua_State*) {
    NestedStep guard;
    app_frame();
    return 0;
}

int api_reset(lua_State*) {
    scr_request_reset();
    return 0;
}

int api_sysbat(lua_State* L) {
    bool on_battery = false;
    // The script receives -1 if the query does not fill in a time.
    int seconds = -1;
    const int percent = app_get_battery(&on_battery, &seconds);
    lua_pushinteger(L, percent);
    lua_pushboolean(L, on_battery);
    lua_pushinteger(L, seconds);
    return 3;
}

int api_syslang(lua_State* L) {
    std::optional<std::string> language, country;
    app_get_locale(&language, &country);
    // Each round pushes exactly one value, nil for an absent one, so the country stays the second
    // result even when the language is unknown.
    for (const auto& value : {language, country}) {
        if (value)
            scr_push_text(L, *value);
        else
            lua_pushnil(L);
    }
    return 2;
}

int api_config(lua_State* L) {
    // Two arguments store a value and return nothing; with fewer, the key's value is looked up.
    if (arg_count(L) > 1) {
        app_set_config(scr_to_string(L, 1), scr_to_string(L, 2));
        return 0;
    }
    scr_push_text_or_nil(L, app_get_config(scr_to_string(L, 1)));
    return 1;
}

int api_url(lua_State* L) {
    app_open_url(scr_to_string(L, 1));
    return 0;
}

int api_load(lua_State* L) {
    scr_set_main(scr_to_string(L, 1));
    return 0;
}

int api_run(lua_State*) {
    scr_run();
    return 0;
}

int api_stop(lua_State*) {
    scr_stop(false);
    return 0;
}

int api_step(lua_State*) {
    NestedStep guard;
    scr_step();
    return 0;
}

int api_resume(lua_State*) {
    scr_resume();
    return 0;
}

int api_mem(lua_State* L) {
    lua_pushinteger(L, scr_memory());
    return 1;
}

int api_execute(lua_State* L) {
    scr_execute(scr_to_string(L, 1));
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"require", api_require}, {"assert", api_assert},   {"abort", api_abort},
    {"abort_brutal", api_abort_brutal}, {"clipboard", api_clipboard}, {"talvo_step", api_talvo_step},
    {"reset", api_reset},     {"sysbat", api_sysbat},   {"syslang", api_syslang},
    {"config", api_config},   {"url", api_url},         {"load", api_load},
    {"run", api_run},         {"stop", api_stop},       {"step", api_step},
    {"resume", api_resume},   {"mem", api_mem},         {"execute", api_execute},
};

}  // namespace

ApiFunctions api_functions_system() { return kFunctions; }
