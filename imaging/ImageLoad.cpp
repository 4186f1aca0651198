// The image loading front: JPEG files by name to our own pipeline, everything else to the
// platform's image decompression library.
#include "imaging/ImageLoad.h"

#include "app/AppState.h"
#include "imaging/JpegPipeline.h"

#include <cstring>

constexpr uint32_t WorkBufferSize = 16384;

// Thumbnails are made on the worker thread while the viewer may show a picture, so only
// full-picture loads say which path the picture on the viewer page took.
static void RecordPath(bool thumbnail, bool jpeg)
{
    if (!thumbnail)
        appState.isJpeg = jpeg;
}

BitmapHandle LoadImageFile(WindowHandle window, const WideChar* fileName, LoadPurpose purpose,
                           FitMode fitMode)
{
    bool thumbnail = purpose == LoadPurpose::Thumbnail;
    uint8_t workBuffer[WorkBufferSize];
    memset(workBuffer, 0, sizeof workBuffer);
    BitmapHandle bitmap = NoHandle;

    if (FindWideSubstring(fileName, u".jp") != nullptr ||
        FindWideSubstring(fileName, u".JP") != nullptr) {
        RecordPath(thumbnail, true);
        return DecodeJpegFile(fileName, purpose, fitMode);
    }

    RecordPath(thumbnail, false);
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

uint32_t ReadChunk(void* destination, uint32_t size, uintptr_t userValue)
{
    if (userValue == InvalidHandle || userValue == UINTPTR_MAX)
        return 0;
    uint32_t bytesRead = 0;
    if (!ReadFromFile(static_cast<FileHandle>(userValue), destination, size, &bytesRead, nullptr))
        return 0;
    return bytesRead;
}
