/*
 * Gives the imaging tests a device to run on, input files to decode and pixels to compare with.
 * The fixture opens a headless device on a temporary folder, and OpenWith can replace that device
 * while the folder stays. A test writes a JPEG there, has it turned into a 16-bit bitmap, looks at
 * it through ViewBitmap and compares it with ReferenceConversion's output. Both pixel layouts
 * store the bottom row first, so they can be compared word for word when their row lengths agree.
 */
#include "TestSupport.h"

#include "tools/encoders/Encoders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spng.h>

bool ViewBitmap(BitmapHandle bitmap, BitmapView* view)
{
    BitmapDescription description;
    if (GetObjectDescription(bitmap, sizeof description, &description) == 0)
        return false;
    view->width = description.width;
    view->height = description.height;
    // Pixels are two bytes wide, and a row may be longer than the picture: a 53-pixel section row
    // takes 108 bytes, so rowPixels is 54.
    view->rowPixels = description.bytesPerRow / 2;
    view->pixels = static_cast<const uint16_t*>(description.pixels);
    return view->pixels != nullptr;
}

void DeviceTest::SetUp()
{
    std::string pattern = ::testing::TempDir() + "imagingXXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, zero-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    root = buffer.data();
    // The trace lies beside the folder, not inside it, so TearDown has to remove it separately.
    tracePath = root + ".trace";
    OpenWith(nullptr);
}

void DeviceTest::TearDown()
{
    CloseDevice();
    // The error_code overloads do not throw, which matters because a test without tracing may have
    // no trace file to remove.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::remove(tracePath, ignored);
}

void DeviceTest::OpenWith(const char* model, int screenWidth, int screenHeight, bool trace)
{
    // SetUp has already opened a device, so a test that asks for another model or screen size must
    // close that one first.
    CloseDevice();
    DeviceOptions options = {};
    options.deviceRoot = root.c_str();
    options.model = model;
    options.screenWidth = screenWidth;
    options.screenHeight = screenHeight;
    options.headless = true;
    options.traceFile = trace ? tracePath.c_str() : nullptr;
    ASSERT_TRUE(OpenDevice(&options));
}

std::u16string DevicePath(const std::string& name)
{
    std::u16string path = u"\\";
    // The cast through unsigned char keeps byte 0xE9 as 0x00E9; where char is signed, a direct
    // conversion would give 0xFFE9. Bytes are widened singly, not decoded as UTF-8.
    for (char c : name)
        path += c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c));
    return path;
}

std::vector<std::string> DeviceTest::TracedCursors() const
{
    std::vector<std::string> cursors;
    std::ifstream in(tracePath);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" cursor ");
        // The marker is eight characters long with its spaces, so what follows it is the cursor's
        // name; lines without it are skipped.
        if (at != std::string::npos)
            cursors.push_back(line.substr(at + 8));
    }
    return cursors;
}

bool WriteJpeg(const std::string& path, int width, int height, JpegKind kind,
               const std::function<void(int x, int y, uint8_t* samples)>& pixel, int quality)
{
    bool cmyk =
        kind == JpegKind::CmykAdobe || kind == JpegKind::CmykPlain || kind == JpegKind::Ycck;
    EncoderPicture picture = BlankPicture(width, height, kind == JpegKind::Grey ? 1 : cmyk ? 4 : 3);
    // The callback writes straight into the picture. At width 10 with three channels, pixel (3, 2)
    // starts at sample (2 * 10 + 3) * 3 = 69.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixel(x, y, &picture.samples[(size_t(y) * width + x) * picture.channels]);
    JpegOptions options;
    options.quality = quality;
    options.progressive = kind == JpegKind::Progressive;
    options.ycck = kind == JpegKind::Ycck;
    options.adobeMarker = kind != JpegKind::CmykPlain;
    return WriteEncodedFile(path, EncodeJpeg(picture, options));
}

bool WriteQuadrantJpeg(const std::string& path, int width, int height)
{
    return WriteJpeg(path, width, height, JpegKind::Colour, [=](int x, int y, uint8_t* s) {
        bool right = x >= width / 2;
        bool bottom = y >= height / 2;
        // Red is lit in two opposite quadrants: alone it makes the top left red, and with green
        // and blue it makes the bottom right white.
        s[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
        s[1] = right ? 255 : 0;
        s[2] = bottom ? 255 : 0;
    });
}

bool PatchJpegSize(const std::string& path, int width, int height)
{
    std::vector<uint8_t> file;
    // The && chain stops at the first failure, so the file is written back only after it was read
    // and its header changed.
    return ReadWholeFile(path, &file) && DeclareJpegSize(&file, width, height) &&
           WriteEncodedFile(path, file);
}

bool ReadPpm(const std::string& path, RgbPicture* picture)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture->width >> picture->height >> maxValue;
    // Exactly one whitespace byte separates the header from the samples. Skipping more could
    // swallow samples whose values look like spaces or line ends.
    in.get();
    if (magic != "P6" || maxValue != 255 || !in)
        return false;
    picture->samples.resize(size_t(picture->width) * picture->height * 3);
    in.read(reinterpret_cast<char*>(picture->samples.data()),
            std::streamsize(picture->samples.size()));
    // A file with too few samples sets the stream's fail state, so a truncated picture returns
    // false.
    return bool(in);
}

bool ReadPng(const std::string& path, RgbPicture* picture)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, &bytes);
    spng_ctx* context = spng_ctx_new(0);
    bool ok = context && spng_set_png_buffer(context, bytes.data(), bytes.size()) == 0;
    spng_ihdr header;
    size_t size = 0;
    ok = ok && spng_get_ihdr(context, &header) == 0 &&
         spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0;
    if (ok) {
        picture->width = int(header.width);
        picture->height = int(header.height);
        picture->samples.resize(size);
        ok = spng_decode_image(context, picture->samples.data(), size, SPNG_FMT_RGB8, 0) == 0;
    }
    // Failures fall through to here too, so the context is freed on every path.
    spng_ctx_free(context);
    return ok;
}

std::vector<uint16_t> ReferenceConversion(const uint8_t* rgb, int sourceWidth,
                                          const ScaleChoice& choice, bool thumbnail, bool dither,
                                          const DitherTable& table,
                                          const std::vector<uint8_t>& rowStarts, int rowPixels)
{
    // The step counts sixteenths of a source pixel per output pixel: 16 copies one to one, and 32
    // takes every second pixel.
    int s = choice.sampleStep;
    int outWidth = choice.outWidth;
    int outHeight = choice.outHeight;
    std::vector<uint16_t> out(size_t(rowPixels) * outHeight, 0);
    auto sample = [&](int c, int r, int k) {
        return int(rgb[(size_t(r) * sourceWidth + c) * 3 + k]);
    };
    for (int y = 0; y < outHeight; y++) {
        // Thumbnails are not dithered and do not read rowStarts, which may then be empty.
        int i = thumbnail ? 0 : rowStarts[y];
        for (int x = 0; x < outWidth; x++) {
            int value[3];
            if (thumbnail) {
                for (int k = 0; k < 3; k++)
                    value[k] = sample(x * s / 16, y * s / 16, k);
            } else {
                // A rotated picture is turned a quarter anticlockwise: the top output row reads
                // the rightmost sampled column. With step 16 and outHeight 4, row 0 reads column
                // 3.
                int c = choice.rotated ? (outHeight - 1 - y) * s / 16 : x * s / 16;
                int r = choice.rotated ? x * s / 16 : y * s / 16;
                // The averaged samples lie half a step apart: step 64 gives h = 2, so x = 3 reads
                // columns 12 and 14. The division by 4 rounds down.
                int h = s / 16 / 2;
                for (int k = 0; k < 3; k++) {
                    if (s == 16)
                        value[k] = sample(c, r, k);
                    else
                        value[k] = (sample(c, r, k) + sample(c + h, r, k) + sample(c, r + h, k) +
                                    sample(c + h, r + h, k)) /
                                   4;
                }
                if (dither) {
                    for (int k = 0; k < 3; k++)
                        value[k] = std::min(255, value[k] + table.values[i + k]);
                    // The index wraps at 127 for an unrotated, unscaled picture and at 128
                    // otherwise: from 126 it goes to 2 or to 1. Since i + 2 is read as well, the
                    // table must reach past the wrap, to index 129.
                    i = (i + 3) % (!choice.rotated && s == 16 ? 127 : 128);
                }
            }
            out[size_t(outHeight - 1 - y) * rowPixels + x] =
                PackRgb565(value[0], value[1], value[2]);
        }
    }
    return out;
}

std::string CorpusPath(const std::string& relative)
{
    return std::string(VARNOK_CORPUS_DIR) + "/" + relative;
}

bool CorpusPresent()
{
    // Both suites must be there; a corpus with just one of them counts as absent.
    return std::filesystem::is_directory(CorpusPath("libjpeg-turbo")) &&
           std::filesystem::is_directory(CorpusPath("jpeg-decoder"));
}
