/*
 * Sets up what the fuzz targets run on: one device per process, host files to feed it, and image
 * decodes whose input is a span of memory. The device root lives in a static inside
 * OpenFuzzDevice, which the device file writer and the decoder both call, so a target need not
 * open the device first. A decode passes its reader as the request's user value, and the read
 * callback casts it back and advances it. A failed setup or a broken property aborts the process.
 */
#include "fuzz/FuzzSupport.h"

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

uint32_t ReadFromMemory(void* destination, uint32_t size, uintptr_t userValue)
{
    MemoryReader* reader = reinterpret_cast<MemoryReader*>(userValue);
    size_t left = reader->size - reader->offset;
    // With 10 bytes left, a request for 16 copies 10 and the next returns 0; offset never passes
    // size, so the subtraction above cannot wrap.
    size_t count = size < left ? size : left;
    std::memcpy(destination, reader->data + reader->offset, count);
    reader->offset += count;
    return static_cast<uint32_t>(count);
}

}  // namespace

const std::string& OpenFuzzDevice()
{
    static std::string root;
    if (!root.empty())
        return root;
    // Memory-backed when /dev/shm is there, so file-based decoders cost no disk.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    char pattern[256];
    std::snprintf(pattern, sizeof pattern, "%s/varnok-fuzz-XXXXXX", base);
    // mkdtemp fills in the X's in place, so the pattern is copied to root only afterwards.
    if (!mkdtemp(pattern))
        std::abort();
    root = pattern;
    // Static, so the pointer put in the options stays valid after this function returns.
    static std::string settings = root + "/settings";
    DeviceOptions options = {};
    options.deviceRoot = root.c_str();
    options.settingsFile = settings.c_str();
    options.headless = true;
    options.screenWidth = 240;
    options.screenHeight = 320;
    if (!OpenDevice(&options))
        std::abort();
    return root;
}

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
        std::abort();
    }
}

bool WriteHostFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    // Closing flushes buffered bytes and can fail itself; it comes first so that a short write
    // still closes the file.
    return std::fclose(file) == 0 && written;
}

std::string ReadHostFile(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

bool WriteDeviceFile(const char* name, const uint8_t* data, size_t size)
{
    return WriteHostFile(OpenFuzzDevice() + "/" + name, data, size);
}

void DecodeFromMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight)
{
    OpenFuzzDevice();
    MemoryReader reader = {data, size, 0};
    static uint8_t workBuffer[16384];
    BitmapHandle bitmap = NoHandle;
    DecoderRequest request = {};
    request.recordSize = sizeof request;
    request.workBuffer = workBuffer;
    request.workBufferSize = sizeof workBuffer;
    request.bitmapOut = &bitmap;
    request.bitDepth = 16;
    request.userValue = reinterpret_cast<uintptr_t>(&reader);
    // The same two scales LoadImageFile uses for thumbnails and full pictures.
    request.scale = maxWidth <= 54 ? 10 : 100;
    request.maxWidth = maxWidth;
    request.maxHeight = maxHeight;
    request.readCallback = ReadFromMemory;
    request.transparentOverride = 0xFFFFFFFFu;
    DecompressImageFile(&request);
    if (bitmap != NoHandle)
        DeleteDrawingObject(bitmap);
}

void DecodeAsThumbnailAndPicture(const uint8_t* data, size_t size)
{
    DecodeFromMemory(data, size, 54, 54);
    DecodeFromMemory(data, size, 5120, 5120);
}
