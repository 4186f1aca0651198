// What the imaging tests share: a headless device in a temporary folder, JPEG files made with
// libjpeg's compressor (tools/encoders), reference pictures read from PPM and PNG files, and the conversion
// written out literally, row by row, as the oracle for the bitmap's pixels.
#pragma once

#include "imaging/Pixels16.h"
#include "platform/Platform.h"
#include "tests/platform/Rgb565Fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;  // red, green, blue; rows from the top
    const uint8_t* At(int x, int y) const { return &samples[(size_t(y) * width + x) * 3]; }
};

// A 16-bit bitmap's pixels, read through its description.
struct BitmapView {
    int width = 0;
    int height = 0;
    int rowPixels = 0;
    const uint16_t* pixels = nullptr;
    // Picture pixel (x, y), y = 0 the top row.
    uint16_t At(int x, int y) const { return pixels[size_t(height - 1 - y) * rowPixels + x]; }
};
bool ViewBitmap(BitmapHandle bitmap, BitmapView* view);

// The device path of a file under the device root ("a/b.jpg" is "\\a\\b.jpg").
std::u16string DevicePath(const std::string& name);

// A headless device on a fresh temporary folder, closed and removed again by TearDown.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reopens the device; the folder stays.
    void OpenWith(const char* model, int screenWidth = 240, int screenHeight = 320,
                  bool trace = false);
    std::string HostPath(const std::string& name) const { return root + "/" + name; }
    std::vector<std::string> TracedCursors() const;  // "wait" / "arrow", in order

    std::string root;
    std::string tracePath;
};

enum class JpegKind { Colour, Progressive, Grey, CmykAdobe, CmykPlain, Ycck };

// Writes a JPEG of the given size; `pixel` gives the samples of (x, y): three for colour, one
// for grey, four (as stored) for the CMYK kinds.
bool WriteJpeg(const std::string& path, int width, int height, JpegKind kind,
               const std::function<void(int x, int y, uint8_t* samples)>& pixel, int quality = 95);
// A picture in four flat quadrants: red top left, green top right, blue bottom left, white
// bottom right.
bool WriteQuadrantJpeg(const std::string& path, int width, int height);
// Rewrites the width and height of the first frame header of a JPEG file.
bool PatchJpegSize(const std::string& path, int width, int height);

bool ReadPpm(const std::string& path, RgbPicture* picture);
bool ReadPng(const std::string& path, RgbPicture* picture);

// The conversion as described: every output row in turn, left to right, noise index advanced
// per pixel. rowStarts holds each row's dither start index (full pictures).
std::vector<uint16_t> ReferenceConversion(const uint8_t* rgb, int sourceWidth,
                                          const ScaleChoice& choice, bool thumbnail, bool dither,
                                          const DitherTable& table,
                                          const std::vector<uint8_t>& rowStarts, int rowPixels);

std::string CorpusPath(const std::string& relative);
bool CorpusPresent();
