// The one entry that turns a picture file into a bitmap.
#pragma once

#include "imaging/PictureFit.h"
#include "imaging/PictureRecord.h"
#include "platform/Platform.h"

// `purpose` sizes the bitmap (a thumbnail or the screen) and picks the share of the picture
// memory budget; `fitMode` is read by the JPEG pipeline for the viewer only.
BitmapHandle LoadImageFile(WindowHandle window, const WideChar* fileName, LoadPurpose purpose,
                           FitMode fitMode);
uint32_t ReadChunk(void* destination, uint32_t size, uintptr_t userValue);
