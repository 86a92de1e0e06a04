// Windows on a real X server (an Xvfb of the test's own): the colour-key layer
// shapes the window and empties its input region, and the server's own
// resize reaches the script's hook through the event pump.
#include <dlfcn.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../xvfb_server.h"
#include "display_gl_support.h"

// X11 names its window and font types as the engine does.
#define Window XWindow
#define Font XFont
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#undef Window
#undef Font

namespace {

// Xvfb on a free display number, stopped with the fixture.
class XvfbTest : public DisplayTest {
protected:
    const char* video_driver() const override { return "x11"; }
    std::string x_display() const override { return display_; }

    void SetUp() override {
        // SDL loads OpenGL (and Mesa its driver) for an X window and unloads
        // it at exit; kept loaded, the blocks its globals hold are not
        // reported as leaks of unknown origin.
        static const bool kept = [] {
            for (const char* library : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
                dlopen(library, RTLD_NOW | RTLD_NODELETE);
            return true;
        }();
        (void)kept;
        if (!server_.started()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        display_ = server_.display();
        DisplayTest::SetUp();
        x_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(x_, nullptr);
    }

    void TearDown() override {
        if (x_) XCloseDisplay(x_);
        if (!display_.empty()) DisplayTest::TearDown();
    }

    static XWindow x_window(const Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        EXPECT_TRUE(SDL_GetWindowWMInfo(window->sdl_window, &info));
        return info.info.x11.window;
    }

    // The window's shape of that kind, as the server holds it.
    std::vector<XRectangle> shape(const Window* window, int kind) {
        XSync(x_, False);
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(x_, x_window(window), kind, &count, &ordering);
        std::vector<XRectangle> out(rects, rects + count);
        if (rects) XFree(rects);
        return out;
    }

    XvfbServer server_;
    std::string display_;
    Display* x_ = nullptr;
};

bool same(const XRectangle& r, int x, int y, int w, int h) { return r.x == x && r.y == y && r.width == w && r.height == h; }

TEST_F(XvfbTest, ColourKeyCutsTheWindowAndLetsClicksThrough) {
    run(R"lua(
        newwin('a', 4, 2, 1, 'fixed', 'stretch')
        palette({0x000000, 0x110000, 0x220000})
        cls(2) pset(1, 0, 1) pset(2, 0, 1)
    )lua");
    const Window* a = win_find("a");
    ASSERT_EQ(shape(a, ShapeBounding).size(), 1u);  // unshaped: the whole window

    run("winspec('trsp', 1, true) flip()");
    std::vector<XRectangle> bounding = shape(a, ShapeBounding);
    ASSERT_EQ(bounding.size(), 3u);
    EXPECT_TRUE(same(bounding[0], 0, 0, 1, 1));
    EXPECT_TRUE(same(bounding[1], 3, 0, 1, 1));
    EXPECT_TRUE(same(bounding[2], 0, 1, 4, 1));
    EXPECT_TRUE(shape(a, ShapeInput).empty());

    // The shape follows the picture.
    run("pset(1, 0, 2) flip()");
    bounding = shape(a, ShapeBounding);
    ASSERT_EQ(bounding.size(), 3u);
    EXPECT_TRUE(same(bounding[0], 0, 0, 2, 1));
    EXPECT_TRUE(same(bounding[1], 3, 0, 1, 1));

    // Without click-through the input region is whole again (the server
    // still lets clicks on cut pixels through, as a colour key does).
    run("winspec('trsp', 1, false) flip()");
    EXPECT_EQ(shape(a, ShapeBounding).size(), 3u);
    EXPECT_FALSE(shape(a, ShapeInput).empty());

    // Removing the key gives the whole window back.
    run("winspec('trsp', -1) flip()");
    bounding = shape(a, ShapeBounding);
    ASSERT_EQ(bounding.size(), 1u);
    EXPECT_TRUE(same(bounding[0], 0, 0, 4, 2));
    EXPECT_EQ(shape(a, ShapeInput).size(), 1u);
}

TEST_F(XvfbTest, ColourKeyCutsAShaderWindowToo) {
    run(std::string("newwin('a', 4, 2, 1, 'fixed', 'stretch', [==[") + kPassThrough + "]==])");
    const Window* a = win_find("a");
    ASSERT_NE(a->shader, nullptr);
    run(R"lua(
        palette({0x000000, 0x110000, 0x220000})
        cls(2) pset(1, 0, 1) pset(2, 0, 1)
        winspec('trsp', 1, true) flip()
    )lua");
    const std::vector<XRectangle> bounding = shape(a, ShapeBounding);
    ASSERT_EQ(bounding.size(), 3u);
    EXPECT_TRUE(same(bounding[0], 0, 0, 1, 1));
    EXPECT_TRUE(same(bounding[1], 3, 0, 1, 1));
    EXPECT_TRUE(same(bounding[2], 0, 1, 4, 1));
    EXPECT_TRUE(shape(a, ShapeInput).empty());
}

TEST_F(XvfbTest, ServerResizeReachesTheHook) {
    start_script();
    run(R"lua(
        calls = ''
        function _window_resize(name, w, h) calls = calls .. name .. ' ' .. w .. ' ' .. h .. ';' end
        newwin('a', 50, 40, 2, 'resize', 'resize')
        calls = ''
    )lua");
    inp_pump();
    XResizeWindow(x_, x_window(win_find("a")), 300, 160);
    XSync(x_, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (values("calls") == "" && std::chrono::steady_clock::now() < deadline) {
        inp_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(values("calls"), "a 300 160;");
    EXPECT_EQ(values("winspec('screen')"), "150 80");
}

}  // namespace
