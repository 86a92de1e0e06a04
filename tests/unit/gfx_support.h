#pragma once
// A started graphics subsystem for each test: State slot 0, the engine chunk,
// gfx_init; the log goes to a file of the test's own, read back by log_lines().
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "talvo/core/chunk.h"
#include "talvo/core/log.h"
#include "talvo/core/script_api.h"
#include "talvo/core/state.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/surface.h"

// The pixel rule of the current State written out literally, on one pixel of
// a copy of the target's bytes.
inline void literal_pixel_rule(std::vector<uint8_t>& bytes, uint32_t stride, int32_t x, int32_t y) {
    const State& s = *g_state;
    const bool bit = (s.fill_pattern >> (((y & 3) * 4) + (x & 3))) & 1;
    if (bit && s.fill_mode == 0) return;
    const uint8_t src = s.draw_palette[bit ? s.colour2 : s.colour1];
    uint8_t& p = bytes[static_cast<size_t>(y) * stride + x];
    p = s.blend_table[p * 256 + src];
}

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string file = std::string("gfx_") + info->test_suite_name() + "_" + info->name() + ".log";
        for (char& c : file)
            if (c == '/') c = '_';
        log_path_ = ::testing::TempDir() + file;
        log_open(log_path_);
        state_clear_all();
        chk_clear_all();
        state_create();
        chk_create(1, "_talvo_");
        gfx_init();
    }

    void TearDown() override {
        if (lua_) lua_close(lua_);
        gfx_shutdown();
        chk_delete_all();
        state_clear_all();
        log_close();
    }

    // Every log line written since the test started, prefixes included.
    std::vector<std::string> log_lines() const {
        std::ifstream in(log_path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    bool logged(const std::string& line) const {
        for (const std::string& l : log_lines())
            if (l == line) return true;
        return false;
    }

    // True when the lines appear in this order (others may stand between).
    bool has_lines_in_order(const std::vector<std::string>& expected) const {
        size_t next = 0;
        for (const std::string& line : log_lines())
            if (next < expected.size() && line == expected[next]) ++next;
        return next == expected.size();
    }

    // A Lua state with the chunk and graphics script functions, for argument conventions.
    lua_State* lua() {
        if (!lua_) {
            lua_ = luaL_newstate();
            luaL_openlibs(lua_);
            for (auto module : {api_functions_chunk, api_functions_palette, api_functions_surface, api_functions_draw,
                                api_functions_shapes, api_functions_sprite, api_functions_font, api_functions_text,
                                api_functions_bank})
                for (const ApiFunction& f : module()) lua_register(lua_, f.name, f.function);
        }
        return lua_;
    }

    // Runs Lua code; fails the test on a Lua error.
    void run(const std::string& code) {
        if (luaL_dostring(lua(), code.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(lua(), -1);
            lua_pop(lua(), 1);
        }
    }

    // The value of a Lua expression as a number / string.
    double num(const std::string& expr) {
        run("__v = " + expr);
        lua_getglobal(lua(), "__v");
        const double v = lua_tonumber(lua(), -1);
        lua_pop(lua(), 1);
        return v;
    }
    std::string str(const std::string& expr) {
        run("__v = " + expr);
        lua_getglobal(lua(), "__v");
        std::string v = lua_isstring(lua(), -1) ? lua_tostring(lua(), -1) : (lua_isnil(lua(), -1) ? "nil" : "?");
        lua_pop(lua(), 1);
        return v;
    }

    // Makes a registered surface of w x h with the given bytes and targets it.
    Surface* make_target(uint32_t w, uint32_t h, const std::string& name = "t") {
        int32_t address = -1;
        EXPECT_TRUE(srf_create(w, h, name, address));
        srf_set_target(name);
        return srf_find(name);
    }

    static std::vector<uint8_t> bytes_of(const Surface* s) {
        return {s->bytes(), s->bytes() + size_t{s->width} * s->height};
    }

private:
    std::string log_path_;
    lua_State* lua_ = nullptr;
};
