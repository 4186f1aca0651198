// What the fuzz targets share: a headless device over a temporary device root, and a
// decoder request that reads from memory.
#pragma once

#include "platform/Platform.h"

#include <string>

// Opens the device once per process (screen 240 x 320, no script). Returns the host folder of
// the device root.
const std::string& OpenFuzzDevice();

// Writes `data` as the file `name` in the device root, for code that reads by device path.
bool WriteDeviceFile(const char* name, const uint8_t* data, size_t size);

// Runs the image decompression library on memory with the given limits; deletes the bitmap.
void DecodeFromMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight);
