#pragma once
// Windows for each test on SDL's dummy video driver (one 1024 x 768 display,
// the software renderer): the engine started as far as windows need it, a
// script state with every engine function, and the log captured. The splash
// is cut to nothing unless a test asks for it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "log_capture.h"
#include "talvo/core/chunk.h"
#include "talvo/core/clock.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/files/path.h"
#include "talvo/display/window.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/surface.h"
#include "talvo/input/input.h"
#include "talvo/platform/seams.h"

class DisplayTest : public ::testing::Test {
protected:
    // The video driver the fixture starts SDL with, and the X display for "x11".
    virtual const char* video_driver() const { return "dummy"; }
    virtual std::string x_display() const { return ""; }

    void SetUp() override {
        // No error window can ever open: there is no display to show it on.
        unsetenv("DISPLAY");
        // The game folder (and working folder) is a temporary folder of the test's own.
        original_folder_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "talvo-display-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        path_init(root_ + "talvo");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, video_driver());
        if (!x_display().empty()) setenv("DISPLAY", x_display().c_str(), 1);
        const int started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        // SDL keeps its connection; an error window, which would open a new
        // one, finds no display and never waits for a click.
        unsetenv("DISPLAY");
        ASSERT_EQ(started, 0) << SDL_GetError();
        log_ = std::make_unique<LogCapture>();
        state_clear_all();
        chk_clear_all();
        state_create();
        chk_create(1, "_talvo_");
        gfx_init();
        time_init();
        inp_reset();
        win_reset_first_window();
        seam_set_splash_seconds(0);
        scr_open();
    }

    void TearDown() override {
        if (scr_is_running()) scr_stop(false);
        scr_close();
        gfx_shutdown();
        chk_delete_all();
        state_clear_all();
        inp_reset();
        seam_set_splash_seconds(-1);
        log_.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        std::filesystem::current_path(original_folder_);
        std::filesystem::remove_all(root_);
    }

    // The test's game folder, ending with '/'.
    const std::string& root() const { return root_; }

    LogCapture& log() { return *log_; }

    // Runs script code in the engine's script state (errors are logged).
    void run(const std::string& code) { scr_execute(code); }

    // The values of a script expression, each as Lua would print it, joined by blanks.
    std::string values(const std::string& expr) {
        lua_State* L = scr_state();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, ("return " + expr).c_str()) != 0 || scr_pcall(L, 0, LUA_MULTRET) != 0) {
            lua_settop(L, top);
            return "(error)";
        }
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) out += ' ';
            if (lua_isnil(L, i))
                out += "nil";
            else if (lua_isboolean(L, i))
                out += lua_toboolean(L, i) ? "true" : "false";
            else
                out += lua_tostring(L, i);
        }
        lua_settop(L, top);
        return out;
    }

    // Hooks are called only while a script runs.
    void start_script() { scr_resume(); }

    static uint32_t id_of(const Window* window) { return SDL_GetWindowID(window->sdl_window); }

    // Pushes a window event as the operating system would deliver it.
    static void push_window_event(uint32_t id, uint8_t kind, int32_t data1 = 0, int32_t data2 = 0) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = id;
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        SDL_PushEvent(&event);
    }

private:
    std::unique_ptr<LogCapture> log_;
    std::filesystem::path original_folder_;
    std::string root_;
};
