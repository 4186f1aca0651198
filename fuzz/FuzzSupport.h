// What the fuzz targets share: a headless device over a temporary device root, and a
// decoder request that reads from memory.
#pragma once

#include "platform/Platform.h"

#include <string>

// Opens the device once per process (screen 240 x 320, no script). Returns the host folder of
// the device root.
const std::string& OpenFuzzDevice();

// Stops the target with "<program>: what" when a property it checks does not hold.
void Require(bool condition, const char* what);

// A host file written or read whole; the read is empty when the file cannot be opened.
bool WriteHostFile(const std::string& path, const uint8_t* data, size_t size);
std::string ReadHostFile(const std::string& path);

// Writes `data` as the file `name` in the device root, for code that reads by device path.
bool WriteDeviceFile(const char* name, const uint8_t* data, size_t size);

// Runs the image decompression library on memory with the given limits; deletes the bitmap.
void DecodeFromMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight);
// The same bytes as a thumbnail (54 x 54) and as a full picture (5120 x 5120).
void DecodeAsThumbnailAndPicture(const uint8_t* data, size_t size);
