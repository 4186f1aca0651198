// Small picture files made in memory for the decoder's tests, written with the formats' own
// libraries (libspng, giflib, libjpeg) or, for BMP, byte by byte.
#pragma once

#include "tools/encoders/Encoders.h"

#include <cstdint>
#include <string>
#include <vector>

// Pixels top row first, 4 bytes (RGBA) a pixel.
struct TestPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

TestPicture SolidPicture(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b);

// colourType 2 (RGB) or 6 (RGBA); interlaced with Adam7 when asked.
std::vector<uint8_t> MakePng(const TestPicture& picture, int colourType, bool interlaced = false);
// 24 bits a pixel, bottom-up unless topDown.
std::vector<uint8_t> MakeBmp24(const TestPicture& picture, bool topDown = false);
std::vector<uint8_t> MakeJpeg(const TestPicture& picture, int quality = 95);

// One image of a GIF file; MakeGif gives every control block a delay of 10.
using GifImage = GifFrame;
// colours: RGB triples, a power of two of them.
std::vector<uint8_t> MakeGif(int screenWidth, int screenHeight, const std::vector<uint8_t>& colours,
                             const std::vector<GifImage>& images);

// A BMP file from its parts: the 14-byte file header is made, offset pointing past `header`
// and `palette`.
std::vector<uint8_t> MakeBmpFile(const std::vector<uint8_t>& header,
                                 const std::vector<uint8_t>& palette,
                                 const std::vector<uint8_t>& pixels);
// A 40-byte info header.
std::vector<uint8_t> BmpInfoHeader(int32_t width, int32_t height, uint16_t bitsPerPixel,
                                   uint32_t compression, uint32_t coloursUsed = 0);

// Writes a width x height RGB PNG row by row to `path`: four solid quadrants (red, green,
// blue, white), so it compresses to little and shrinks to known colours.
bool WriteQuadrantPng(const std::string& path, int32_t width, int32_t height);
