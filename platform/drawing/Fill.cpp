// Solid brushes and filling rectangles (right and bottom edges excluded, clipped to the surface).
#include "platform/drawing/Drawing.h"

#include <algorithm>
#include <new>

BrushHandle CreateSolidBrush(Colour colour)
{
    // The colour is converted once, here, so a fill only has to write the finished 16-bit word.
    Brush* brush = new (std::nothrow) Brush{PixelFromColour(colour)};
    if (!brush)
        return NoHandle;
    BrushHandle handle = CreateHandle(HandleKind::Brush, brush);
    if (!handle)
        delete brush;
    return handle;
}

int FillRectangle(ContextHandle context, const Rect* rect, BrushHandle brush)
{
    DrawingContext* found = ContextOf(context);
    Surface* surface = SurfaceOfContext(context);
    if (!found || !surface || !rect)
        return 0;
    // The pixel is copied out under the lock, so the fill below no longer needs the brush.
    uint16_t pixel;
    {
        std::lock_guard<std::mutex> hold(drawingObjectLock);
        Brush* chosen = static_cast<Brush*>(LookUpHandle(brush, HandleKind::Brush));
        if (!chosen)
            return 0;
        pixel = chosen->pixel;
    }
    // On a surface 8 pixels wide, a rectangle from -5 to 10 fills columns 0 to 7. One that is
    // empty, inverted or wholly outside counts as success with nothing drawn or shown.
    int left = std::max(rect->left, 0);
    int top = std::max(rect->top, 0);
    int right = std::min(rect->right, surface->width);
    int bottom = std::min(rect->bottom, surface->height);
    if (left >= right || top >= bottom)
        return 1;
    for (int y = top; y < bottom; y++) {
        // rowStep counts pixels, not bytes, from one row to the next.
        uint16_t* row = surface->top + int64_t(y) * surface->rowStep;
        std::fill(row + left, row + right, pixel);
    }
    ShowIfScreen(found);
    return 1;
}
