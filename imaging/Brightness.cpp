// Brightness: recolours the JPEG picture on the viewer page from its untouched copy, so levels
// can go back and forth without the picture wearing.
#include "imaging/Brightness.h"

#include "app/AppState.h"
#include "imaging/Pixels16.h"

#include <cstring>

namespace {

// The picture's life between the JPEG pipeline and the recolouring, beside what AppState holds
// of it (basePixels, imagePixels, pixelCount). User-interface thread only.
struct PictureLife {
    // The bitmap whose pixel memory imagePixels is. Brightness writes only while it still
    // exists.
    BitmapHandle publishedBitmap = NoHandle;
    // The untouched copy a full-picture decode is writing, not yet published.
    uint16_t* preparedCopy = nullptr;
    int32_t preparedCount = 0;
};
PictureLife picture;

}  // namespace

void BuildBrightnessTable(int level, uint8_t table[256])
{
    for (int32_t i = 0; i < 256; i++) {
        int32_t b;
        int32_t entry;
        if (level <= NeutralBrightness) {
            b = i * (level + 156) / 256;
            b = b < 0 ? 0 : (b > 255 ? 255 : b);
            entry = i * (b - i + 256) / 256;
        } else {
            b = (level - NeutralBrightness) + i * (level + 156) / 256;
            b = b < 0 ? 0 : (b > 255 ? 255 : b);
            entry = (i * i + (256 - i) * b) / 256;
        }
        table[i] = static_cast<uint8_t>(entry);
    }
}

void ForgetPublishedPicture()
{
    if (picture.preparedCopy != nullptr)
        FreeLargeMemory(picture.preparedCopy);
    picture.preparedCopy = nullptr;
    picture.preparedCount = 0;
    if (appState.basePixels != nullptr)
        FreeLargeMemory(appState.basePixels);
    appState.basePixels = nullptr;
    appState.imagePixels = nullptr;
    appState.pixelCount = 0;
    picture.publishedBitmap = NoHandle;
}

uint16_t* PrepareBaseCopy(int32_t pixelCount)
{
    ForgetPublishedPicture();
    if (pixelCount <= 0)
        return nullptr;
    picture.preparedCopy = static_cast<uint16_t*>(
        AllocateLargeMemory(static_cast<size_t>(pixelCount) * sizeof(uint16_t)));
    picture.preparedCount = picture.preparedCopy != nullptr ? pixelCount : 0;
    return picture.preparedCopy;
}

bool PublishPicture(BitmapHandle bitmap, uint16_t* pixels, int32_t pixelCount)
{
    uint16_t* copy = nullptr;
    if (picture.preparedCopy != nullptr && picture.preparedCount == pixelCount) {
        copy = picture.preparedCopy;  // already holds the bitmap's pixels
        picture.preparedCopy = nullptr;
        picture.preparedCount = 0;
    }
    ForgetPublishedPicture();
    if (bitmap == NoHandle || pixels == nullptr || pixelCount <= 0) {
        if (copy != nullptr)
            FreeLargeMemory(copy);
        return true;
    }
    size_t bytes = static_cast<size_t>(pixelCount) * sizeof(uint16_t);
    if (copy == nullptr) {
        copy = static_cast<uint16_t*>(AllocateLargeMemory(bytes));
        if (copy == nullptr)
            return false;
        memcpy(copy, pixels, bytes);
    }
    appState.basePixels = copy;
    appState.imagePixels = pixels;
    appState.pixelCount = pixelCount;
    picture.publishedBitmap = bitmap;
    return true;
}

void AdoptPicture(BitmapHandle bitmap, uint16_t* pixels, int32_t pixelCount, uint16_t* copy)
{
    ForgetPublishedPicture();
    if (bitmap == NoHandle || pixels == nullptr || copy == nullptr || pixelCount <= 0) {
        if (copy != nullptr)
            FreeLargeMemory(copy);
        return;
    }
    appState.basePixels = copy;
    appState.imagePixels = pixels;
    appState.pixelCount = pixelCount;
    picture.publishedBitmap = bitmap;
}

namespace {

// A bitmap deleted without ForgetPublishedPicture still must not be written: its handle is
// refused once it is gone.
bool PublishedBitmapExists()
{
    BitmapDescription description;
    return GetObjectDescription(picture.publishedBitmap, sizeof description, &description) != 0;
}

}  // namespace

void ApplyBrightness(int level)
{
    uint8_t* table = appState.brightnessTable;
    BuildBrightnessTable(level, table);
    if (appState.basePixels == nullptr)
        return;
    if (!appState.isJpeg)
        return;
    if (!PublishedBitmapExists()) {
        ForgetPublishedPicture();
        return;
    }
    const uint16_t* base = appState.basePixels;
    uint16_t* image = appState.imagePixels;
    int32_t count = appState.pixelCount;
    if (count <= 0 || image == nullptr)
        return;
    if (level == NeutralBrightness) {
        memcpy(image, base, static_cast<size_t>(count) * sizeof(uint16_t));
        return;
    }
    for (int32_t k = 0; k < count; k++) {
        uint32_t p = base[k];
        image[k] =
            PackRgb565(table[(p >> 8) & 0xF8], table[(p >> 3) & 0xFC], table[(p & 0x1F) << 3]);
    }
}
