/*
 * Keeps an X11 window's bounding and input regions in step with what the program wants seen and
 * clicked. Attaching yields a handle only for an X11 window whose server offers the shape
 * extension; the other functions ignore a null handle, so callers need no platform test. The
 * handle remembers the last rectangles sent, which spares the server repeated requests, until
 * detaching frees it.
 */
#include "talvo/platform/window_shape.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <vector>

struct WindowShape {
    // Borrowed from SDL along with the window: detaching deletes only this struct.
    Display* display = nullptr;
    ::Window window = 0;
    std::vector<ShapeRect> sent;
    bool shaped = false;  // a shape was sent: detaching restores the rectangle
};

namespace {

void reset_region(const WindowShape& shape, int kind) {
    XShapeCombineMask(shape.display, shape.window, kind, 0, 0, None, ShapeSet);
}

}  // namespace

WindowShape* plat_shape_attach(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this version to learn the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(info.info.x11.display, &event_base, &error_base)) return nullptr;
    auto* shape = new WindowShape;
    shape->display = info.info.x11.display;
    shape->window = info.info.x11.window;
    return shape;
}

void plat_shape_set_visible(WindowShape* shape, const ShapeRect* rects, size_t count) {
    if (!shape) return;
    // Without the shaped test, a first call with no rectangles would match the initially empty
    // list and leave the window fully visible.
    if (shape->shaped && shape->sent.size() == count && std::equal(rects, rects + count, shape->sent.begin())) return;
    shape->sent.assign(rects, rects + count);
    std::vector<XRectangle> x_rects;
    x_rects.reserve(count);
    for (const ShapeRect& r : shape->sent)
        x_rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                           static_cast<unsigned short>(r.h)});
    XShapeCombineRectangles(shape->display, shape->window, ShapeBounding, 0, 0, x_rects.data(),
                            static_cast<int>(x_rects.size()), ShapeSet, YXBanded);
    XFlush(shape->display);
    shape->shaped = true;
}

void plat_shape_set_click_through(WindowShape* shape, bool on) {
    if (!shape) return;
    if (on)
        XShapeCombineRectangles(shape->display, shape->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        reset_region(*shape, ShapeInput);
    XFlush(shape->display);
}

void plat_shape_detach(WindowShape* shape) {
    if (!shape) return;
    reset_region(*shape, ShapeBounding);
    reset_region(*shape, ShapeInput);
    XFlush(shape->display);
    delete shape;
}
