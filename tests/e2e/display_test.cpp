// Windows of a running game, checked on the frames it presents: SDL's dummy
// driver saves each presented frame of the software renderer as a BMP in the
// game's folder ("SDL_window<id>-<frame>.bmp"). Also the real boot splash and
// the README's example on a virtual X display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// One presented frame as 0xRRGGBB pixels.
struct Frame {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
    bool all(uint32_t colour) const {
        return std::all_of(pixels.begin(), pixels.end(), [colour](uint32_t p) { return p == colour; });
    }
    bool any(uint32_t colour) const { return std::find(pixels.begin(), pixels.end(), colour) != pixels.end(); }
};

Frame load_frame(const std::string& path) {
    Frame frame;
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    EXPECT_NE(loaded, nullptr) << path << ": " << SDL_GetError();
    if (!loaded) return frame;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    frame.w = argb->w;
    frame.h = argb->h;
    for (int y = 0; y < argb->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x) frame.pixels.push_back(row[x] & 0xFFFFFF);
    }
    SDL_FreeSurface(argb);
    return frame;
}

// Every saved frame of a window, in the order presented.
std::vector<std::string> frames_of(const Game& game, int window_id) {
    const std::string prefix = "SDL_window" + std::to_string(window_id) + "-";
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(game.dir())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.ends_with(".bmp")) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

RunOptions saving_frames() {
    RunOptions options;
    options.env = {{"SDL_VIDEO_DUMMY_SAVE_FRAMES", "1"}};
    return options;
}

// The smallest rectangle holding every pixel of that colour: x, y, w, h.
std::vector<int> area_of(const Frame& f, uint32_t colour) {
    int x0 = f.w, y0 = f.h, x1 = -1, y1 = -1;
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
            if (f.at(x, y) == colour) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(Display, FramesShowPaletteRemapsAndOverlay) {
    Game game(R"lua(
        newwin('c', 4, 2, 1, 'fixed', 'stretch')
        palette({0x000000, 0x110000, 0x220000, 0x330000, 0x000000, 0x550000, 0x660000, 0x770000, 0x880000, 0x990000})
        cls(1)
        pset(0, 0, 5) pset(1, 0, 2) pset(2, 0, 12)
        pal(5, 9, true)
        newsrf(4, 2, 'o') target('o') cls(0) pset(0, 1, 3) pset(1, 1, 4) target()
        winspec('overlay', 'o', 0)
        flip()
        stop()
    )lua");
    const GameRun run = game.run(saving_frames());
    EXPECT_EQ(run.exit_code, 0) << run.log;
    const std::vector<std::string> frames = frames_of(game, 1);
    ASSERT_FALSE(frames.empty()) << run.log;
    const Frame f = load_frame(frames.back());
    ASSERT_EQ(f.w, 4);
    ASSERT_EQ(f.h, 2);
    // Screen: 5 remapped to 9; 12 repeats the 10 colours (2); the overlay's
    // key 0 lets the screen through.
    EXPECT_EQ(f.at(0, 0), 0x990000u);
    EXPECT_EQ(f.at(1, 0), 0x220000u);
    EXPECT_EQ(f.at(2, 0), 0x220000u);
    EXPECT_EQ(f.at(3, 0), 0x110000u);
    // Overlay: 3 covers; 4 has the key's colour but another index, so it covers too.
    EXPECT_EQ(f.at(0, 1), 0x330000u);
    EXPECT_EQ(f.at(1, 1), 0x000000u);
    EXPECT_EQ(f.at(2, 1), 0x110000u);
}

TEST(Display, FramesPlaceTheScreenByItsMode) {
    // One window per case, in this order (window ids 1, 2, ...): setup, then
    // the screen in white and presented.
    struct Case {
        const char* setup;
        std::vector<int> white;  // x, y, w, h of the picture in the frame
    };
    const std::vector<Case> cases = {
        {"newwin('s', 100, 50, 1, 'resize', 'stretch') winspec('lay', 0, 0, 300, 200)", {0, 0, 300, 200}},
        {"newwin('i', 320, 180, 1, 'resize', 'intscale') winspec('lay', 0, 0, 1000, 700)", {20, 80, 960, 540}},
        {"newwin('c', 100, 50, 1, 'resize', 'scale') winspec('lay', 0, 0, 500, 200)", {50, 0, 400, 200}},
        {"newwin('f', 100, 100, 2, 'resize', 'fixed') winspec('lay', 0, 0, 300, 300)", {50, 50, 200, 200}},
        {"newwin('r', 10, 10, 1, 'resize', 'resize') winspec('smode', 'resize', 3, 3) winspec('lay', 0, 0, 301, 200)",
         {0, 1, 300, 198}},
    };
    std::string script = "palette({0x000000, 0xFFFFFF})\n";
    for (const Case& c : cases) script += std::string(c.setup) + " cls(1) flip()\n";
    script += "stop()";
    Game game(script);
    const GameRun run = game.run(saving_frames());
    EXPECT_EQ(run.exit_code, 0) << run.log;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<std::string> frames = frames_of(game, static_cast<int>(i) + 1);
        ASSERT_FALSE(frames.empty()) << cases[i].setup;
        EXPECT_EQ(area_of(load_frame(frames.back()), 0xFFFFFF), cases[i].white) << cases[i].setup;
    }
}

TEST(Display, TheFirstWindowPlaysTheWholeSplash) {
    Game game(R"lua(
        palette({0x000000, 0x204080, 0xFFFFFF})
        fpslimit(10)
        sleep(0.5)
        log('made ' .. tostr(newwin('a', 100, 60, 1)))
        log('clock ' .. tostr(t() < 0.5) .. ', colours ' .. #palette())
        local frames = 0
        function _draw()
            cls(1)
            frames = frames + 1
            if frames == 2 then stop() end
        end
    )lua");
    RunOptions options = saving_frames();
    options.test_build = false;  // the shipped runtime: the splash as players see it
    options.timeout_seconds = 60;
    const GameRun run = game.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Created new window 'a'.",
                                             "  . Created the 96 x 24 surface '__boot_sheet__'.",
                                             "  . Deleted surface '__boot_sheet__'.", "  . made true",
                                             "  . clock true, colours 3"}))
        << run.log;
    // The splash's frames come first, then the script's (all colour 1).
    const std::vector<std::string> frames = frames_of(game, 1);
    size_t splash_frames = 0;
    while (splash_frames < frames.size() && !load_frame(frames[splash_frames]).all(0x204080)) ++splash_frames;
    ASSERT_GT(splash_frames, 10u);
    ASSERT_LT(splash_frames, frames.size());
    EXPECT_TRUE(load_frame(frames.front()).all(0));
    bool logo_shown = false;
    for (size_t i = 0; i < splash_frames && !logo_shown; i += 10) logo_shown = load_frame(frames[i]).any(0xFFFFFF);
    EXPECT_TRUE(logo_shown);
    // Its last frame is black: the fade has wiped the logo, so it ran to its end.
    EXPECT_TRUE(load_frame(frames[splash_frames - 1]).all(0));
}

TEST(Display, TheExampleRunsOnAVirtualDisplayAndSavesAScreenshot) {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/examples/hello/main.lua");
    std::stringstream script;
    script << in.rdbuf();
    Game game(script.str());
    RunOptions options;
    options.test_build = false;
    options.x11 = true;
    options.args = {"screenshot"};
    options.timeout_seconds = 90;
    const GameRun run = game.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_EQ(count_lines(run.log, "  . Hello from Talvo!"), 1) << run.log;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . Created new window 'hello'.", "  . Deleted surface '__boot_sheet__'.",
                                             "  . Saved srfshot at screenshot.png"}))
        << run.log;
    EXPECT_EQ(run.log.find("ERR "), std::string::npos) << run.log;
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(rgba, w, h, game.path("screenshot.png")), 0u);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    // A picture, not a blank: several colours of the palette.
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint32_t c = uint32_t{rgba[i]} << 16 | uint32_t{rgba[i + 1]} << 8 | rgba[i + 2];
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    EXPECT_GE(colours.size(), 4u);
}

}  // namespace
