// Presenting frames on the SDL renderer: the screen (and overlay) turned into
// colours through the screen palette and the global palette, placed by the
// screen mode; the overlay; the colour-key layer's shape.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "talvo/core/log.h"
#include "talvo/display/display.h"
#include "talvo/display/shader.h"
#include "talvo/display/window_internal.h"
#include "talvo/gfx/palette.h"
#include "talvo/gfx/surface.h"
#include "talvo/platform/window_shape.h"

namespace {

// One table per present: entry i is the colour shown for screen byte i.
void compose_table(const Window& window, uint32_t* table) {
    const uint32_t* colours = pal_get().entries;
    for (int i = 0; i < 256; ++i) table[i] = colours[window.screen_palette[i]];
}

// The overlay's table: its key, after the screen remap, is see-through.
void compose_overlay_table(const Window& window, uint32_t* table) {
    const uint32_t* colours = pal_get().entries;
    for (int i = 0; i < 256; ++i) {
        const uint8_t shown = window.screen_palette[i];
        table[i] = shown == window.overlay_key ? colours[shown] & 0x00FFFFFFu : colours[shown];
    }
}

// Where each channel of a 32-bit pixel format sits; false for formats of
// another size or with channels other than whole bytes.
struct ChannelShifts {
    uint32_t r, g, b, a;
    bool has_alpha;
};

bool byte_shift(uint32_t mask, uint32_t& shift) {
    for (shift = 0; shift < 32; shift += 8)
        if (mask == 0xFFu << shift) return true;
    return false;
}

bool channel_shifts(uint32_t format, ChannelShifts& out) {
    int bpp = 0;
    uint32_t rm = 0, gm = 0, bm = 0, am = 0;
    if (SDL_ISPIXELFORMAT_FOURCC(format) || SDL_BYTESPERPIXEL(format) != 4 ||
        !SDL_PixelFormatEnumToMasks(format, &bpp, &rm, &gm, &bm, &am))
        return false;
    if (!byte_shift(rm, out.r) || !byte_shift(gm, out.g) || !byte_shift(bm, out.b)) return false;
    out.has_alpha = am != 0;
    out.a = 0;
    return !out.has_alpha || byte_shift(am, out.a);
}

bool offers(const SDL_RendererInfo& info, uint32_t format) {
    for (uint32_t i = 0; i < info.num_texture_formats; ++i)
        if (info.texture_formats[i] == format) return true;
    return false;
}

// The same colours with an alpha channel, for a format without one.
uint32_t with_alpha(uint32_t format) {
    switch (format) {
    case SDL_PIXELFORMAT_RGB888: return SDL_PIXELFORMAT_ARGB8888;
    case SDL_PIXELFORMAT_BGR888: return SDL_PIXELFORMAT_ABGR8888;
    case SDL_PIXELFORMAT_RGBX8888: return SDL_PIXELFORMAT_RGBA8888;
    case SDL_PIXELFORMAT_BGRX8888: return SDL_PIXELFORMAT_BGRA8888;
    default: return format;
    }
}

bool upload(SDL_Texture* texture, const Surface& surface, const uint32_t* argb_table) {
    uint32_t format = SDL_PIXELFORMAT_ARGB8888;
    SDL_QueryTexture(texture, &format, nullptr, nullptr, nullptr);
    uint32_t table[256];
    win_pack_table(argb_table, format, table);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
    win_convert(surface.bytes(), surface.width, surface.height, table, static_cast<uint8_t*>(pixels), pitch);
    SDL_UnlockTexture(texture);
    return true;
}

// Collects the runs of visible pixels of one output row, left to right.
class RunCollector {
public:
    RunCollector(std::vector<ShapeRect>& out, int32_t row_y) : out_(out), row_y_(row_y) {}
    // Output pixels [from, to) are all visible or all not.
    void add(int64_t from, int64_t to, bool visible) {
        if (from >= to) return;
        if (visible && start_ < 0) start_ = from;
        if (!visible && start_ >= 0) close(from);
    }
    void finish(int64_t end) {
        if (start_ >= 0) close(end);
    }

private:
    void close(int64_t end) {
        out_.push_back({static_cast<int32_t>(start_), row_y_, static_cast<int32_t>(end - start_), 1});
        start_ = -1;
    }
    std::vector<ShapeRect>& out_;
    int32_t row_y_;
    int64_t start_ = -1;
};

// The source pixel (of n) that output pixel x shows, for a picture spanning
// [x0, x0 + w) of the output (w > 0); in 128 bits, since a picture may be
// far larger than its window.
int64_t source_of(int64_t x, int64_t x0, int64_t w, int64_t n) {
    return static_cast<int64_t>((__int128{x} - x0) * n / w);
}

// The first output pixel showing source pixel s or a later one.
__int128 first_showing(int64_t s, int64_t x0, int64_t w, int64_t n) { return x0 + (__int128{s} * w + n - 1) / n; }

// Walks the source pixels of a row of n pixels drawn over the output pixels
// [x0, x0 + w): `s` is the source pixel shown at the current output pixel
// and `past` the first output pixel showing a later one, stepped without
// dividing (a division per pixel costs more than the rest of the walk).
class SourceSteps {
public:
    SourceSteps(int64_t x, int64_t x0, int64_t w, int64_t n) : n_(n), step_q_(w / n), step_r_(w % n) {
        s = source_of(x, x0, w, n);
        const __int128 a = (__int128{s} + 1) * w + n - 1;
        past = x0 + a / n;
        rem_ = static_cast<int64_t>(a % n);
    }
    // Moves to the source pixel shown at output pixel x.
    void reach(int64_t x) {
        while (past <= x) {
            ++s;
            past += step_q_;
            rem_ += step_r_;
            if (rem_ >= n_) {
                rem_ -= n_;
                ++past;
            }
        }
    }
    int64_t s;
    __int128 past;

private:
    int64_t n_, step_q_, step_r_, rem_;
};

// The row of a surface of h rows that output row y shows, for a picture
// spanning rows [y0, y0 + ph) (ph > 0).
const uint8_t* source_row(const Surface& surface, int64_t y, int64_t y0, int64_t ph) {
    return surface.bytes() + source_of(y, y0, ph, surface.height) * int64_t{surface.width};
}

// Which screen and overlay indices show the key colour, as the present
// shows them: through the screen palette, the overlay's key index letting
// the screen through.
struct KeyTables {
    uint8_t screen_visible[256];  // 1: the index's colour is not the key
    uint8_t overlay[256];         // 0: see-through, 1: covers, visible, 2: covers, not visible
};

KeyTables key_tables(const Window& window) {
    uint32_t table[256], overlay_table[256];
    compose_table(window, table);
    compose_overlay_table(window, overlay_table);
    KeyTables t;
    for (int i = 0; i < 256; ++i) {
        t.screen_visible[i] = (table[i] & 0xFFFFFFu) != window.key_rgb;
        t.overlay[i] = !(overlay_table[i] >> 24) ? 0 : (overlay_table[i] & 0xFFFFFFu) != window.key_rgb ? 1 : 2;
    }
    return t;
}

// The runs of the picture's output pixels [from, to) of row y, for a
// screen alone: its row is scanned for changes of visibility, and only a
// change costs the division that places it.
void screen_runs(const Window& window, const ScreenRect& r, int64_t y, int64_t from, int64_t to, const KeyTables& t,
                 RunCollector& runs) {
    const Surface& screen = *window.screen;
    const int64_t n = screen.width;
    const uint8_t* row = source_row(screen, y, r.y, r.h);
    const int64_t first = source_of(from, r.x, r.w, n), last = source_of(to - 1, r.x, r.w, n);
    bool visible = t.screen_visible[row[first]];
    int64_t start = from;
    for (int64_t s = first + 1; s <= last; ++s) {
        if (t.screen_visible[row[s]] == visible) continue;
        const auto x = static_cast<int64_t>(first_showing(s, r.x, r.w, n));  // inside (from, to)
        runs.add(start, x, visible);
        start = x;
        visible = !visible;
    }
    runs.add(start, to, visible);
}

// The same with an overlay: output pixels are walked a source pixel at a
// time, within the span of one screen pixel and one overlay pixel every
// output pixel showing the same colour.
void overlaid_runs(const Window& window, const ScreenRect& r, int64_t y, int64_t from, int64_t to,
                   const KeyTables& t, RunCollector& runs) {
    const Surface& screen = *window.screen;
    const Surface& overlay = *window.overlay;
    const uint8_t* screen_row = source_row(screen, y, r.y, r.h);
    const uint8_t* overlay_row = source_row(overlay, y, r.y, r.h);
    SourceSteps sx(from, r.x, r.w, screen.width), ox(from, r.x, r.w, overlay.width);
    for (int64_t x = from; x < to;) {
        sx.reach(x);
        ox.reach(x);
        bool visible = t.screen_visible[screen_row[sx.s]];
        if (const uint8_t above = t.overlay[overlay_row[ox.s]]) visible = above == 1;
        const auto end = static_cast<int64_t>(std::min({sx.past, ox.past, __int128{to}}));
        runs.add(x, end, visible);
        x = end;
    }
}

// Whether output row y shows the picture of r.
bool picture_row(const ScreenRect& r, int64_t y) { return r.w > 0 && r.h > 0 && y >= r.y && y < __int128{r.y} + r.h; }

// Window pixel runs of one output row that do not show the key colour.
void visible_runs(const Window& window, const ScreenRect& r, int64_t W, int64_t y, const KeyTables& t,
                  std::vector<ShapeRect>& out) {
    const bool background_visible = window.key_rgb != 0;  // the renderer clears to black
    RunCollector runs(out, static_cast<int32_t>(y));
    const int64_t from = std::clamp<int64_t>(r.x, 0, W);
    const auto to = static_cast<int64_t>(std::clamp<__int128>(__int128{r.x} + r.w, 0, W));
    if (!picture_row(r, y) || from >= to) {
        runs.add(0, W, background_visible);
        runs.finish(W);
        return;
    }
    runs.add(0, from, background_visible);
    if (window.overlay)
        overlaid_runs(window, r, y, from, to, t, runs);
    else
        screen_runs(window, r, y, from, to, t, runs);
    runs.add(to, W, background_visible);
    runs.finish(W);
}

// One axis of a copy into the output: the texture's pixels [first, last) that
// show in the output (0 ... out) and where they go. The picture spans
// [at, at + size) of the output for `count` pixels. False when none shows.
bool visible_span(int64_t at, int64_t size, int64_t count, int64_t out, int& first, int& last, float& to,
                  float& extent) {
    if (size <= 0 || count <= 0) return false;
    // In 128 bits: a picture of the widest 64-bit size may start far before the output.
    const int64_t a = std::max<int64_t>(at, 0), b = static_cast<int64_t>(std::min<__int128>(__int128{at} + size, out));
    if (a >= b) return false;
    // The pixels covering a ... b, placed exactly.
    const auto pixels = [&](int64_t x, int64_t round_up) {
        return static_cast<int64_t>(((__int128{x} - at) * count + round_up) / size);
    };
    const int64_t p0 = pixels(a, 0), p1 = std::min(pixels(b, size - 1), count);
    const long double start = at + static_cast<long double>(p0) * size / count;
    const long double end = at + static_cast<long double>(p1) * size / count;
    first = static_cast<int>(p0);
    last = static_cast<int>(p1);
    // Pixels larger than the output: what shows of them fills the output.
    const bool huge = end - start > 2.0L * static_cast<long double>(out) + 64;
    to = static_cast<float>(huge ? a : start);
    extent = static_cast<float>(huge ? b - a : end - start);
    return true;
}

// Copies the texture into the picture's rectangle r of a W x H output. Only
// the pixels that show go to SDL, whose software renderer first scales a
// picture passing the output's edges into a surface of the whole picture's
// size (gigabytes at large scales).
int copy_visible(SDL_Renderer* renderer, SDL_Texture* texture, const ScreenRect& r, int W, int H) {
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    int x0, x1, y0, y1;
    SDL_FRect to;
    if (!visible_span(r.x, r.w, w, W, x0, x1, to.x, to.w) || !visible_span(r.y, r.h, h, H, y0, y1, to.y, to.h))
        return 0;
    const SDL_Rect from{x0, y0, x1 - x0, y1 - y0};
    return SDL_RenderCopyF(renderer, texture, &from, &to);
}

}  // namespace

uint32_t win_texture_format(SDL_Renderer* renderer, bool alpha) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return SDL_PIXELFORMAT_ARGB8888;
    ChannelShifts shifts;
    const auto usable = [&](uint32_t format) {
        return offers(info, format) && channel_shifts(format, shifts) && (shifts.has_alpha || !alpha);
    };
    // What each renderer takes without converting: the software renderer
    // blits into the window's own format (a plain copy when both match);
    // OpenGL takes bytes in R, G, B, A order (GL_RGBA, GL_UNSIGNED_BYTE) and
    // swizzles any other order on upload. Otherwise the renderer's own order
    // of preference.
    uint32_t wanted = SDL_PIXELFORMAT_UNKNOWN;
    if (info.flags & SDL_RENDERER_SOFTWARE) {
        if (SDL_Window* window = SDL_RenderGetWindow(renderer)) wanted = SDL_GetWindowPixelFormat(window);
    } else if (SDL_strncmp(info.name, "opengl", 6) == 0) {
        wanted = SDL_PIXELFORMAT_RGBA32;
    }
    // The overlay blends: it takes the same byte order with an alpha byte.
    if (alpha) wanted = with_alpha(wanted);
    if (usable(wanted)) return wanted;
    for (uint32_t i = 0; i < info.num_texture_formats; ++i)
        if (usable(info.texture_formats[i])) return info.texture_formats[i];
    return SDL_PIXELFORMAT_ARGB8888;
}

void win_pack_table(const uint32_t* argb, uint32_t format, uint32_t* out) {
    ChannelShifts s;
    if (format == SDL_PIXELFORMAT_ARGB8888 || !channel_shifts(format, s)) {
        std::memcpy(out, argb, 256 * sizeof *out);
        return;
    }
    const uint32_t keep_alpha = s.has_alpha ? 0xFFu : 0u;  // formats without alpha leave their spare byte 0
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = argb[i];
        out[i] = (c >> 24 & keep_alpha) << s.a | (c >> 16 & 0xFF) << s.r | (c >> 8 & 0xFF) << s.g | (c & 0xFF) << s.b;
    }
}

SdlTexturePtr win_make_screen_texture(SDL_Renderer* renderer, uint32_t w, uint32_t h) {
    SdlTexturePtr texture(SDL_CreateTexture(renderer, win_texture_format(renderer, false), SDL_TEXTUREACCESS_STREAMING,
                                            static_cast<int>(w), static_cast<int>(h)));
    if (!texture) return texture;
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(texture.get(), 255, 255, 255);
    SDL_SetTextureAlphaMod(texture.get(), 255);
    return texture;
}

void win_update_shape(Window& window, int W, int H) {
    if (!window.shape) window.shape = plat_shape_attach(window.sdl_window);
    if (!window.shape) return;
    static std::vector<ShapeRect> rects;
    win_visible_rects(window, W, H, rects);
    plat_shape_set_visible(window.shape, rects.data(), rects.size());
}

void win_convert(const uint8_t* in, uint32_t w, uint32_t h, const uint32_t* table, uint8_t* out, int pitch) {
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = in + size_t{y} * w;
        auto* d = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(y) * pitch);
        uint32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            d[x] = table[s[x]];
            d[x + 1] = table[s[x + 1]];
            d[x + 2] = table[s[x + 2]];
            d[x + 3] = table[s[x + 3]];
            d[x + 4] = table[s[x + 4]];
            d[x + 5] = table[s[x + 5]];
            d[x + 6] = table[s[x + 6]];
            d[x + 7] = table[s[x + 7]];
        }
        for (; x < w; ++x) d[x] = table[s[x]];
    }
}

ScreenRect win_screen_rect(const Window& window, int64_t W, int64_t H) {
    const int64_t w = window.screen->width, h = window.screen->height;
    ScreenRect r;
    switch (window.screen_mode) {
    case 1:
        r.w = W;
        r.h = H;
        break;
    case 2:
    case 3: {
        // SDL's own placement of a logical size, in its single precision.
        const float want = static_cast<float>(w) / static_cast<float>(h);
        const float real = static_cast<float>(W) / static_cast<float>(H);
        float scale;
        if (window.screen_mode == 2) {
            scale = static_cast<float>(want > real ? W / w : H / h);
            if (scale < 1.0f) scale = 1.0f;
            r.w = static_cast<int64_t>(std::floor(w * scale));
            r.h = static_cast<int64_t>(std::floor(h * scale));
            r.x = (W - r.w) / 2;
            r.y = (H - r.h) / 2;
        } else if (std::fabs(want - real) < 0.0001f) {
            r.w = W;
            r.h = H;
        } else if (want > real) {
            scale = static_cast<float>(W) / static_cast<float>(w);
            r.w = W;
            r.h = static_cast<int64_t>(std::floor(h * scale));
            r.y = (H - r.h) / 2;
        } else {
            scale = static_cast<float>(H) / static_cast<float>(h);
            r.h = H;
            r.w = static_cast<int64_t>(std::floor(w * scale));
            r.x = (W - r.w) / 2;
        }
        break;
    }
    default: {
        const ShotLayout l = srf_shot_layout(4, window.scale_x, window.scale_y, W, H, w, h);
        r = {l.ox, l.oy, l.dw, l.dh};
        break;
    }
    }
    return r;
}

void win_visible_rects(const Window& window, int64_t W, int64_t H, std::vector<ShapeRect>& rects) {
    rects.clear();
    const KeyTables tables = key_tables(window);
    const ScreenRect r = win_screen_rect(window, W, H);
    static std::vector<ShapeRect> row;
    size_t band_start = 0;  // the rectangles of the last band of equal rows
    std::pair<int64_t, int64_t> last_sources{-1, -1};
    for (int64_t y = 0; y < H; ++y) {
        // Rows showing the same screen and overlay rows as the row above have
        // its runs: they only make its band taller.
        std::pair<int64_t, int64_t> sources{-2, -2};  // outside the picture
        if (picture_row(r, y)) {
            sources.first = source_of(y, r.y, r.h, window.screen->height);
            if (window.overlay) sources.second = source_of(y, r.y, r.h, window.overlay->height);
        }
        if (y > 0 && sources == last_sources) {
            for (size_t i = band_start; i < rects.size(); ++i) ++rects[i].h;
            continue;
        }
        last_sources = sources;
        row.clear();
        visible_runs(window, r, W, y, tables, row);
        // A row like the band above it only makes that band taller.
        const size_t band_size = rects.size() - band_start;
        bool same = y > 0 && band_size == row.size();
        for (size_t i = 0; same && i < row.size(); ++i)
            same = rects[band_start + i].x == row[i].x && rects[band_start + i].w == row[i].w;
        if (same) {
            for (size_t i = band_start; i < rects.size(); ++i) ++rects[i].h;
            continue;
        }
        band_start = rects.size();
        rects.insert(rects.end(), row.begin(), row.end());
    }
}

void win_apply_screen_mode_to(Window& window) {
    SDL_Renderer* renderer = window.renderer;
    if (!renderer) return;
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    switch (window.screen_mode) {
    case 2:
        SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
        SDL_RenderSetLogicalSize(renderer, static_cast<int>(window.screen->width),
                                 static_cast<int>(window.screen->height));
        break;
    case 3:
        SDL_RenderSetIntegerScale(renderer, SDL_FALSE);
        SDL_RenderSetLogicalSize(renderer, static_cast<int>(window.screen->width),
                                 static_cast<int>(window.screen->height));
        break;
    default:
        SDL_RenderSetLogicalSize(renderer, 0, 0);
        SDL_RenderSetIntegerScale(renderer, SDL_FALSE);
        break;
    }
    SDL_RenderClear(renderer);
}

void win_apply_screen_mode() {
    if (Window* window = win_current()) win_apply_screen_mode_to(*window);
}

void win_present_upload(Window& window) {
    uint32_t table[256];
    compose_table(window, table);
    if (!upload(window.screen_texture, *window.screen, table))
        log_error(std::string("Could not lock SDL texture for writing: ") + SDL_GetError());
    if (window.overlay && window.overlay_texture) {
        uint32_t overlay_table[256];
        compose_overlay_table(window, overlay_table);
        upload(window.overlay_texture, *window.overlay, overlay_table);
    }
}

void win_present_draw(Window& window, int* W, int* H) {
    SDL_Renderer* renderer = window.renderer;
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderClear(renderer);
    SDL_GetRendererOutputSize(renderer, W, H);
    // The logical size (or the whole window) places the picture, or its rectangle does.
    const bool placed = window.screen_mode < 1 || window.screen_mode > 3;
    const ScreenRect r = placed ? win_screen_rect(window, *W, *H) : ScreenRect{};
    const auto copy = [&](SDL_Texture* texture) {
        return placed ? copy_visible(renderer, texture, r, *W, *H) : SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    };
    if (copy(window.screen_texture) < 0) log_error(std::string("Rendering error: ") + SDL_GetError());
    if (window.overlay && window.overlay_texture) copy(window.overlay_texture);
}

void win_present(Window* window) {
    if (window->shader) {
        shd_present(window);
        return;
    }
    if (!window->renderer) return;
    win_present_upload(*window);
    int W = 0, H = 0;
    win_present_draw(*window, &W, &H);
    SDL_RenderPresent(window->renderer);
    if (window->colour_key >= 0) win_update_shape(*window, W, H);
}

void win_present_all() {
    for (const auto& entry : win_registry()) win_present(entry.second);
}

void win_present_current() {
    if (Window* window = win_current()) win_present(window);
}

void win_present_named(const std::string& name) {
    Window* window = win_find(name);
    if (!window) {
        log_error("Window '" + name + "' doesn't exist.");
        return;
    }
    win_present(window);
}

void win_set_overlay(const std::string& surface_name, uint8_t key) {
    Window* window = win_current();
    if (!window) return;
    const auto drop_previous = [window] {
        win_drop_overlay(*window);
        SdlTexturePtr previous(window->overlay_texture);
        window->overlay_texture = nullptr;
    };
    if (surface_name.empty()) {
        drop_previous();
        log_info("Removed overlay on " + window->name);
        return;
    }
    Surface* surface = srf_find(surface_name);
    if (!surface) {
        log_error("Cannot use inexistant surface '" + surface_name + "' as sreen overlay.");
        return;
    }
    drop_previous();
    window->overlay = surface;
    surface->is_protected = 1;
    if (window->renderer && !window->shader)
        window->overlay_texture = win_make_overlay_texture(window->renderer, *surface).release();
    window->overlay_key = key;
    shd_upload_overlay_size(window, false);
    log_info("Set " + surface_name + " as overlay surface for " + window->name);
}

std::string win_get_overlay_name() {
    const Window* window = win_current();
    return window && window->overlay ? window->overlay->name : "";
}

void win_palette_changed() {
    // Windows on the SDL renderer read the palette at every present.
    for (const auto& entry : win_registry())
        if (entry.second->shader) shd_upload_palette(entry.second, false);
}
