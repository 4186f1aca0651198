// The one entry that turns a picture file into a bitmap.
#pragma once

#include "platform/Platform.h"

BitmapHandle LoadImageFile(WindowHandle window, const WideChar* fileName, bool thumbnail,
                           int fitMode);
uint32_t ReadChunk(void* destination, uint32_t size, uintptr_t userValue);
