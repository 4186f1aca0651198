// Helpers for the image decompression library's tests: decoding bytes from memory through the
// read function, reading the bitmap back top row first, reference pictures of the suites in
// their own formats, and comparison in 16-bit space.
#pragma once

#include "platform/Platform.h"
#include "tests/platform/Rgb565Fields.h"
#include "tools/encoders/Encoders.h"  // ReadWholeFile

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A file in memory, handed out in reads of at most `largestRead` bytes.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    size_t offset;
    uint32_t largestRead;
    int64_t readsAfterEnd;  // calls made after one already returned 0
    bool ended;
};

uint32_t ReadMemoryFile(void* destination, uint32_t size, uintptr_t userValue);

struct DecodeCall {
    int32_t maxWidth = 5120;
    int32_t maxHeight = 5120;
    uint32_t transparentOverride = 0xFFFFFFFFu;
    uint32_t largestRead = 0xFFFFFFFFu;
    uint32_t workBufferSize = 16384;
};

// A decoded bitmap read back: pixels top row first, width x height.
struct Decoded {
    bool made = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> pixels;
    bool layoutOk = true;  // even row length and zero padding, as the header promises
    int64_t readsAfterEnd = 0;
    uint16_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Decoded DecodeBytes(const std::vector<uint8_t>& bytes, const DecodeCall& call = DecodeCall());

std::string CorpusDir();  // empty when the corpus folder is absent

// Opens a headless device for a test suite (the bitmap services need it).
void OpenTestDevice();
void CloseTestDevice();

// [SECTION] Reference pictures: 8-bit RGBA, top row first.

struct Reference {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

bool LoadPngReference(const std::string& path, Reference* out);
// PngSuite's JSON arrays of RGBA values; 16-bit values are cut to their top 8 bits.
bool LoadJsonReference(const std::string& path, int32_t width, int32_t height, bool sixteenBit,
                       Reference* out);
bool LoadRawReference(const std::string& path, int32_t width, int32_t height, int channels,
                      Reference* out);
bool LoadPpmReference(const std::string& path, Reference* out);

// The size a file's header declares (PNG, GIF, BMP, JPEG), read independently of the decoder.
bool DeclaredSize(const std::vector<uint8_t>& bytes, int32_t* width, int32_t* height);

// Compares a decoded picture with a reference laid over black, in 5-6-5 space: a channel
// matches when the decoded field lies within the reference value +- tolerance, each cut to the
// field's bits. Empty when all match, else where and how the first pixel differs.
std::string CompareWithReference(const Decoded& decoded, const Reference& reference, int tolerance);

inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
