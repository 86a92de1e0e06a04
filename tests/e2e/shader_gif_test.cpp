// Games drawing through a fragment shader, on SDL's offscreen driver (EGL on
// Mesa's software OpenGL), on a virtual X display (GLX) and on the dummy
// driver, which has no OpenGL; and games recording GIF files.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <vector>

#include "../unit/gif_decoder.h"
#include "harness.h"

namespace {

constexpr const char* kPassThrough = R"glsl(#version 150
in vec2 texCoord;
out vec4 outColor;
uniform usampler2D screenData;
uniform vec3 palette[256];
uniform float tint;
void main() {
    outColor = vec4(palette[texture(screenData, texCoord).r] * tint, 1.0);
}
)glsl";

// Draws a pattern for a few frames through the shader in "screen.shader",
// then saves the window as the shader draws it and as the screen holds it.
constexpr const char* kShaderGame = R"lua(
    log('made ' .. tostr(newwin('s', 64, 36, 2, 'fixed', 'intscale', 'screen.shader')))
    shdrf('tint', 1)
    local frames = 0
    function _draw()
        for y = 0, 35 do for x = 0, 63 do pset(x, y, (flr(x / 4) + flr(y / 3) + frames) % 34) end end
        frames = frames + 1
        if frames == 3 then
            srfshot('through', 256, 144, true)
            srfshot('plain', 256, 144)
            stop()
        end
    end
)lua";

// The runtime's options for an OpenGL run.
RunOptions with_driver(const char* driver) {
    RunOptions options;
    options.env = {{"SDL_VIDEODRIVER", driver}};
    // Mesa, unloaded by SDL at exit, leaves blocks only its unmapped globals
    // pointed to: not a leak the engine could see or free.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        options.env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":detect_leaks=0");
    return options;
}

std::vector<unsigned char> decode_png(const Game& game, const std::string& file) {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    EXPECT_EQ(lodepng::decode(rgba, w, h, game.path(file)), 0u) << file;
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 144u);
    return rgba;
}

void expect_shader_game_ran(const Game& game, const GameRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . OpenGL initialized.", "  . Got Core profile as requested.",
                                             "  . Created new window 's'.", "  . made true",
                                             "  . Saved srfshot at through.png", "  . Saved srfshot at plain.png"}))
        << run.log;
    EXPECT_EQ(run.log.find("ERR "), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("OpenGL error"), std::string::npos) << run.log;
    // A pass-through shader shows what the screen holds.
    EXPECT_EQ(decode_png(game, "through.png"), decode_png(game, "plain.png"));
}

TEST(Shader, AGameDrawsThroughItsShaderOffscreen) {
    Game game(kShaderGame);
    game.packed("screen.shader", kPassThrough);
    const GameRun run = game.run(with_driver("offscreen"));
    expect_shader_game_ran(game, run);
}

TEST(Shader, AGameDrawsThroughItsShaderOnAVirtualDisplay) {
    Game game(kShaderGame);
    game.packed("screen.shader", kPassThrough);
    RunOptions options;
    options.x11 = true;
    options.timeout_seconds = 90;
    const GameRun run = game.run(options);
    expect_shader_game_ran(game, run);
    EXPECT_EQ(run.log.find("glewInit failed"), std::string::npos) << run.log;
}

TEST(Shader, WithoutOpenGLTheGameRunsOnTheRenderer) {
    Game game(R"lua(
        log('made ' .. tostr(newwin('s', 4, 2, 1, 'fixed', 'stretch', 'screen.shader')))
        palette({0x000000, 0x336699})
        cls(1) flip()
        shader('screen.shader')
        shdrf('tint', 0.5)
        cls(1) flip()
        stop()
    )lua");
    game.packed("screen.shader", kPassThrough);
    RunOptions options;
    options.env = {{"SDL_VIDEO_DUMMY_SAVE_FRAMES", "1"}};
    const GameRun run = game.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(has_lines_in_order(
        run.log, {" !! Error while creating window with OpenGL shader, resorting to SDL rendering instead.",
                  "  . made true",
                  " !! Error while creating window with OpenGL shader, going back to SDL rendering instead."}))
        << run.log;
    EXPECT_EQ(run.log.find("ERR "), std::string::npos) << run.log;
    EXPECT_TRUE(game.exists("SDL_window1-00000001.bmp"));
}

TEST(Gif, AGameRecordsAndWritesAnAnimation) {
    Game game(R"lua(
        newwin('g', 32, 16, 1, 'fixed', 'stretch')
        newgif(32, 16, 5, 0.05)
        local frames = 0
        function _draw()
            cls(1) rectfill(frames * 4, 4, frames * 4 + 3, 11, 8)
            gifframe()
            frames = frames + 1
            if frames == 7 then
                log('held ' .. giflen())
                endgif('clip', 2)
                stop()
            end
        end
    )lua");
    const GameRun run = game.run();
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(has_lines_in_order(run.log, {"  . held 5", "  . palette bit depth: 6", "  . Done writing gif file clip.gif!"}))
        << run.log;
    const GifFile gif = decode_gif(game.read("clip.gif"));
    ASSERT_TRUE(gif.valid) << gif.error;
    EXPECT_EQ(gif.width, 64);
    EXPECT_EQ(gif.height, 32);
    EXPECT_FALSE(gif.loop.empty());
    ASSERT_EQ(gif.images.size(), 5u);
    // The newest five frames, oldest first: the bar of frame k + 2 at x = (k + 2) * 4, twice the size.
    for (int k = 0; k < 5; ++k) {
        const std::vector<uint8_t>& canvas = gif.images[static_cast<size_t>(k)].canvas;
        const int bar = (k + 2) * 4 * 2;
        EXPECT_EQ(canvas[static_cast<size_t>(10) * 64 + bar], 8) << k;
        EXPECT_EQ(canvas[static_cast<size_t>(10) * 64 + bar + 8], 1) << k;
        EXPECT_EQ(gif.images[static_cast<size_t>(k)].delay, 5);
    }
}

}  // namespace
