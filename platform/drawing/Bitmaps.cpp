// Bitmaps: compatible bitmaps (16-bit, top row first), device-independent sections laid out as
// their header says, their descriptions, and deleting drawing objects.
#include "platform/drawing/Drawing.h"

#include <cstdlib>

std::mutex drawingObjectLock;

namespace {

// Larger bitmaps than this are refused rather than tried: 64 Mi pixels, 128 MiB.
constexpr int64_t LargestBitmapPixels = int64_t(1) << 26;
constexpr int LargestBitmapSide = 1 << 16;

bool IsOurSectionHeader(const BitmapHeader16* header)
{
    return header->headerSize == 40 && header->planes == 1 && header->bitsPerPixel == 16 &&
           header->compression == 3 && header->masks[0] == 0xF800 && header->masks[1] == 0x07E0 &&
           header->masks[2] == 0x001F;
}

}  // namespace

bool FillBitmapHeader16(BitmapHeader16* header, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    uint64_t imageBytes = uint64_t((int64_t(width) + 1) / 2 * 2) * uint64_t(height) * 2;
    if (imageBytes > UINT32_MAX)
        return false;
    *header = BitmapHeader16{};
    header->headerSize = 40;
    header->width = width;
    header->height = height;  // positive: bottom-up
    header->planes = 1;
    header->bitsPerPixel = 16;
    header->compression = 3;
    header->imageSize = static_cast<uint32_t>(imageBytes);
    header->xPixelsPerMetre = 3780;  // 96 dots an inch
    header->yPixelsPerMetre = 3780;
    header->coloursUsed = 3;
    header->masks[0] = 0xF800;
    header->masks[1] = 0x07E0;
    header->masks[2] = 0x001F;
    return true;
}

Bitmap* NewBitmap(int width, int height, int rowPixels, bool bottomUp, bool cleared)
{
    if (width <= 0 || height <= 0 || rowPixels < width)
        return nullptr;
    if (width > LargestBitmapSide || height > LargestBitmapSide)
        return nullptr;
    int64_t pixels = int64_t(rowPixels) * height;
    if (pixels > LargestBitmapPixels)
        return nullptr;
    // Large pixel memory is mapped on large pages and given back when the bitmap is deleted.
    uint16_t* memory =
        static_cast<uint16_t*>(AllocateLargeBlock(size_t(pixels) * sizeof(uint16_t), cleared));
    if (!memory)
        return nullptr;
    Bitmap* bitmap = static_cast<Bitmap*>(calloc(1, sizeof(Bitmap)));
    if (!bitmap) {
        FreeLargeMemory(memory);
        return nullptr;
    }
    bitmap->memory = memory;
    bitmap->surface.width = width;
    bitmap->surface.height = height;
    if (bottomUp) {
        bitmap->surface.top = memory + int64_t(height - 1) * rowPixels;
        bitmap->surface.rowStep = -rowPixels;
    } else {
        bitmap->surface.top = memory;
        bitmap->surface.rowStep = rowPixels;
    }
    return bitmap;
}

void FreeBitmap(Bitmap* bitmap)
{
    if (!bitmap)
        return;
    FreeLargeMemory(bitmap->memory);
    free(bitmap);
}

BitmapHandle HandleForBitmap(Bitmap* bitmap)
{
    if (!bitmap)
        return NoHandle;
    BitmapHandle handle = CreateHandle(HandleKind::Bitmap, bitmap);
    if (!handle)
        FreeBitmap(bitmap);
    return handle;
}

// The context only has to be a live one, or none: a compatible bitmap is always 16-bit.
BitmapHandle CreateCompatibleBitmap(ContextHandle context, int width, int height)
{
    if (context != NoHandle && !ContextOf(context))
        return NoHandle;
    return HandleForBitmap(NewBitmap(width, height, width, false));
}

namespace {

BitmapHandle MakeSection(ContextHandle context, const BitmapHeader16* header, uint32_t usage,
                         void** pixels, Handle section, bool cleared)
{
    if (pixels)
        *pixels = nullptr;
    if (!header || !IsOurSectionHeader(header) || usage != RgbColoursUsage || section != NoHandle)
        return NoHandle;
    if (context != NoHandle && !ContextOf(context))
        return NoHandle;
    int width = header->width;
    int height = header->height;
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return NoHandle;
    bool bottomUp = height > 0;
    if (!bottomUp)
        height = -height;
    // Rows hold a whole number of 32-bit words.
    int rowPixels = int((int64_t(width) + 1) / 2 * 2);
    Bitmap* bitmap = NewBitmap(width, height, rowPixels, bottomUp, cleared);
    if (!bitmap)
        return NoHandle;
    bitmap->section = true;
    BitmapHandle handle = HandleForBitmap(bitmap);
    if (handle && pixels)
        *pixels = bitmap->memory;
    return handle;
}

}  // namespace

BitmapHandle CreateDibSection(ContextHandle context, const BitmapHeader16* header, uint32_t usage,
                              void** pixels, Handle section, uint32_t offset)
{
    return MakeSection(context, header, usage, pixels, section, true);
}

BitmapHandle CreateUnclearedDibSection(ContextHandle context, const BitmapHeader16* header,
                                       uint32_t usage, void** pixels)
{
    return MakeSection(context, header, usage, pixels, NoHandle, false);
}

int GetObjectDescription(ObjectHandle object, int size, void* out)
{
    if (!out || size < int(sizeof(BitmapDescription)))
        return 0;
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    Bitmap* bitmap = static_cast<Bitmap*>(LookUpHandle(object, HandleKind::Bitmap));
    if (!bitmap)
        return 0;
    BitmapDescription description = {};
    description.type = 0;
    description.width = bitmap->surface.width;
    description.height = bitmap->surface.height;
    int rowStep = bitmap->surface.rowStep;
    description.bytesPerRow = (rowStep < 0 ? -rowStep : rowStep) * 2;
    description.planes = 1;
    description.bitsPerPixel = 16;
    description.pixels = bitmap->memory;
    *static_cast<BitmapDescription*>(out) = description;
    return int(sizeof(BitmapDescription));
}

// A bitmap or font still selected into a context is not deleted (false), so nothing can draw
// from freed memory; neither is the framebuffer. Brushes are only read by the fill that names
// them, so one may go at any time.
bool DeleteDrawingObject(ObjectHandle object)
{
    std::lock_guard<std::mutex> hold(drawingObjectLock);
    switch (KindOfHandle(object)) {
    case HandleKind::Bitmap: {
        Bitmap* bitmap = static_cast<Bitmap*>(LookUpHandle(object, HandleKind::Bitmap));
        if (!bitmap || bitmap->isScreen || bitmap->selectedCount > 0)
            return false;
        ReleaseHandle(object, HandleKind::Bitmap);
        FreeBitmap(bitmap);
        return true;
    }
    case HandleKind::Brush: {
        Brush* brush = static_cast<Brush*>(ReleaseHandle(object, HandleKind::Brush));
        delete brush;
        return brush != nullptr;
    }
    case HandleKind::Font: {
        if (FontIsSelected(object))
            return false;
        Font* font = static_cast<Font*>(ReleaseHandle(object, HandleKind::Font));
        if (!font)
            return false;
        FreeFont(font);
        return true;
    }
    default:
        return false;
    }
}
