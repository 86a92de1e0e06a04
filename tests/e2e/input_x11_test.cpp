// Input of a running game from real X events: an Xvfb of the test's own, the
// game on it through SDL's X11 driver (dummy audio), and XTest pressing keys
// and buttons and moving the pointer while the game runs. The scripts cannot
// raise an error: an error window there would wait for a click.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>

#include "../xvfb_server.h"
#include "harness.h"

// X11 names a type as the engine does.
#define Window XWindow
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Window

namespace {

using namespace std::chrono_literals;

constexpr const char* kGame = R"lua(
newwin('inputgame', 64, 48, 2, 'fixed', 'intscale')
defbtn('jump', 0, 'k:space')
defbtn('click', 0, 'm:lb')
defbtn('x', 0, 'm:x')
defbtn('y', 0, 'm:y')
defbtn('warp', 0, 'k:w')
defbtn('done', 0, 'k:q')
defbtn('any', 1, 'k:anypress')
allinputs(1, true)
getinp(function(id) log('new ' .. id) end)
txtinp(function(text) log('text ' .. text) end)
function _window_focus(name, gained) log(gained and 'focus gained' or 'focus lost') end
log('ready')
function _update()
  if btnp('jump') then log('jump pressed') end
  if btnr('jump') then log('jump released') end
  if btnp('click') then log('click at ' .. btnv('x') .. ' ' .. btnv('y')) end
  if btnp('warp') then mouse('setpos', 5, 6) log('warped') end
  if btnp('any', 1) then log('any key') end
  if btnp('done') or t() > 40 then quit() end
end
)lua";

// The game's windows come and go while the test looks at them (SDL makes and
// drops windows of its own as it starts): asking about one that is gone is no
// fault, where Xlib's own handler would end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class X11InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.started()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        XSetErrorHandler(ignore_x_error);
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(x_, &event, &error, &major, &minor));
    }
    void TearDown() override {
        if (game_thread_.joinable()) game_thread_.join();
        if (x_) XCloseDisplay(x_);
    }

    // The top-level window with this name, once it is there.
    XWindow wait_for_window(const std::string& name) {
        XWindow window = 0;
        for (int i = 0; i < 1000 && !window; ++i, std::this_thread::sleep_for(10ms)) window = find_window(name);
        return window;
    }

    void start(Game& game) {
        game_ = &game;
        RunOptions options;
        options.x11 = true;
        options.x_display = server_.display();
        options.timeout_seconds = 60;
        game_thread_ = std::thread([this, options] {
            run_ = game_->run(options);
            finished_ = true;
        });
    }
    void finish() {
        if (game_thread_.joinable()) game_thread_.join();
    }

    // Waits until the game's log holds the line `count` times.
    bool wait_for(const std::string& line, int count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count_lines(game_->read("log.txt"), "  . " + line) >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The top-level window with this name.
    XWindow find_window(const std::string& name) {
        XWindow root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XWindow found = 0;
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            if (XFetchName(x_, children[i], &title) && title) {
                if (name == title) found = children[i];
                XFree(title);
            }
        }
        if (children) XFree(children);
        return found;
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
        XSync(x_, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(x_, number, down, CurrentTime);
        XSync(x_, False);
    }
    // Moves the pointer to a point of the window, in window pixels.
    void move_to(XWindow window, int x, int y) {
        int rx = 0, ry = 0;
        XWindow child = 0;
        XTranslateCoordinates(x_, window, DefaultRootWindow(x_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(x_, -1, rx, ry, CurrentTime);
        XSync(x_, False);
    }

    XvfbServer server_;
    Display* x_ = nullptr;
    Game* game_ = nullptr;
    std::thread game_thread_;
    GameRun run_;
    std::atomic<bool> finished_ = false;
};

TEST_F(X11InputTest, KeysButtonsThePointerAndTextReachTheGame) {
    Game game(kGame);
    start(game);
    ASSERT_TRUE(wait_for("ready"));
    const XWindow window = wait_for_window("inputgame");
    ASSERT_NE(window, 0u);
    XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    move_to(window, 20, 30);
    ASSERT_TRUE(wait_for("focus gained"));

    key(XK_space, true);
    EXPECT_TRUE(wait_for("jump pressed"));
    key(XK_space, false);
    EXPECT_TRUE(wait_for("jump released"));
    EXPECT_TRUE(wait_for("new k:space"));

    key(XK_a, true);
    key(XK_a, false);
    EXPECT_TRUE(wait_for("text a"));
    EXPECT_TRUE(wait_for("new k:a"));

    // The window shows its 64 x 48 screen at scale 2 from its corner.
    move_to(window, 21, 31);
    button(1, true);
    EXPECT_TRUE(wait_for("click at 10 15"));
    button(1, false);
    EXPECT_TRUE(wait_for("new m:lb"));

    key(XK_w, true);
    EXPECT_TRUE(wait_for("warped"));
    key(XK_w, false);
    XWindow root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    for (int i = 0; i < 100 && !(wx == 10 && wy == 12); ++i, std::this_thread::sleep_for(10ms))
        XQueryPointer(x_, window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(wx, 10);
    EXPECT_EQ(wy, 12);

    // The any-key input asks the X server, whichever window has focus.
    const int any_before = count_lines(game.read("log.txt"), "  . any key");
    XSetInputFocus(x_, PointerRoot, RevertToPointerRoot, CurrentTime);
    move_to(DefaultRootWindow(x_), 1000, 700);
    ASSERT_TRUE(wait_for("focus lost"));
    key(XK_z, true);
    EXPECT_TRUE(wait_for("any key", any_before + 1));
    key(XK_z, false);
    EXPECT_EQ(count_lines(game.read("log.txt"), "  . new k:z"), 0);  // the game's window saw no key

    XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    move_to(window, 20, 30);
    ASSERT_TRUE(wait_for("focus gained", 2));
    key(XK_q, true);
    finish();
    key(XK_q, false);
    EXPECT_FALSE(run_.timed_out);
    EXPECT_EQ(run_.exit_code, 0);
    EXPECT_TRUE(has_lines_in_order(run_.log, {"  . Quitting required.", "  . main loop exit"}));
}

TEST_F(X11InputTest, TheExampleIsPlayedWithTheKeyboard) {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/examples/hello/main.lua");
    std::stringstream text;
    text << in.rdbuf();
    Game game(text.str());
    start(game);
    // Escape leaves the game. A window found as it was being replaced takes no
    // focus, so the key is pressed again on the window that is there then.
    for (int attempt = 0; attempt < 10 && !finished_; ++attempt) {
        const XWindow window = wait_for_window("hello");
        ASSERT_NE(window, 0u);
        XSetInputFocus(x_, window, RevertToParent, CurrentTime);
        key(XK_Escape, true);  // held: the game reads keys once a frame
        for (int i = 0; i < 1000 && !finished_; ++i) std::this_thread::sleep_for(10ms);
        key(XK_Escape, false);
    }
    finish();
    EXPECT_FALSE(run_.timed_out);
    EXPECT_EQ(run_.exit_code, 0);
    EXPECT_EQ(count_lines(run_.log, "  . Quitting required."), 1);
    EXPECT_EQ(run_.log.find("ERR "), std::string::npos);
}

}  // namespace
