/*
 * Decodes pictures from memory through DecompressImageFile and checks the results against
 * reference pictures obtained by other means. DecodeBytes wraps the bytes in a MemoryFile, which
 * ReadMemoryFile serves piece by piece, then copies the finished 16-bit bitmap into a Decoded and
 * deletes it. The loaders turn PNG, JSON, raw and PPM files into one 8-bit RGBA form, so a single
 * CompareWithReference serves them all. Both sides hold the top row first, so the same x and y
 * address the same pixel in each.
 */
#include "TestDecode.h"

#include <spng.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

// Returns the smallest of the requested size, the bytes left and largestRead. With 10 bytes left,
// a request for 8 and largestRead 3, it copies 3 and moves the offset by 3. A small largestRead
// thus makes the decoder cope with short reads.
uint32_t ReadMemoryFile(void* destination, uint32_t size, uintptr_t userValue)
{
    MemoryFile* file = reinterpret_cast<MemoryFile*>(userValue);
    // Tested before this call can set the flag, so the first read that returns 0 is not counted,
    // just those after it.
    if (file->ended) {
        file->readsAfterEnd++;
    }
    size_t left = file->bytes->size() - file->offset;
    size_t count = size < left ? size : left;
    if (count > file->largestRead) {
        count = file->largestRead;
    }
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (count > 0) {
        memcpy(destination, file->bytes->data() + file->offset, count);
    }
    file->offset += count;
    if (count == 0) {
        file->ended = true;
    }
    return uint32_t(count);
}

// The file state and work buffer are locals that the request points to, so they have to outlive
// the DecompressImageFile call. A failed decode comes back with made still false.
Decoded DecodeBytes(const std::vector<uint8_t>& bytes, const DecodeCall& call)
{
    MemoryFile file = {&bytes, 0, call.largestRead, 0, false};
    std::vector<uint8_t> workBuffer(call.workBufferSize);
    // Starting from NoHandle lets the code below tell whether the decoder stored a bitmap,
    // independently of its return value; the two must agree.
    BitmapHandle bitmap = NoHandle;
    DecoderRequest request = {};
    request.recordSize = sizeof request;
    request.workBuffer = workBuffer.data();
    request.workBufferSize = call.workBufferSize;
    request.bitmapOut = &bitmap;
    request.bitDepth = 16;
    request.userValue = reinterpret_cast<uintptr_t>(&file);
    request.scale = call.maxWidth <= 54 ? 10 : 100;
    request.maxWidth = call.maxWidth;
    request.maxHeight = call.maxHeight;
    request.readCallback = ReadMemoryFile;
    request.transparentOverride = call.transparentOverride;
    int32_t result = DecompressImageFile(&request);

    Decoded decoded;
    decoded.readsAfterEnd = file.readsAfterEnd;
    if (bitmap == NoHandle) {
        EXPECT_EQ(result, 0);
        return decoded;
    }
    EXPECT_EQ(result, 1);
    BitmapDescription description = {};
    if (GetObjectDescription(bitmap, sizeof description, &description) != int(sizeof description)) {
        ADD_FAILURE() << "the decoder stored a handle that is not a bitmap";
        return decoded;
    }
    decoded.made = true;
    decoded.width = description.width;
    decoded.height = description.height;
    int32_t rowPixels = description.bytesPerRow / 2;
    // Rows are padded to an even number of pixels: width 5 needs 6 pixels per row, width 4 needs
    // 4.
    decoded.layoutOk = description.bitsPerPixel == 16 && rowPixels == (decoded.width + 1) / 2 * 2;
    const uint16_t* memory = static_cast<const uint16_t*>(description.pixels);
    decoded.pixels.resize(size_t(decoded.width) * decoded.height);
    for (int32_t y = 0; y < decoded.height; y++) {
        // Bottom-up: picture row y is memory row height - 1 - y.
        const uint16_t* row = memory + size_t(decoded.height - 1 - y) * rowPixels;
        memcpy(&decoded.pixels[size_t(y) * decoded.width], row, size_t(decoded.width) * 2);
        // Just an odd width leaves a padding pixel, at index width; it must be zero.
        if (rowPixels > decoded.width && row[decoded.width] != 0) {
            decoded.layoutOk = false;
        }
    }
    EXPECT_TRUE(DeleteDrawingObject(bitmap));
    return decoded;
}

std::string CorpusDir()
{
    // With the error_code overload, a failed lookup counts as an absent folder instead of
    // throwing.
    std::string dir = VARNOK_CORPUS_DIR;
    std::error_code error;
    return std::filesystem::exists(dir + "/README.md", error) ? dir : std::string();
}

void OpenTestDevice()
{
    DeviceOptions options = {};
    options.headless = true;
    // A failed ASSERT leaves just this function; the caller carries on unless it checks for the
    // fatal failure itself.
    ASSERT_TRUE(OpenDevice(&options));
}

void CloseTestDevice()
{
    CloseDevice();
}

bool LoadPngReference(const std::string& path, Reference* out)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        return false;
    }
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr ihdr = {};
    size_t size = 0;
    // The order matters: the buffer must be set before the header can be read, and the decoded
    // size must be known before rgba is allocated. The chain stops at the first error, and the
    // context is freed either way.
    bool ok = spng_set_png_buffer(context, bytes.data(), bytes.size()) == 0 &&
              spng_get_ihdr(context, &ihdr) == 0 &&
              spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        out->width = int32_t(ihdr.width);
        out->height = int32_t(ihdr.height);
        out->rgba.resize(size);
        // The TRNS flag applies a tRNS chunk to the alpha channel, so transparency outside a full
        // alpha channel reaches the reference too.
        ok = spng_decode_image(context, out->rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) ==
             0;
    }
    spng_ctx_free(context);
    return ok;
}

// Ignores the JSON structure and collects each run of digits as one value, so it suits flat arrays
// of unsigned integers.
bool LoadJsonReference(const std::string& path, int32_t width, int32_t height, bool sixteenBit,
                       Reference* out)
{
    std::vector<uint8_t> text;
    if (!ReadWholeFile(path, &text)) {
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgba.clear();
    uint32_t value = 0;
    bool inNumber = false;
    for (uint8_t c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // A number is stored when the first non-digit after it arrives: in "[255,0]" the comma
            // stores 255 and the bracket stores 0.
            inNumber = true;
        } else if (inNumber) {
            out->rgba.push_back(uint8_t(sixteenBit ? value >> 8 : value));
            value = 0;
            inNumber = false;
        }
    }
    // Four values per pixel are required, so a 2x2 picture needs exactly 16.
    return out->rgba.size() == size_t(width) * height * 4;
}

// Expects 3 or 4 interleaved channels without a header, so the exact byte count is the sole check
// on the given size. Three-channel pictures become opaque.
bool LoadRawReference(const std::string& path, int32_t width, int32_t height, int channels,
                      Reference* out)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.size() != size_t(width) * height * channels) {
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; i++) {
        out->rgba[i * 4 + 0] = bytes[i * channels + 0];
        out->rgba[i * 4 + 1] = bytes[i * channels + 1];
        out->rgba[i * 4 + 2] = bytes[i * channels + 2];
        out->rgba[i * 4 + 3] = channels == 4 ? bytes[i * channels + 3] : 255;
    }
    return true;
}

bool LoadPpmReference(const std::string& path, Reference* out)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        return false;
    }
    // "P6", width, height, maximum value, one whitespace byte, then the samples.
    size_t at = 2;
    uint32_t fields[3] = {};
    // Header comments are not understood: a '#' stops the parse, the maximum value stays 0 and the
    // file is refused.
    for (uint32_t& field : fields) {
        while (at < bytes.size() &&
               (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t')) {
            at++;
        }
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            field = field * 10 + (bytes[at++] - '0');
        }
    }
    // Skip exactly one byte here, because the first sample may itself have the value of a space or
    // newline.
    at++;
    if (fields[2] != 255 || bytes.size() - at != size_t(fields[0]) * fields[1] * 3) {
        return false;
    }
    std::vector<uint8_t> samples(bytes.begin() + long(at), bytes.end());
    out->width = int32_t(fields[0]);
    out->height = int32_t(fields[1]);
    out->rgba.resize(samples.size() / 3 * 4);
    for (size_t i = 0; i < samples.size() / 3; i++) {
        memcpy(&out->rgba[i * 4], &samples[i * 3], 3);
        out->rgba[i * 4 + 3] = 255;
    }
    return true;
}

// The 32-bit result lets callers shift it left by 16 without overflowing a signed int.
static uint32_t BigEndian16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

bool DeclaredSize(const std::vector<uint8_t>& b, int32_t* width, int32_t* height)
{
    size_t n = b.size();
    if (n >= 24 && b[0] == 0x89 && b[1] == 'P') {
        *width = int32_t(BigEndian16(&b[16]) << 16 | BigEndian16(&b[18]));
        *height = int32_t(BigEndian16(&b[20]) << 16 | BigEndian16(&b[22]));
        return true;
    }
    if (n >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
        *width = b[6] | b[7] << 8;
        *height = b[8] | b[9] << 8;
        return true;
    }
    if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
        uint32_t headerSize = b[14] | b[15] << 8 | b[16] << 16 | uint32_t(b[17]) << 24;
        // The 12-byte header stores 16-bit sizes; the others are read as 32-bit, where a negative
        // height marks a top-down picture and just its magnitude is wanted.
        if (headerSize == 12) {
            *width = b[18] | b[19] << 8;
            *height = b[20] | b[21] << 8;
        } else {
            *width = int32_t(b[18] | b[19] << 8 | b[20] << 16 | uint32_t(b[21]) << 24);
            int32_t h = int32_t(b[22] | b[23] << 8 | b[24] << 16 | uint32_t(b[25]) << 24);
            *height = h < 0 ? -h : h;
        }
        return true;
    }
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        size_t at = 2;
        while (at + 9 < n) {
            if (b[at] != 0xFF) {
                return false;
            }
            uint8_t marker = b[at + 1];
            // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
            if (marker == 0xFF) {
                at++;
                continue;
            }
            // Frame headers use C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic conditioning).
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
            if (frame) {
                *height = int32_t(BigEndian16(&b[at + 5]));
                *width = int32_t(BigEndian16(&b[at + 7]));
                return true;
            }
            // The segment length includes its own two bytes but not the marker's: a segment at 2
            // with length 16 leads to 20.
            at += 2 + BigEndian16(&b[at + 2]);
        }
    }
    return false;
}

// The bounds are clamped to 0..255 before being cut to the field's bits. For 5 bits, expected 100
// and tolerance 5, 95 and 105 become 11 and 13, so fields 11 to 13 match.
static bool FieldMatches(int field, int bits, int expected, int tolerance)
{
    int shift = 8 - bits;
    int low = expected - tolerance < 0 ? 0 : expected - tolerance;
    int high = expected + tolerance > 255 ? 255 : expected + tolerance;
    return field >= (low >> shift) && field <= (high >> shift);
}

std::string CompareWithReference(const Decoded& decoded, const Reference& reference, int tolerance)
{
    // Sizes must agree first, since the loops index both pictures by the decoded size.
    if (decoded.width != reference.width || decoded.height != reference.height) {
        return "size " + std::to_string(decoded.width) + "x" + std::to_string(decoded.height) +
               ", reference " + std::to_string(reference.width) + "x" +
               std::to_string(reference.height);
    }
    for (int32_t y = 0; y < decoded.height; y++) {
        for (int32_t x = 0; x < decoded.width; x++) {
            const uint8_t* p = &reference.rgba[(size_t(y) * reference.width + x) * 4];
            int a = p[3];
            // Blends over black with rounding: value 200 at alpha 128 gives 25727 / 255 = 100, and
            // alpha 255 leaves the value unchanged.
            int r = (p[0] * a + 127) / 255;
            int g = (p[1] * a + 127) / 255;
            int b = (p[2] * a + 127) / 255;
            uint16_t got = decoded.At(x, y);
            if (!FieldMatches(Red5(got), 5, r, tolerance) ||
                !FieldMatches(Green6(got), 6, g, tolerance) ||
                !FieldMatches(Blue5(got), 5, b, tolerance)) {
                char text[200];
                snprintf(text, sizeof text,
                         "pixel (%d, %d): decoded 565 (%d, %d, %d), reference RGBA (%d, %d, %d, "
                         "%d) over black is 565 (%d, %d, %d)",
                         x, y, Red5(got), Green6(got), Blue5(got), p[0], p[1], p[2], a, r >> 3,
                         g >> 2, b >> 3);
                return text;
            }
        }
    }
    return std::string();
}
