// The EXIF orientation in the JPEG pipeline. The conversion can turn the picture a quarter
// turn anticlockwise as it converts; it does so whenever the turn the picture needs (the
// orientation's, then the screen's) swaps the sides, so all that is left is a mirror, done in
// place. Thumbnails are converted unturned and a thumbnail that the orientation turns is
// copied, turned, into a bitmap of its own: it is at most 54 x 54.
#include "imaging/JpegOrientation.h"

#include "imaging/Pixels16.h"

#include <cstring>

bool ScreenTurns(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight)
{
    bool shapeDiffers = screenWidth > screenHeight ? height > width : width > height;
    return shapeDiffers && (width > screenWidth || height > screenHeight);
}

bool ConversionTurns(int32_t width, int32_t height, int orientation, LoadPurpose purpose,
                     int32_t screenWidth, int32_t screenHeight)
{
    if (purpose == LoadPurpose::Thumbnail)
        return false;
    bool swaps = SwapsSides(TurnOfOrientation(orientation));
    bool screenTurns = swaps ? ScreenTurns(height, width, screenWidth, screenHeight)
                             : ScreenTurns(width, height, screenWidth, screenHeight);
    return swaps != screenTurns;
}

PixelTurn TurnAfterConversion(int orientation, const ScaleChoice& choice, LoadPurpose purpose)
{
    PixelTurn upright = TurnOfOrientation(orientation);
    if (purpose == LoadPurpose::Thumbnail)
        return upright;
    bool screenTurns = choice.rotated != SwapsSides(upright);
    PixelTurn shown = screenTurns ? ThenTurn(upright, QuarterTurnAnticlockwise()) : upright;
    if (!choice.rotated)
        return shown;
    return ThenTurn(InverseOf(QuarterTurnAnticlockwise()), shown);
}

int64_t TurnAfterConversionBytes(int orientation, const ScaleChoice& choice, LoadPurpose purpose)
{
    if (!SwapsSides(TurnAfterConversion(orientation, choice, purpose)))
        return 0;
    return int64_t(RoundUpToEven(choice.outHeight)) * choice.outWidth * 2;
}

bool TurnConvertedBitmap(const PixelTurn& turn, const ScaleChoice& choice, BitmapHandle* bitmap,
                         uint16_t** pixels, int32_t* pixelCount, uint16_t* copy)
{
    if (IsIdentity(turn))
        return true;
    PixelRows from = {*pixels, RoundUpToEven(choice.outWidth), choice.outWidth, choice.outHeight};
    if (!SwapsSides(turn)) {
        bool across = turn.xFromX < 0;
        bool down = turn.yFromY < 0;
        MirrorPixels(from, across, down);
        // The untouched copy holds the bitmap's words until brightness changes them.
        if (copy != nullptr)
            memcpy(copy, from.pixels, size_t(from.rowPixels) * size_t(from.height) * 2);
        return true;
    }
    // A turned thumbnail: a fresh (cleared) bitmap of the swapped sides.
    BitmapHeader16 header;
    if (!FillBitmapHeader16(&header, choice.outHeight, choice.outWidth))
        return false;
    ContextHandle screen = GetDrawingContext(NoHandle);
    void* memory = nullptr;
    BitmapHandle turned = CreateDibSection(screen, &header, RgbColoursUsage, &memory, NoHandle, 0);
    ReleaseDrawingContext(NoHandle, screen);
    if (turned == NoHandle || memory == nullptr) {
        if (turned != NoHandle)
            DeleteDrawingObject(turned);
        return false;
    }
    PixelRows to = {static_cast<uint16_t*>(memory), RoundUpToEven(choice.outHeight),
                    choice.outHeight, choice.outWidth};
    CopyTurned(from, turn, to);
    DeleteDrawingObject(*bitmap);
    *bitmap = turned;
    *pixels = to.pixels;
    *pixelCount = to.rowPixels * to.height;
    return true;
}
