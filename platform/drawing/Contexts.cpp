// Drawing contexts: the screen's and a window's (both draw into the framebuffer) and memory
// contexts (they draw into the bitmap selected into them), and selecting objects into them.
#include "platform/drawing/Drawing.h"

#include <new>

namespace {

ContextHandle NewContext(WindowHandle window, bool memory)
{
    DrawingContext* context = new (std::nothrow) DrawingContext{};
    if (!context)
        return NoHandle;
    context->window = window;
    context->memory = memory;
    context->bitmap = memory ? NoHandle : device.screen;
    context->textColour = 0;
    context->backgroundMode = BackgroundOpaque;
    ContextHandle handle = CreateHandle(HandleKind::Context, context);
    if (!handle) {
        delete context;
        return NoHandle;
    }
    context->self = handle;
    return handle;
}

// Lets go of what a context holds and frees it. drawingObjectLock held.
void EndContext(DrawingContext* context)
{
    if (context->memory) {
        Bitmap* bitmap = static_cast<Bitmap*>(LookUpHandle(context->bitmap, HandleKind::Bitmap));
        if (bitmap)
            bitmap->selectedCount--;
    }
    CountFontSelection(context->font, -1);
    ReleaseHandle(context->self, HandleKind::Context);
    // The starting bitmap goes with the context unless the program put it to use elsewhere.
    Bitmap* own = static_cast<Bitmap*>(LookUpHandle(context->ownBitmap, HandleKind::Bitmap));
    if (own && own->selectedCount == 0) {
        ReleaseHandle(context->ownBitmap, HandleKind::Bitmap);
        FreeBitmap(own);
    }
    delete context;
}

}  // namespace

DrawingContext* ContextOf(ContextHandle context)
{
    return static_cast<DrawingContext*>(LookUpHandle(context, HandleKind::Context));
}

ContextHandle CreateScreenContext(WindowHandle window)
{
    return NewContext(window, false);
}

ContextHandle GetDrawingContext(WindowHandle window)
{
    if (window != NoHandle && KindOfHandle(window) != HandleKind::Window)
        return NoHandle;
    return NewContext(window, false);
}

// A window's context is shown when its paint ends (EndPaint), not here.
int ReleaseDrawingContext(WindowHandle window, ContextHandle context)
{
    DrawingContext* found = ContextOf(context);
    if (!found || found->memory)
        return 0;
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    EndContext(found);
    return 1;
}

// A new memory context starts with a 1x1 bitmap selected, as the program expects.
ContextHandle CreateMemoryContext(ContextHandle compatibleWith)
{
    if (compatibleWith != NoHandle && !ContextOf(compatibleWith))
        return NoHandle;
    BitmapHandle own = CreateCompatibleBitmap(NoHandle, 1, 1);
    if (!own)
        return NoHandle;
    ContextHandle handle = NewContext(NoHandle, true);
    if (!handle) {
        DeleteDrawingObject(own);
        return NoHandle;
    }
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    DrawingContext* context = ContextOf(handle);
    Bitmap* bitmap = static_cast<Bitmap*>(LookUpHandle(own, HandleKind::Bitmap));
    bitmap->selectedCount = 1;
    context->bitmap = own;
    context->ownBitmap = own;
    return handle;
}

bool DeleteMemoryContext(ContextHandle context)
{
    DrawingContext* found = ContextOf(context);
    if (!found || !found->memory)
        return false;
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    EndContext(found);
    return true;
}

// Bitmaps go into memory contexts only; the framebuffer is never selected.
ObjectHandle SelectIntoContext(ContextHandle context, ObjectHandle object)
{
    DrawingContext* found = ContextOf(context);
    if (!found)
        return NoHandle;
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    switch (KindOfHandle(object)) {
    case HandleKind::Bitmap: {
        Bitmap* bitmap = static_cast<Bitmap*>(LookUpHandle(object, HandleKind::Bitmap));
        if (!found->memory || !bitmap || bitmap->isScreen)
            return NoHandle;
        BitmapHandle previous = found->bitmap;
        if (previous == object)
            return previous;
        Bitmap* old = static_cast<Bitmap*>(LookUpHandle(previous, HandleKind::Bitmap));
        if (old)
            old->selectedCount--;
        bitmap->selectedCount++;
        found->bitmap = object;
        return previous;
    }
    case HandleKind::Brush: {
        BrushHandle previous = found->brush;
        found->brush = object;
        return previous;
    }
    case HandleKind::Font: {
        FontHandle previous = found->font;
        if (previous == object)
            return previous;
        CountFontSelection(previous, -1);
        CountFontSelection(object, +1);
        found->font = object;
        return previous;
    }
    default:
        return NoHandle;
    }
}

Surface* SurfaceOfContext(ContextHandle context)
{
    DrawingContext* found = ContextOf(context);
    if (!found)
        return nullptr;
    Bitmap* bitmap = static_cast<Bitmap*>(LookUpHandle(found->bitmap, HandleKind::Bitmap));
    return bitmap ? &bitmap->surface : nullptr;
}
