#pragma once
// The developer console on SDL's dummy video driver: the data file "memory"
// open in the test's folder, the console started on demand with remembered
// geometry, the keyboard and window focus stood in for by the test seam so that
// its keys are driven frame by frame (every window has focus unless a test
// takes it away), and its screen compared with the same texts drawn on a
// blank surface of the same size.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display_support.h"
#include "talvo/files/dat.h"
#include "talvo/gfx/draw.h"
#include "talvo/gfx/shapes.h"
#include "talvo/gfx/surface.h"
#include "talvo/gfx/text.h"
#include "talvo/input/players.h"
#include "talvo/tools/console.h"

class ConsoleTest : public DisplayTest {
protected:
    static constexpr int32_t kPlayer = -999;
    // The console's buttons and a key of each.
    static constexpr std::pair<const char*, SDL_Scancode> kKeys[] = {
        {"backspace", SDL_SCANCODE_BACKSPACE}, {"up", SDL_SCANCODE_UP},
        {"down", SDL_SCANCODE_DOWN},           {"left", SDL_SCANCODE_LEFT},
        {"right", SDL_SCANCODE_RIGHT},         {"erase", SDL_SCANCODE_DELETE},
        {"enter", SDL_SCANCODE_RETURN},        {"v", SDL_SCANCODE_V},
        {"r", SDL_SCANCODE_R},                 {"escape", SDL_SCANCODE_ESCAPE},
        {"shift", SDL_SCANCODE_LSHIFT},        {"ctrl", SDL_SCANCODE_LCTRL}};

    void SetUp() override {
        DisplayTest::SetUp();
        seam_fake_input(true);
        inp_init();
        inp_clear_players();
        con_clear_all();
        dat_open(root() + "memory", "memory");
    }

    void TearDown() override {
        con_shutdown();
        dat_close("memory");
        con_clear_all();
        inp_shutdown();
        seam_fake_input(false);
        DisplayTest::TearDown();
    }

    // Starts the console with these blocks in "memory".
    void start(const std::vector<std::pair<std::string, std::string>>& stored = {}) {
        for (const auto& [key, value] : stored) dat_set("memory", key, value, false);
        con_start();
        ASSERT_TRUE(con_get().is_active);
    }

    static void give_focus(bool focus) { seam_fake_focus(window()->sdl_window, focus, focus); }

    static Window* window() { return win_find("talvo_console"); }
    static const uint8_t* screen() { return window()->screen->bytes(); }
    static int32_t screen_w() { return static_cast<int32_t>(window()->screen->width); }
    static int32_t screen_h() { return static_cast<int32_t>(window()->screen->height); }
    static int32_t text_y() { return con_get().text_y; }
    static uint8_t pixel(int32_t x, int32_t y) { return screen()[y * screen_w() + x]; }

    // One frame of input and of the console's update with the keys of these
    // buttons down.
    static void frame(const std::set<std::string>& down = {}) {
        for (const auto& [button, key] : kKeys) seam_fake_key(key, down.count(button) != 0);
        inp_update();
        con_update();
    }
    // Down for one frame, then up for one.
    void tap(const std::set<std::string>& keys) {
        frame(keys);
        frame();
    }
    // Types the line and enters it.
    void enter(const std::string& line) {
        con_text_input(line);
        tap({"enter"});
    }

    struct Text {
        int32_t x, y;
        std::string text;
    };
    struct Box {
        int32_t x0, y0, x1, y1;  // corners, inclusive
    };
    // "" when the console screen's rows y0 to y1 - 1 show exactly these texts
    // and filled boxes in the ink colour on the paper colour; else where the
    // first difference is.
    std::string differs(int32_t y0, int32_t y1, const std::vector<Text>& texts, uint8_t ink = 33, uint8_t paper = 0,
                        const std::vector<Box>& boxes = {}) {
        const int32_t w = screen_w();
        const std::vector<uint8_t> want = reference(w, screen_h(), texts, ink, paper, boxes);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (pixel(x, y) != want[y * w + x])
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(pixel(x, y)) +
                           " instead of " + std::to_string(want[y * w + x]);
        return "";
    }

    // A w x h picture of these texts and boxes drawn in the ink colour on the
    // paper colour with the program's font.
    static std::vector<uint8_t> reference(int32_t w, int32_t h, const std::vector<Text>& texts, uint8_t ink = 33,
                                          uint8_t paper = 0, const std::vector<Box>& boxes = {}) {
        const std::string name = srf_new_sized(static_cast<uint32_t>(w), static_cast<uint32_t>(h), "expected", -1);
        srf_set_target(name);
        draw_clear(paper);
        for (const Text& t : texts) fnt_print8_color(t.text, t.x, t.y, ink);
        for (const Box& b : boxes) draw_rectfill_color(b.x0, b.y0, b.x1, b.y1, ink);
        const uint8_t* bytes = srf_find(name)->bytes();
        std::vector<uint8_t> picture(bytes, bytes + static_cast<size_t>(w) * h);
        srf_delete(name);
        return picture;
    }

    // True when every line appears in the text, in this order.
    static bool has_lines(const std::string& text, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            at = ("\n" + text).find("\n" + line + "\n", at);
            if (at == std::string::npos) return false;
            at += line.size();
        }
        return true;
    }

    // The rows y0 to y1 - 1 of the console screen.
    std::vector<uint8_t> rows(int32_t y0, int32_t y1) {
        return std::vector<uint8_t>(screen() + y0 * screen_w(), screen() + y1 * screen_w());
    }
};
