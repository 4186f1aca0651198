// The framebuffer, the device's capabilities and the colour conversion.
#include "platform/drawing/Drawing.h"

#include <thread>

namespace {

// The thread that opened the display: the device's user-interface thread.
std::thread::id userInterfaceThread;

constexpr int LargestScreenSide = 8192;

}  // namespace

bool OpenDisplay(int width, int height)
{
    // The earlier screen goes before the size is checked, so OpenDisplay(0, 0) returns false and
    // leaves no screen at all.
    CloseDisplay();
    if (width <= 0 || height <= 0 || width > LargestScreenSide || height > LargestScreenSide)
        return false;
    Bitmap* screen = NewBitmap(width, height, width, false);
    if (!screen)
        return false;
    // This mark is what makes SelectIntoContext refuse to put the framebuffer into a memory
    // context.
    screen->isScreen = true;
    // HandleForBitmap frees the bitmap itself when the table is full, so the failure path must not
    // free it again.
    BitmapHandle handle = HandleForBitmap(screen);
    if (!handle)
        return false;
    device.screen = handle;
    userInterfaceThread = std::this_thread::get_id();
    return true;
}

void CloseDisplay()
{
    if (device.screen == NoHandle)
        return;
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    Bitmap* screen = static_cast<Bitmap*>(ReleaseHandle(device.screen, HandleKind::Bitmap));
    device.screen = NoHandle;
    FreeBitmap(screen);
}

bool OnUserInterfaceThread()
{
    return std::this_thread::get_id() == userInterfaceThread;
}

int GetDeviceCapability(ContextHandle context, int index)
{
    // The context only has to exist: a memory context is told the screen's size too, not that of
    // its selected bitmap.
    if (!ContextOf(context))
        return 0;
    Bitmap* screen = static_cast<Bitmap*>(LookUpHandle(device.screen, HandleKind::Bitmap));
    switch (index) {
    case CapabilityBitsPerPixel:
        return 16;
    case CapabilityWidth:
        return screen ? screen->surface.width : 0;
    case CapabilityHeight:
        return screen ? screen->surface.height : 0;
    default:
        return 0;
    }
}

// Red sits in the lowest byte of a colour but in the top 5 bits of a pixel; the low bits of each
// part are dropped. 0x0080FF has red 255, green 128 and blue 0, giving 31 << 11 | 32 << 5 | 0 =
// 0xFC00.
uint16_t PixelFromColour(Colour colour)
{
    uint32_t red = colour & 0xFF;
    uint32_t green = (colour >> 8) & 0xFF;
    uint32_t blue = (colour >> 16) & 0xFF;
    return uint16_t((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

void ShowIfScreen(const DrawingContext* context)
{
    if (context->memory || context->window != NoHandle)
        return;
    // Without an open device or a presenting host, the drawing simply stays in the framebuffer.
    if (!device.open || !host || !host->present)
        return;
    Bitmap* screen = static_cast<Bitmap*>(LookUpHandle(device.screen, HandleKind::Bitmap));
    if (screen)
        host->present(&screen->surface);
}
