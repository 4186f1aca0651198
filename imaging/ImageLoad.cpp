// The image loading front: JPEG files by name to our own pipeline, everything else to the
// platform's image decompression library.
#include "imaging/ImageLoad.h"

#include "app/AppState.h"
#include "imaging/JpegPipeline.h"

#include <cstring>

namespace {

constexpr uint32_t WorkBufferSize = 16384;

// Thumbnails are made on the worker thread while the viewer may show a picture, so only
// full-picture loads say which path the picture on the viewer page took.
void RecordPath(bool thumbnail, bool jpeg)
{
    if (!thumbnail)
        appState.isJpeg = jpeg;
}

// JPEG files go by their name to the program's own pipeline.
bool NamedAsJpeg(const WideChar* fileName)
{
    return FindWideSubstring(fileName, u".jp") != nullptr ||
           FindWideSubstring(fileName, u".JP") != nullptr;
}

// Every other file goes to the image decompression library.
BitmapHandle DecompressFile(WindowHandle window, const WideChar* fileName, bool thumbnail)
{
    uint8_t workBuffer[WorkBufferSize];
    memset(workBuffer, 0, sizeof workBuffer);
    BitmapHandle bitmap = NoHandle;
    FileHandle file = OpenFileOf(fileName, AccessRead, ShareRead, nullptr, OpenExisting,
                                 AttributeNormal, NoHandle);
    if (file == InvalidHandle)
        return NoHandle;

    ContextHandle context = GetDrawingContext(window);

    // The record's address and handle fields are pointer-sized on a 64-bit host, so it is
    // larger than the device's 60 bytes; the decoder is told its real size.
    DecoderRequest request;
    request.recordSize = sizeof request;
    request.workBuffer = workBuffer;
    request.workBufferSize = WorkBufferSize;
    request.workBufferFill = 0;
    request.bitmapOut = &bitmap;
    request.rendererOut = nullptr;
    request.bitDepth = GetDeviceCapability(context, CapabilityBitsPerPixel);
    request.userValue = file;
    request.drawingContext = context;
    request.scale = thumbnail ? 10 : 100;
    request.maxWidth = thumbnail ? ThumbBoxSize : 5120;
    request.maxHeight = thumbnail ? ThumbBoxSize : 5120;
    request.readCallback = ReadChunk;
    request.progressCallback = nullptr;
    request.transparentOverride = 0xFFFFFFFFu;

    DecompressImageFile(&request);

    CloseFileHandle(file);
    ReleaseDrawingContext(window, context);
    return bitmap;
}

}  // namespace

BitmapHandle LoadImageFile(WindowHandle window, const WideChar* fileName, LoadPurpose purpose,
                           FitMode fitMode)
{
    bool thumbnail = purpose == LoadPurpose::Thumbnail;
    if (NamedAsJpeg(fileName)) {
        RecordPath(thumbnail, true);
        return DecodeJpegFile(fileName, purpose, fitMode);
    }
    RecordPath(thumbnail, false);
    return DecompressFile(window, fileName, thumbnail);
}

bool LoadPictureRecord(WindowHandle window, const WideChar* fileName, FitMode fitMode,
                       PictureRecord* record)
{
    if (NamedAsJpeg(fileName))
        return DecodeJpegRecord(fileName, fitMode, record);
    memset(record, 0, sizeof *record);
    BitmapHandle bitmap = DecompressFile(window, fileName, false);
    BitmapDescription description;
    if (bitmap == NoHandle || GetObjectDescription(bitmap, sizeof description, &description) == 0) {
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
        return false;
    }
    // The decoder gave its reservation back; the bitmap held ahead is counted again.
    int64_t bytes = int64_t(description.bytesPerRow) * description.height;
    if (!ReservePictureMemory(bytes, LoadPurpose::Viewer)) {
        DeleteDrawingObject(bitmap);
        return false;
    }
    record->bitmap = bitmap;
    record->heldBytes = bytes;
    return true;
}

void FreePictureRecord(PictureRecord* record)
{
    if (record->bitmap != NoHandle)
        DeleteDrawingObject(record->bitmap);
    if (record->baseCopy != nullptr)
        FreeLargeMemory(record->baseCopy);
    ReleasePictureMemory(record->heldBytes, LoadPurpose::Viewer);
    memset(record, 0, sizeof *record);
}

uint32_t ReadChunk(void* destination, uint32_t size, uintptr_t userValue)
{
    if (userValue == InvalidHandle || userValue == UINTPTR_MAX)
        return 0;
    uint32_t bytesRead = 0;
    if (!ReadFromFile(static_cast<FileHandle>(userValue), destination, size, &bytesRead, nullptr))
        return 0;
    return bytesRead;
}
