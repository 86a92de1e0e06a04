// The screen and overlay textures in the format each renderer takes without
// converting: the colour table packed for a 32-bit format holds SDL's own
// pixels of those colours, each renderer gets its own byte order, and every
// format a renderer offers shows the same picture, overlay key included.
#include <memory>
#include <vector>

#include "display_gl_support.h"
#include "talvo/gfx/palette.h"

namespace {

struct FormatFree {
    void operator()(SDL_PixelFormat* f) const { SDL_FreeFormat(f); }
};

uint32_t texture_format(SDL_Texture* texture) {
    uint32_t format = 0;
    SDL_QueryTexture(texture, &format, nullptr, nullptr, nullptr);
    return format;
}

TEST(TextureFormat, PackedTablesAreSdlsOwnPixels) {
    uint32_t argb[256];
    for (uint32_t i = 0; i < 256; ++i) argb[i] = (i % 3 ? 0xFF000000u : 0) | (i * 0x3A1F07u & 0xFFFFFFu);
    for (const uint32_t format :
         {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_BGRA8888,
          SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_BGRX8888}) {
        const std::unique_ptr<SDL_PixelFormat, FormatFree> f(SDL_AllocFormat(format));
        uint32_t packed[256];
        win_pack_table(argb, format, packed);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t c = argb[i];
            ASSERT_EQ(packed[i], SDL_MapRGBA(f.get(), c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, c >> 24))
                << SDL_GetPixelFormatName(format) << " entry " << i;
        }
    }
}

// On each renderer: a picture with an overlay, presented in the renderer's
// own formats and then in every 32-bit format it offers.
template <typename Base>
class FormatTest : public Base {
protected:
    Window* window_with_overlay() {
        this->run(R"lua(
            newwin('a', 4, 2, 1, 'fixed', 'stretch')
            palette({0x000000, 0x117F00, 0x2200FE, 0x3301EE, 0x000000})
            cls(1) pset(3, 1, 2)
            newsrf(4, 1, 'o') target('o') pset(0, 0, 0) pset(1, 0, 3) pset(2, 0, 4) pset(3, 0, 0) target()
            winspec('overlay', 'o', 0)
        )lua");
        return win_find("a");
    }

    // The overlay row (stretched over both screen rows) over the screen.
    static std::vector<uint32_t> expected() {
        return {0x117F00, 0x3301EE, 0x000000, 0x117F00, 0x117F00, 0x3301EE, 0x000000, 0x2200FE};
    }

    static std::vector<uint32_t> presented(Window* window) {
        win_present(window);
        return GlTest::shown(window).pixels;
    }

    void every_offered_format_shows_the_same(Window* window) {
        ASSERT_EQ(presented(window), expected());
        SDL_RendererInfo info;
        ASSERT_EQ(SDL_GetRendererInfo(window->renderer, &info), 0);
        int tried = 0;
        for (uint32_t i = 0; i < info.num_texture_formats; ++i) {
            const uint32_t format = info.texture_formats[i];
            if (SDL_ISPIXELFORMAT_FOURCC(format) || SDL_BYTESPERPIXEL(format) != 4) continue;
            SdlTexturePtr old_screen(window->screen_texture), old_overlay(window->overlay_texture);
            window->screen_texture = SDL_CreateTexture(window->renderer, format, SDL_TEXTUREACCESS_STREAMING, 4, 2);
            const uint32_t overlay_format = SDL_ISPIXELFORMAT_ALPHA(format) ? format : SDL_PIXELFORMAT_ARGB8888;
            window->overlay_texture =
                SDL_CreateTexture(window->renderer, overlay_format, SDL_TEXTUREACCESS_STREAMING, 4, 1);
            ASSERT_NE(window->screen_texture, nullptr) << SDL_GetPixelFormatName(format);
            ASSERT_NE(window->overlay_texture, nullptr) << SDL_GetPixelFormatName(format);
            SDL_SetTextureBlendMode(window->screen_texture, SDL_BLENDMODE_NONE);
            SDL_SetTextureBlendMode(window->overlay_texture, SDL_BLENDMODE_BLEND);
            EXPECT_EQ(presented(window), expected()) << SDL_GetPixelFormatName(format);
            ++tried;
        }
        EXPECT_GE(tried, 4);
        EXPECT_EQ(pal_get().entries[0] >> 24, 0xFFu);
    }
};

class SoftwareFormatTest : public FormatTest<GlTest> {
protected:
    const char* video_driver() const override { return "dummy"; }
};

class OpenGlFormatTest : public FormatTest<GlTest> {};

TEST_F(SoftwareFormatTest, TexturesTakeTheWindowsFormat) {
    Window* a = window_with_overlay();
    ASSERT_NE(a, nullptr);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(a->renderer, &info);
    ASSERT_TRUE(info.flags & SDL_RENDERER_SOFTWARE);
    // The dummy driver's window is XRGB: its blend needs the alpha byte.
    ASSERT_EQ(SDL_GetWindowPixelFormat(a->sdl_window), SDL_PIXELFORMAT_RGB888);
    EXPECT_EQ(texture_format(a->screen_texture), SDL_PIXELFORMAT_RGB888);
    EXPECT_EQ(texture_format(a->overlay_texture), SDL_PIXELFORMAT_ARGB8888);
    // A re-made screen keeps the window's format.
    run("winspec('screen', 6, 3)");
    EXPECT_EQ(texture_format(a->screen_texture), SDL_PIXELFORMAT_RGB888);
}

TEST_F(SoftwareFormatTest, EveryOfferedFormatShowsTheSamePicture) {
    every_offered_format_shows_the_same(window_with_overlay());
}

TEST_F(OpenGlFormatTest, TexturesTakeOpenGlsByteOrder) {
    Window* a = window_with_overlay();
    ASSERT_NE(a, nullptr);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(a->renderer, &info);
    ASSERT_STREQ(info.name, "opengl");
    EXPECT_EQ(texture_format(a->screen_texture), SDL_PIXELFORMAT_RGBA32);
    EXPECT_EQ(texture_format(a->overlay_texture), SDL_PIXELFORMAT_RGBA32);
    // Re-made for another window flag, the window keeps the byte order.
    run("winspec('top', true)");
    EXPECT_EQ(texture_format(a->screen_texture), SDL_PIXELFORMAT_RGBA32);
    EXPECT_EQ(texture_format(a->overlay_texture), SDL_PIXELFORMAT_RGBA32);
    EXPECT_EQ(presented(a), expected());
}

TEST_F(OpenGlFormatTest, EveryOfferedFormatShowsTheSamePicture) {
    every_offered_format_shows_the_same(window_with_overlay());
}

}  // namespace
