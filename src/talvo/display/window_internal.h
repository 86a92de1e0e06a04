#pragma once
// Shared inside the display module: the registry, owners of SDL objects, and
// the steps that creation and re-creation have in common.
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "talvo/core/ordered_map.h"
#include "talvo/display/window.h"
#include "talvo/platform/window_shape.h"

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SdlRendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct SdlTextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SdlTexturePtr = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;

// Every open window by name, in creation order.
OrderedMap<Window*>& win_registry();
Window* win_current();

// What SDL draws a window with: renderer, screen texture and, with an
// overlay, the overlay texture. Made whole or not at all.
struct RenderSet {
    SdlRendererPtr renderer;
    SdlTexturePtr screen_texture;
    SdlTexturePtr overlay_texture;
};
// Makes the set for an SDL window (errors reported with the creation
// messages); the overlay texture only when `overlay` is given.
bool win_make_render_set(SDL_Window* sdl_window, const std::string& name, uint32_t screen_w, uint32_t screen_h,
                         const Surface* overlay, RenderSet& set);
SdlTexturePtr win_make_overlay_texture(SDL_Renderer* renderer, const Surface& overlay);
// A streaming screen texture of w x h, opaque (no blending, no modulation).
SdlTexturePtr win_make_screen_texture(SDL_Renderer* renderer, uint32_t w, uint32_t h);
// The 32-bit texture format the renderer takes without converting it, with
// an alpha byte when asked (the overlay blends).
uint32_t win_texture_format(SDL_Renderer* renderer, bool alpha);
// The steps of presenting on the SDL renderer, before SDL_RenderPresent:
// the screen and overlay turned into colours in their textures, then the
// window cleared and the textures drawn to it (its output size given back).
void win_present_upload(Window& window);
void win_present_draw(Window& window, int* W, int* H);
// The colours of an ARGB table as pixels of a 32-bit texture format.
void win_pack_table(const uint32_t* argb, uint32_t format, uint32_t* out);
// Puts a render set into the window and releases the one it had.
void win_take_render_set(Window& window, RenderSet& set);
// Releases every SDL object of the window (colour-key layer first).
void win_release_sdl_objects(Window& window);

// The window's SDL window made anew beside the old one, with a flag added or
// taken away: the old one's title, position, size and mode flags, and the
// OpenGL flag when the window has a shader stage. Null, with SDL's error
// pending, when SDL cannot make it.
SdlWindowPtr win_make_replacement(const Window& window, uint32_t sdl_flag, bool remove);
// Puts a replacement SDL window and its render set (empty on the OpenGL path)
// into the window, releasing the old ones.
void win_install_replacement(Window& window, SdlWindowPtr sdl_window, RenderSet& set);
// The colour-key layer follows the picture just presented.
void win_update_shape(Window& window, int W, int H);

void win_apply_screen_mode_to(Window& window);
void win_resize_screen_of(Window& window, int64_t w, int64_t h);
// A new window record (not registered) holding the SDL window and the screen
// surface of a w x h screen made at that scale.
Window* win_new_record(const std::string& name, SDL_Window* sdl_window, int32_t mode_code, Surface* screen, int64_t w,
                       int64_t h, double scale, bool system);
// The window no longer has an overlay. The surface stays protected while
// another window still draws it as its overlay.
void win_drop_overlay(Window& window);
// Makes the surface the window's screen: deleting its chunk is refused while
// the window has it.
void win_adopt_screen(Window& window, Surface* screen);
// Valid sizes of a screen, and of a window in desktop pixels, lie in
// 1 ... kMaxScreenSide each; otherwise the error "<what> size ... is out of range.".
bool win_check_size(const char* what, int64_t w, int64_t h);
// The parts of a W x H output that do not show the window's key colour, as
// rectangles in bands of equal rows, for the colour-key layer.
void win_visible_rects(const Window& window, int64_t W, int64_t H, std::vector<ShapeRect>& rects);
// SDL's last error as text.
std::string win_sdl_error();

// The window the current State names, swapped for the length of a scope.
class CurrentWindowScope {
public:
    explicit CurrentWindowScope(Window* window);
    ~CurrentWindowScope();
    CurrentWindowScope(const CurrentWindowScope&) = delete;
    CurrentWindowScope& operator=(const CurrentWindowScope&) = delete;

private:
    Window* saved_;
};
