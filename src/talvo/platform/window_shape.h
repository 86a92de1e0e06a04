#pragma once
// Our own colour-key layer, in place of a layered window: on X11 the window's
// shape leaves out the pixels of the key colour and, with click-through, its
// input region is empty, so clicks reach whatever lies below. Chosen at run
// time: a window of any other video driver has no layer, and a colour key
// there changes nothing on screen.
#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct WindowShape;

// One visible rectangle of a window, in window pixels.
struct ShapeRect {
    int32_t x, y, w, h;
    bool operator==(const ShapeRect&) const = default;
};

// The layer of an X11 window whose server has the shape extension; null otherwise.
WindowShape* plat_shape_attach(SDL_Window* window);
// Makes exactly these rectangles visible (sorted by row bands, then by x). The
// server is only told when the set differs from the last one sent.
void plat_shape_set_visible(WindowShape* shape, const ShapeRect* rects, size_t count);
// Clicks pass through the whole window (empty input region), or land on it again.
void plat_shape_set_click_through(WindowShape* shape, bool on);
// The whole window visible and taking input again; frees the layer.
void plat_shape_detach(WindowShape* shape);
