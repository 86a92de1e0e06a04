// The shader stage on Mesa's software OpenGL: building a stage and its
// failure reports, switching between the SDL renderer and the stage, the
// uniforms and samplers as GL holds them, presenting beside the SDL renderer,
// and shader snapshots decoded back from their PNG files.
#include <lodepng.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <type_traits>

#include "display_gl_support.h"
#include "talvo/display/display.h"
#include "talvo/files/project.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"

namespace {

// Drives the shader stage from Lua through run() and then checks it from three sides: the log, the
// uniforms as the GL program holds them, and the pixels that shown() reads back. The uniform
// helpers work on window "a" alone and need it to have a stage, so tests check the shader pointer
// first. open_with() leaves the globals shader_text and made behind for later scripts and checks.
class ShaderTest : public GlTest {
protected:
    // Looks the window up at each call, so a test that opens "a" again gets the current window and
    // not a pointer kept from before.
    Window* window(const char* name = "a") { return win_find(name); }

    // The program's value of a uniform.
    template <typename T>
    std::vector<T> uniform(const char* name, int n) {
        Window* w = win_find("a");
        // Program names and glGetUniform belong to the current context, and the last present or
        // read may have left another window's context current.
        shd_make_current(w);
        // GL writes as many values as the uniform has components, whatever n says, so n must not
        // be smaller: a vec3 needs 3. An array's bare name reads its first element only; later
        // ones need their index, as in "c[1]".
        std::vector<T> out(static_cast<size_t>(n));
        // A name the program lacks gives -1; GL then writes nothing, so the result stays all zeros
        // and an error stays recorded.
        const GLint location = glGetUniformLocation(w->shader->program, name);
        // Decided at compile time because each GL call accepts only its own pointer type; the
        // other branch would not compile.
        if constexpr (std::is_same_v<T, float>)
            glGetUniformfv(w->shader->program, location, out.data());
        else
            glGetUniformiv(w->shader->program, location, out.data());
        return out;
    }
    std::vector<float> uniform_floats(const char* name, int n) { return uniform<float>(name, n); }
    std::vector<int32_t> uniform_ints(const char* name, int n) { return uniform<int32_t>(name, n); }

    // Opens window "a" with the shader (a Lua long string).
    void open_with(const std::string& shader, const std::string& size = "8, 4, 1, 'fixed', 'stretch'") {
        // The level-two brackets let the shader hold quotes, line breaks and "]]" unescaped; only
        // "]==]" would end it early. The size text is pasted in as newwin's arguments between the
        // name and the shader.
        run("shader_text = [==[" + shader + "]==] made = newwin('a', " + size + ", shader_text)");
    }

    // Counts whole lines equal to the text, not lines that merely contain it.
    int count(const std::string& line) {
        // The added line break lets the log's first line match like the others. The search goes on
        // one character after a match's start, so the break that ends one line can begin the next:
        // "\nA\nA\n" matches at 0 and at 2, which makes 2.
        const std::string text = "\n" + log().text();
        int n = 0;
        for (size_t at = text.find("\n" + line + "\n"); at != std::string::npos;
             at = text.find("\n" + line + "\n", at + 1))
            ++n;
        return n;
    }
};

TEST_F(ShaderTest, NewwinBuildsAStageWithTheContextItAskedFor) {
    open_with(kPassThrough);
    EXPECT_EQ(values("made"), "true");
    Window* a = window();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->shader, nullptr);
    // A window is drawn either by a stage or by an SDL renderer with its screen texture, and
    // shown() chooses how to read by the shader pointer.
    EXPECT_EQ(a->renderer, nullptr);
    EXPECT_EQ(a->screen_texture, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(a->sdl_window) & SDL_WINDOW_OPENGL);
    EXPECT_TRUE(log().has("  . Got Core profile as requested.")) << log().text();
    // The pass-through shader declares neither name; each is reported and the stage is built all
    // the same.
    EXPECT_TRUE(log().has(" !! Couldn't find 'overlayData' sampler in shader."));
    EXPECT_TRUE(log().has(" !! Couldn't find 'screenSize' uniform in shader."));
    EXPECT_TRUE(log().has("  . Created new window 'a'."));
    // The stage starts with two textures although this shader samples only screenData. The first
    // sampler a script binds therefore gets unit 2, as SurfacesBoundToSamplersAreDrawn checks.
    EXPECT_EQ(a->shader->textures.size(), 2u);
    // Glewinit's missing GLX display (EGL contexts) is no failure.
    EXPECT_EQ(log().text().find("glewInit failed"), std::string::npos);
    EXPECT_EQ(log().text().find("OpenGL error"), std::string::npos) << log().text();
}


TEST_F(ShaderTest, FailedStagesFallBackToTheRenderer) {
    struct Case {
        const char* shader;
        const char* report;  // the first warning, up to its log
    };
    // The second shader declares elsewhere() without a body, which compiles and fails only at the
    // link. The bare ".shader" ends in a compile error and not in a report of a file that could
    // not be loaded, so it counts as code.
    const Case cases[] = {
        {"#version 150\nvoid main() { nonsense }", " !! Error while compiling fragment shader: "},
        {"#version 150\nout vec4 outColor;\nvec4 elsewhere();\nvoid main() { outColor = elsewhere(); }",
         " !! Error while linking openGL program: "},
        {".shader", " !! Error while compiling fragment shader: "},
    };
    for (const Case& c : cases) {
        // The fallback warning is the same for each case, so an earlier case's line would satisfy
        // the check below.
        log().clear();
        open_with(c.shader);
        const std::string text = log().text();
        EXPECT_NE(text.find(c.report), std::string::npos) << c.shader << "\n" << text;
        EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, resorting to SDL rendering instead."));
        // newwin answers for the window, not for the stage: it is true although the shader failed.
        EXPECT_EQ(values("made"), "true");
        Window* a = window();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shader, nullptr);
        ASSERT_NE(a->renderer, nullptr);
        run("cls(7) flip()");
        // Palette entries carry 0xFF in their top byte, while a Picture holds only 0xRRGGBB, hence
        // the mask.
        EXPECT_EQ(shown(a).at(3, 2), pal_get().entries[7] & 0xFFFFFFu);
    }
}

TEST_F(ShaderTest, ShaderFilesComeFromThePackedProjectOrTheDisk) {
    std::string bytes, error;
    ASSERT_TRUE(prj_write({"T", "D", "main.lua"}, {{"packed.shader", kPassThrough}}, "p", &bytes, &error));
    ASSERT_TRUE(prj_load_bytes(bytes, "data.tvo", &error)) << error;
    // The destructor runs on each way out from here on, including the early return of a failing
    // ASSERT, so the loaded project does not reach the next test.
    struct Unload {
        ~Unload() { prj_unload(); }
    } unload;
    {
        // The enclosing block closes the stream, and so flushes the text to disk, before a script
        // opens the file.
        std::ofstream out(root() + "disk.shader");
        out << kPassThrough;
    }
    // Each name exists in one place only, the first in the packed project and the second under
    // root(), so each success proves its own source.
    for (const char* file : {"packed.shader", "disk.shader"}) {
        run(std::string("made = newwin('a', 8, 4, 1, 'fixed', 'stretch', '") + file + "')");
        EXPECT_EQ(values("made"), "true");
        EXPECT_NE(window()->shader, nullptr) << file;
    }
    // Outside a script call the error returns and the window falls back.
    log().clear();
    EXPECT_TRUE(win_create_shader("b", 8, 4, 1, "fixed", "stretch", "missing.shader", -1, false));
    EXPECT_TRUE(log().has("ERR Could not load shader 'missing.shader'.")) << log().text();
    EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, resorting to SDL rendering instead."));
    EXPECT_EQ(win_find("b")->shader, nullptr);
}

TEST_F(ShaderTest, SwitchingPathsKeepsTheWindowOnEveryFailure) {
    run("newwin('a', 8, 4, 1, 'fixed', 'stretch') cls(5)");
    Window* a = window();
    // Kept to tell a window left alone from one made anew: a failed switch must leave both
    // pointers as they are, and a successful one must replace the SDL window.
    SDL_Window* sdl_window = a->sdl_window;
    SDL_Renderer* renderer = a->renderer;

    // A failed switch never touched the window.
    run("shader('')");
    EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, going back to SDL rendering instead."));
    EXPECT_EQ(a->sdl_window, sdl_window);
    EXPECT_EQ(a->renderer, renderer);
    // The doubled backslash leaves the line break for Lua to make; GLSL needs #version on a line
    // of its own.
    run("shader('#version 150\\nvoid main() { nonsense }')");
    EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, going back to SDL rendering instead."));
    EXPECT_EQ(a->sdl_window, sdl_window);
    run("flip()");
    EXPECT_EQ(shown(a).at(0, 0), pal_get().entries[5] & 0xFFFFFFu);

    // A switch compiles and links twice: the missing uniform is reported twice.
    log().clear();
    run(std::string("shader([==[") + kPassThrough + "]==])");
    ASSERT_NE(a->shader, nullptr);
    EXPECT_EQ(a->renderer, nullptr);
    EXPECT_NE(a->sdl_window, sdl_window);
    EXPECT_EQ(count(" !! Couldn't find 'screenSize' uniform in shader."), 2);
    run("flip()");
    // cls(5) ran once, before the first switch, so this colour shows that the screen's pixels
    // outlive the change of SDL window and of drawing path.
    EXPECT_EQ(shown(a).at(7, 3), pal_get().entries[5] & 0xFFFFFFu);

    // Empty code keeps the running shader; a shader that fails replaces it with the renderer.
    const uint32_t program = a->shader->program;
    run("shader('')");
    EXPECT_TRUE(log().has(" !! Invalid shader code, aborting shader change."));
    ASSERT_NE(a->shader, nullptr);
    EXPECT_EQ(a->shader->program, program);
    log().clear();
    run("shader('#version 150\\nvoid main() { nonsense }')");
    // A stage is given up with this message, unlike the failed switch from the renderer above,
    // which left that renderer in place.
    EXPECT_TRUE(log().has(" !! Going back to SDL rendering.")) << log().text();
    EXPECT_EQ(a->shader, nullptr);
    ASSERT_NE(a->renderer, nullptr);
    run("flip()");
    EXPECT_EQ(shown(a).at(7, 3), pal_get().entries[5] & 0xFFFFFFu);

    // shader() turns a stage off and does nothing on the renderer or without a window.
    run(std::string("shader([==[") + kPassThrough + "]==]) shader()");
    EXPECT_EQ(a->shader, nullptr);
    ASSERT_NE(a->renderer, nullptr);
    sdl_window = a->sdl_window;
    run("shader() delwin('a') shader()");
    EXPECT_EQ(win_find("a"), nullptr);
    log().clear();
    run("shader('x')");
    EXPECT_TRUE(log().has("ERR No active window."));
}

TEST_F(ShaderTest, UniformSettersReachTheProgram) {
    // GL drops uniforms that do not affect the output, and may shorten an array to its highest
    // used index. The sum therefore reads every uniform, and each array at its last element, so
    // that all names below have a location.
    open_with(R"glsl(#version 150
out vec4 outColor;
uniform float tint;
uniform int mode;
uniform int modes[2];
uniform vec2 pts[3];
uniform vec3 c[2];
uniform ivec3 iv;
uniform vec4 fv;
void main() {
    float s = tint + float(mode + modes[0] + modes[1] + iv.x + iv.y + iv.z) + pts[0].x + pts[1].y + pts[2].x
            + c[0].x + c[1].z + fv.x + fv.w;
    outColor = vec4(s, 0.0, 0.0, 1.0);
}
)glsl");
    ASSERT_NE(window()->shader, nullptr);
    struct Case {
        const char* call;
        const char* name;
        std::vector<float> floats;  // read as floats, or as ints when ints is set
        bool ints;
    };
    // The rows run in order on one program, so a row without a call reads what an earlier row set.
    // A lone -1.5 is rounded down to -2, but inside a table it is cut to -1. Tables fill whole
    // vectors only: five numbers make two vec2, the fifth is dropped and pts[2] stays 0, 0; seven
    // make two vec3. An empty table changes nothing. For a single vector, missing or non-numeric
    // parts become 0 and surplus ones are ignored.
    const Case cases[] = {
        {"shdrf('tint', 0.5)", "tint", {0.5f}, false},
        {"shdrf('tint', 'x')", "tint", {0.0f}, false},
        {"shdri('mode', -1.5)", "mode", {-2}, true},
        {"shdri('modes', {-1.5, 2.7})", "modes", {-1}, true},
        {"shdri('modes', {3, 4})", "modes[1]", {4}, true},
        {"shdrf2('pts', {1, 2, 3, 4, 5})", "pts", {1, 2}, false},
        {"", "pts[1]", {3, 4}, false},
        {"", "pts[2]", {0, 0}, false},
        {"shdrf3('c', {1, 2, 3, 4, 5, 6, 7})", "c[1]", {4, 5, 6}, false},
        {"shdrf3('c', {})", "c", {1, 2, 3}, false},
        {"shdri3('iv', 1, 2)", "iv", {1, 2, 0}, true},
        {"shdri3('iv', {7, 8, 9, 10})", "iv", {7, 8, 9}, true},
        {"shdrf4('fv', 1, 2, 3, 4)", "fv", {1, 2, 3, 4}, false},
        {"shdrf4('fv', {5, 'x', nil, 8})", "fv", {5, 0, 0, 8}, false},
    };
    for (const Case& c : cases) {
        if (*c.call) run(c.call);
        // The number of expected values is also the number read, so a row must list all components
        // of its uniform.
        const int n = static_cast<int>(c.floats.size());
        if (c.ints) {
            std::vector<int32_t> expected;
            for (float f : c.floats) expected.push_back(static_cast<int32_t>(f));
            EXPECT_EQ(uniform_ints(c.name, n), expected) << c.call;
        } else {
            // Exact comparison works because 0.5 and small whole numbers have exact float forms.
            EXPECT_EQ(uniform_floats(c.name, n), c.floats) << c.call;
        }
    }
    EXPECT_EQ(log().text().find("OpenGL error"), std::string::npos) << log().text();

    // A missing uniform is reported at its first use only.
    log().clear();
    run("shdrf('nothere', 1) shdrf('nothere', 2) shdri2('nothere', {1, 2})");
    // Two different setters ask three times, so the failed lookup is remembered by name, not by
    // setter.
    EXPECT_EQ(count(" !! Couldn't find 'nothere' uniform in shader."), 1);
    // A value of the wrong type: GL refuses it, and the next check says so.
    run("shdri('tint', 3)");
    // Reading the errors also clears them, which is why the second reading finds none and the
    // wrong call is repeated before flip() can report it.
    EXPECT_EQ(shd_error_list(), "invalid operation");
    EXPECT_EQ(shd_error_list(), "no error recorded");
    run("shdri('tint', 3) flip()");
    EXPECT_TRUE(log().has(" !! OpenGL error: invalid operation"));
    // The refused calls left the value alone: it is still the 0 that shdrf('tint', 'x') set in the
    // table's second row, not 3.
    EXPECT_EQ(uniform_floats("tint", 1), std::vector<float>{0.0f});
    // A sampler's name used as a uniform does not set whatever uniform its unit names.
    run("shdrf('tint', 0.25) shdri('screenData', 0)");
    EXPECT_EQ(uniform_floats("tint", 1), std::vector<float>{0.25f});
}

TEST_F(ShaderTest, SettersWithoutAStageDoNothing) {
    // The setters run twice, first with no window at all and then on a window drawn by the
    // renderer.
    run("shdrf('tint', 1) shdrsrf('s', 'x') newwin('a', 8, 4) shdrf('tint', 1) shdri2('v', {1, 2}) shdrsrf('s', 'x')");
    EXPECT_EQ(log().text().find("Couldn't find"), std::string::npos);
    EXPECT_EQ(log().text().find("ERR"), std::string::npos);
}

TEST_F(ShaderTest, SurfacesBoundToSamplersAreDrawn) {
    // The picture shows the sampler "picked": its top-left half from "left", the rest from "right".
    open_with(R"glsl(#version 150
in vec2 texCoord;
out vec4 outColor;
uniform usampler2D left;
uniform usampler2D right;
uniform vec3 palette[256];
void main() {
    uint i = texCoord.x < 0.5 ? texture(left, texCoord).r : texture(right, texCoord).r;
    outColor = vec4(palette[i], 1.0);
}
)glsl",
              "4, 2, 2, 'fixed', 'stretch'");
    ShaderState* stage = window()->shader;
    ASSERT_NE(stage, nullptr);
    run("newsrf(4, 2, 'l') target('l') cls(3) newsrf(4, 2, 'r') target('r') cls(9) target()");
    run("shdrsrf('right', 'nope')");  // silent, yet "right" now has its unit
    EXPECT_EQ(log().text().find("ERR"), std::string::npos);
    run("shdrsrf('left', 'l') shdrsrf('right', 'r') flip()");
    // Units are given in order of first use: the failed binding of 'nope' already gave "right"
    // unit 2, so "left" came next with 3.
    EXPECT_EQ(uniform_ints("right", 1), std::vector<int32_t>{2});
    EXPECT_EQ(uniform_ints("left", 1), std::vector<int32_t>{3});
    const uint32_t three = pal_get().entries[3] & 0xFFFFFFu, nine = pal_get().entries[9] & 0xFFFFFFu;
    Picture p = shown(window());
    // The 4 x 2 screen at scale 2 fills an 8 x 4 window, so columns 0 to 3 show "left" and 4 to 7
    // "right". The points at x = 3 and x = 4 lie on either side of the seam.
    EXPECT_EQ(p.at(0, 0), three);
    EXPECT_EQ(p.at(3, 3), three);
    EXPECT_EQ(p.at(4, 0), nine);
    EXPECT_EQ(p.at(7, 3), nine);
    // The upload is a copy: later drawing shows only after the next binding.
    run("target('l') cls(4) target() flip()");
    EXPECT_EQ(shown(window()).at(0, 0), three);
    run("shdrsrf('left', 'l') flip()");
    EXPECT_EQ(shown(window()).at(0, 0), pal_get().entries[4] & 0xFFFFFFu);

    // A replaced shader numbers its samplers afresh, in their new order of use.
    run("shader(shader_text)");
    ASSERT_NE(window()->shader, nullptr);
    // Back to the starting two: the textures of the bound surfaces went with the replaced shader,
    // so both must be bound again.
    EXPECT_EQ(window()->shader->textures.size(), 2u);
    run("shdrsrf('left', 'l') shdrsrf('right', 'r')");
    EXPECT_EQ(uniform_ints("left", 1), std::vector<int32_t>{2});
    EXPECT_EQ(uniform_ints("right", 1), std::vector<int32_t>{3});
}


TEST_F(ShaderTest, ViewportFollowsTheScreenMode) {
    // The viewport is plain arithmetic on sizes, mode and scale, so a bare Surface and Window
    // filled in by hand are enough; no window is opened.
    Surface screen;
    Window w;
    w.screen = &screen;
    struct Case {
        uint32_t sw, sh;
        int32_t mode;
        double scale;
        int32_t W, H;
        Viewport expected;
    };
    // Mode 2 takes the largest whole scale that fits: 320 x 180 in 1000 x 700 gives 3, so 960 x
    // 540 with its corner at 40 / 2 and 160 / 2. In 300 x 200 that scale is 0, which leaves an
    // empty picture at the centre. Mode 4 centres the scaled size: (150 - 200) / 2 = -25. For a
    // scale of -1 the corner comes from the negative size, (300 + 100) / 2 = 200, and the size
    // itself becomes 0. Mode 3 uses the smaller ratio: 300 / 100 = 3 against 300 / 50 = 6.
    const Case cases[] = {
        {320, 180, 2, 1, 1000, 700, {20, 80, 960, 540}},
        {320, 180, 2, 1, 300, 200, {150, 100, 0, 0}},  // smaller than the screen: nothing shows
        {100, 100, 4, 2, 300, 300, {50, 50, 200, 200}},
        {100, 100, 4, 2, 150, 150, {-25, -25, 200, 200}},
        {100, 100, 5, 2, 301, 301, {50, 50, 200, 200}},  // the odd row lies above the picture
        {100, 100, 0, 2, 300, 300, {50, 50, 200, 200}},  // an unknown mode places like "fixed"
        {100, 100, 4, -1, 300, 300, {200, 200, 0, 0}},   // a negative scale shows nothing
        {100, 50, 3, 1, 300, 300, {0, 75, 300, 150}},
        {100, 50, 3, 1, 500, 200, {50, 0, 400, 200}},
        {320, 180, 1, 1, 1000, 700, {0, 0, 1000, 700}},
    };
    for (const Case& c : cases) {
        screen.width = c.sw;
        screen.height = c.sh;
        w.screen_mode = c.mode;
        w.scale_x = w.scale_y = c.scale;
        const Viewport v = shd_viewport(w, c.W, c.H);
        EXPECT_EQ(std::vector<int32_t>({v.x, v.y, v.w, v.h}),
                  std::vector<int32_t>({c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << c.sw << "x" << c.sh << " mode " << c.mode << " in " << c.W << "x" << c.H;
    }
}

TEST_F(ShaderTest, PassThroughShowsWhatTheRendererShows) {
    // Full screen gives a window larger than the picture, so the black surround is compared as
    // well. The area expected after the loop, 200 x 200 at 412, 284, is the centre of a 1024 x 768
    // window.
    const char* cases[] = {
        "newwin('a', 8, 4, 4, 'fixed', 'stretch')",
        "newwin('a', 320, 180, 1, 'fullscreen', 'intscale')",
        "newwin('a', 128, 64, 1, 'fullscreen', 'scale')",
        "newwin('a', 100, 100, 1, 'fullscreen', 'fixed') winspec('smode', 'fixed', 2, 2)",
    };
    for (const char* open : cases) {
        run(open);
        // The pattern changes by different steps across and down, so a mirrored or shifted picture
        // would not compare equal. The remaps are set on the renderer and must carry over to the
        // stage.
        run(R"lua(
            local w, h = winspec('screen')
            for y = 0, h - 1 do for x = 0, w - 1 do pset(x, y, (x * 7 + y * 3) % 40) end end
            pal(5, 9, true) pal(33, 1, true)
            flip()
        )lua");
        Window* a = window();
        // Must be read before the switch, since shader() takes the renderer away.
        const Picture renderer = shown(a);
        run(std::string("shader([==[") + kPassThrough + "]==]) flip()");
        ASSERT_NE(a->shader, nullptr) << open;
        const Picture shader = shown(a);
        EXPECT_TRUE(shader == renderer) << open;
        // Two black pictures would be equal too, so something must be lit.
        EXPECT_NE(lit_area(shader), std::vector<int>({0, 0, 0, 0}));
    }
    // The fixed picture lies centred, both ways.
    EXPECT_EQ(lit_area(shown(window())), std::vector<int>({412, 284, 200, 200}));
}

TEST_F(ShaderTest, EngineUniformsFollowTheWindow) {
    // Each uniform feeds the output so that GL keeps it, and the palette's index is known only at
    // run time, so all 256 entries stay.
    open_with(R"glsl(#version 150
out vec4 outColor;
uniform vec3 palette[256];
uniform vec2 screenSize;
uniform vec2 overlaySize;
uniform vec2 realSize;
uniform float time;
uniform int overlayCKey;
void main() {
    outColor = vec4(palette[overlayCKey & 255] + vec3(screenSize + overlaySize + realSize, time), 1.0);
}
)glsl",
              "8, 4, 2, 'fixed', 'stretch'");
    ASSERT_NE(window()->shader, nullptr);
    EXPECT_EQ(uniform_floats("screenSize", 2), std::vector<float>({8, 4}));
    // The window's size in pixels: the 8 x 4 screen at scale 2.
    EXPECT_EQ(uniform_floats("realSize", 2), std::vector<float>({16, 8}));
    EXPECT_EQ(uniform_floats("overlaySize", 2), std::vector<float>({0, 0}));
    // Palettes of fewer colours still fill all 256 entries.
    run("palette({0x336699, 0xFF0000})");
    // No flip() came in between: a new palette reaches the program at once, unlike the remap
    // further down.
    EXPECT_EQ(uniform_floats("palette[0]", 3),
              std::vector<float>({0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f}));
    // Indices repeat over the active colours: with two of them, 255 % 2 = 1, the red one.
    EXPECT_EQ(uniform_floats("palette[255]", 3), std::vector<float>({1, 0, 0}));
    // The screen remap reaches the shader at the next present.
    run("pal(0, 1, true)");
    EXPECT_EQ(uniform_floats("palette[0]", 3)[0], 0x33 / 255.0f);
    run("flip()");
    // Index 0 now shows colour 1, so the remap is already applied in the palette that the shader
    // receives.
    EXPECT_EQ(uniform_floats("palette[0]", 3), std::vector<float>({1, 0, 0}));
    run("winspec('screen', 5, 3) newsrf(6, 2, 'o') winspec('overlay', 'o', 4) flip()");
    EXPECT_EQ(uniform_floats("screenSize", 2), std::vector<float>({5, 3}));
    EXPECT_EQ(uniform_floats("overlaySize", 2), std::vector<float>({6, 2}));
    EXPECT_EQ(uniform_ints("overlayCKey", 1), std::vector<int32_t>({4}));
    // The value depends on the clock, so only its sign can be checked.
    EXPECT_GE(uniform_floats("time", 1)[0], 0.0f);
}

TEST_F(ShaderTest, MissingFrameUniformsAreReportedOnce) {
    open_with(kPassThrough);
    run("flip() flip() flip()");
    // These two are looked up when a frame is presented, not when the stage is built; three
    // presents still give one report each.
    EXPECT_EQ(count(" !! Couldn't find 'time' uniform in shader."), 1);
    EXPECT_EQ(count(" !! Couldn't find 'overlayCKey' uniform in shader."), 1);
    // A replacement looks them up again.
    run("shader(shader_text) flip() flip()");
    // The log was not cleared, so 2 means one report from the first program and one from its
    // replacement.
    EXPECT_EQ(count(" !! Couldn't find 'time' uniform in shader."), 2);
}

TEST_F(ShaderTest, OverlayComesThroughItsSampler) {
    open_with(R"glsl(#version 150
in vec2 texCoord;
out vec4 outColor;
uniform usampler2D screenData;
uniform usampler2D overlayData;
uniform int overlayCKey;
uniform vec3 palette[256];
void main() {
    uint o = texture(overlayData, texCoord).r;
    uint i = int(o) == overlayCKey ? texture(screenData, texCoord).r : o;
    outColor = vec4(palette[i], 1.0);
}
)glsl",
              "2, 1, 1, 'fixed', 'stretch'");
    // The overlay holds its key, 0, on the left and colour 6 on the right, so the left pixel shows
    // the screen's 3 and the right one the overlay.
    run("cls(3) newsrf(2, 1, 'o') target('o') pset(0, 0, 0) pset(1, 0, 6) target() winspec('overlay', 'o', 0) flip()");
    const auto colour = [](int i) { return pal_get().entries[i] & 0xFFFFFFu; };
    Picture p = shown(window());
    EXPECT_EQ(p.at(0, 0), colour(3));
    EXPECT_EQ(p.at(1, 0), colour(6));
    // Removed, the overlay's last picture stays in its texture.
    run("winspec('overlay', '', 0) target('o') cls(8) target() flip()");
    p = shown(window());
    // The surface was cleared to 8 after its removal, and no 8 shows: a removed overlay is no
    // longer uploaded.
    EXPECT_EQ(p.at(0, 0), colour(3));
    EXPECT_EQ(p.at(1, 0), colour(6));
}

TEST_F(ShaderTest, EveryWindowDrawsWithItsOwnContext) {
    run("newwin('plain', 4, 4, 1, 'fixed', 'stretch') cls(2)");
    run(std::string("shader_text = [==[") + kPassThrough + "]==]");
    run("newwin('b', 4, 4, 1, 'fixed', 'stretch', shader_text) cls(3)");
    run("newwin('c', 4, 4, 1, 'fixed', 'stretch', shader_text) cls(4)");
    // A window re-made for another flag keeps its stage, or its renderer
    // (SDL's OpenGL renderer marks its window as an OpenGL window too).
    run("winspec('top', true)");
    EXPECT_TRUE(win_is_on_top());
    run("window('plain') winspec('top', true)");
    EXPECT_TRUE(win_is_on_top());
    ASSERT_NE(win_find("plain")->renderer, nullptr);
    // The second round starts with whatever context the first one's reads left current, so a
    // window that did not select its own would draw elsewhere.
    for (int round = 0; round < 2; ++round) {
        win_present_all();
        for (const auto& [name, colour] : {std::pair{"plain", 2}, {"b", 3}, {"c", 4}})
            EXPECT_EQ(shown(win_find(name)).at(1, 1), pal_get().entries[colour] & 0xFFFFFFu) << name;
    }
    // Deleting "b" takes one context away while "c" is still in use; "c" must go on drawing with
    // its own.
    run("delwin('b') window('c') cls(5) flip()");
    EXPECT_EQ(shown(win_find("c")).at(0, 0), pal_get().entries[5] & 0xFFFFFFu);
}

// A PNG file as a picture.
Picture decode_png(const std::string& path) {
    unsigned char* rgba = nullptr;
    unsigned w = 0, h = 0;
    // ASSERT needs a function that returns nothing, so a failed decoding is recorded with EXPECT
    // and the function carries on.
    const unsigned error = lodepng_decode32_file(&rgba, &w, &h, path.c_str());
    EXPECT_EQ(error, 0u) << path << ": " << lodepng_error_text(error);
    Picture p{static_cast<int>(w), static_cast<int>(h), std::vector<uint32_t>(size_t{w} * h)};
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = uint32_t{rgba[i * 4]} << 16 | uint32_t{rgba[i * 4 + 1]} << 8 | rgba[i * 4 + 2];
    // lodepng's C interface allocates with malloc by default and leaves the buffer to the caller.
    std::free(rgba);
    return p;
}

TEST_F(ShaderTest, SnapshotsDrawTheShaderAtTheirOwnSize) {
    open_with(kPassThrough, "320, 180, 1, 'fixed', 'intscale'");
    // Cells of 16 x 9 pixels whose colour number grows to the right and downwards, so a snapshot
    // written bottom row first would differ.
    run(R"lua(
        for y = 0, 179 do for x = 0, 319 do pset(x, y, (flr(x / 16) + flr(y / 9)) % 34) end end
        flip()
    )lua");
    // Snapshots are drawn at other sizes than the window's, so this frame serves to show that they
    // leave the window's picture and viewport as they were.
    const Picture before = shown(window());
    struct Case {
        const char* path;  // as given
        const char* file;  // as written
        int w, h;
        std::vector<int> lit;
    };
    // 700 x 400 holds 320 x 180 twice, 640 x 360, which leaves bars of 60 / 2 = 30 and 40 / 2 =
    // 20. A name that ends in ".png" is kept; the check minds case, so "bars.PNG" gets a second
    // ending.
    const Case cases[] = {
        {"twice", "twice.png", 640, 360, {0, 0, 640, 360}},
        {"bars.png", "bars.png", 700, 400, {30, 20, 640, 360}},
        {"bars.PNG", "bars.PNG.png", 700, 400, {30, 20, 640, 360}},
    };
    for (const Case& c : cases) {
        // The last argument asks for the picture drawn by the shader; the call without it further
        // down takes the surface's own path, which serves as the reference.
        run("srfshot('" + std::string(c.path) + "', " + std::to_string(c.w) + ", " + std::to_string(c.h) + ", true)");
        const Picture shot = decode_png(root() + c.file);
        ASSERT_EQ(shot.w, c.w) << c.file;
        ASSERT_EQ(shot.h, c.h);
        // The same picture as the surface's own screenshot, upright.
        run("srfshot('plain_" + std::string(c.file) + "', " + std::to_string(c.w) + ", " + std::to_string(c.h) + ")");
        EXPECT_TRUE(shot == decode_png(root() + "plain_" + c.file)) << c.file;
        EXPECT_EQ(lit_area(shot), c.lit) << c.file;
        EXPECT_TRUE(log().has("  . Saved srfshot at " + std::string(c.file))) << log().text();
    }
    // The window still shows its frame, and the next present draws as before.
    EXPECT_TRUE(shown(window()) == before);
    run("flip()");
    EXPECT_TRUE(shown(window()) == before);
}

TEST_F(ShaderTest, SnapshotFailuresAreReported) {
    open_with(kPassThrough);
    // Larger than any texture GL gives.
    run("srfshot('huge', 100000, 100000, true)");
    EXPECT_TRUE(log().has(" !! Could not complete shader surfshot: framebuffer complete."));
    EXPECT_FALSE(std::filesystem::exists(root() + "huge.png"));
    // A file that cannot be written is no success.
    run("srfshot('no/such/folder/shot', 8, 4, true)");
    EXPECT_NE(log().text().find(" !! Couldn't save srfshot at "), std::string::npos) << log().text();
    // Covers the whole log so far, so neither failure may have claimed success.
    EXPECT_EQ(log().text().find("Saved srfshot"), std::string::npos);
    // Still works afterwards, at the size asked.
    run("srfshot('ok', 8, 4, true)");
    EXPECT_EQ(decode_png(root() + "ok.png").w, 8);
}

// Without OpenGL (SDL's dummy driver) a shader window is a renderer window.
class ShaderFallbackTest : public DisplayTest {};

// Both ways to a stage, newwin with a shader and shader() on an open window, must end in a working
// renderer window.
TEST_F(ShaderFallbackTest, NoOpenGLMeansTheRenderer) {
    run(std::string("made = newwin('a', 8, 4, 1, 'fixed', 'stretch', [==[") + kPassThrough + "]==])");
    EXPECT_EQ(values("made"), "true");
    EXPECT_NE(log().text().find(" !! Could not create OpenGL window for 'a': "), std::string::npos);
    EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, resorting to SDL rendering instead."));
    Window* a = win_find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shader, nullptr);
    EXPECT_NE(a->renderer, nullptr);
    // The failed shader() must not stop the script: cls and flip after it still run on the
    // renderer.
    run(std::string("shader([==[") + kPassThrough + "]==]) cls(3) flip()");
    EXPECT_TRUE(log().has(" !! Error while creating window with OpenGL shader, going back to SDL rendering instead."));
    EXPECT_EQ(a->shader, nullptr);
    // Both failures are warnings only, so a script runs on where there is no OpenGL.
    EXPECT_EQ(log().text().find("ERR"), std::string::npos) << log().text();
}

}  // namespace
