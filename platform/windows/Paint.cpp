// The paint frame: begin gives a context on the framebuffer and the erase flag, end shows it.
#include "platform/DeviceInternal.h"

const Surface* ScreenSurface()
{
    Bitmap* screen = static_cast<Bitmap*>(LookUpHandle(device.screen, HandleKind::Bitmap));
    return screen ? &screen->surface : nullptr;
}

void PresentScreen()
{
    const Surface* screen = ScreenSurface();
    if (screen && device.open)
        host->present(screen);
}

ContextHandle BeginPaint(WindowHandle window, PaintRecord* paint)
{
    bool erase = false;
    if (!paint || !ValidateWindow(window, &erase))
        return NoHandle;
    // Validated here, so an invalidation made while painting asks for another paint.
    paint->context = CreateScreenContext(window);
    paint->erase = erase ? 1 : 0;
    paint->area = Rect{0, 0, device.options.screenWidth, device.options.screenHeight};
    return paint->context;
}

bool EndPaint(WindowHandle window, const PaintRecord* paint)
{
    if (!paint || !WindowOf(window))
        return false;
    if (paint->context != NoHandle)
        ReleaseDrawingContext(window, paint->context);
    PresentScreen();
    return true;
}
