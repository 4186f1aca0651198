// Test and sample pictures written with the formats' own libraries: JPEG with libjpeg, PNG
// with libspng, GIF with giflib, BMP byte by byte. Each encoder makes the whole file in memory
// and returns it, empty when it cannot; WriteEncodedFile puts such a file on disk, and
// ReadWholeFile reads any file back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 8-bit samples, `channels` a pixel (3 RGB, 4 RGBA), top row first.
struct EncoderPicture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> samples;
};
// A picture of that size whose every sample is a hash of its place: it barely compresses.
EncoderPicture NoisePicture(int width, int height);
// A black picture of that size.
inline EncoderPicture BlankPicture(int width, int height, int channels = 3)
{
    return {width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
}

struct JpegOptions {
    int quality = 75;  // libjpeg's default
    bool progressive = false;
    bool optimiseCoding = false;  // Huffman tables made for the picture
    // Four channels are CMYK as stored: kept as CMYK, or turned to YCCK, with or without the
    // Adobe marker that says which.
    bool ycck = false;
    bool adobeMarker = true;
    bool arithmetic = false;  // arithmetic coding in place of Huffman's
    // Progressive in the fewest scans: each component's DC, then each one's AC, one scan each.
    bool fewestScans = false;
    // 1 to 8: an APP1 segment of EXIF whose first directory holds only the orientation tag
    // with that value, written after the JFIF header; 0: none.
    int exifOrientation = 0;
};
// One channel grey, three RGB, four CMYK.
std::vector<uint8_t> EncodeJpeg(const EncoderPicture& picture, const JpegOptions& options = {});
// Rewrites the width and height of a JPEG file's first frame header, so that a small file can
// declare a huge picture. False when the markers before it do not lead there.
bool DeclareJpegSize(std::vector<uint8_t>* file, int width, int height);
// A few kilobytes, 48 x 48 pixels of noise stored progressive, whose frame header declares
// width x height: a file that asks for far more memory than it holds.
std::vector<uint8_t> EncodeHugeDeclaredJpeg(int width, int height);

// A progressive grey JPEG of that size, black, in `scans` scans (at least 2) in all: its DC scan,
// then its one AC scan repeated, as a hostile file would (libjpeg only warns of the repeats).
// Files of a few kilobytes that cost the decoder far more work than any picture of their size.
std::vector<uint8_t> EncodeScanHeavyJpeg(int width, int height, int scans, bool arithmetic);

// 8 bits a sample; colour type 2 (RGB) or 6 (RGBA) by the picture's channels. Interlaced with
// Adam7 when asked.
std::vector<uint8_t> EncodePng(const EncoderPicture& picture, bool interlaced = false);

enum GifDisposal {
    DisposalUnspecified = 0,
    DisposalKeep = 1,
    DisposalBackground = 2,
    DisposalPrevious = 3
};

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;  // width x height, top row first
    bool control = false;          // preceded by a graphic control block with these:
    int delay = 0;                 // hundredths of a second
    int disposal = DisposalUnspecified;
    int transparent = -1;  // an index, or none
    bool interlaced = false;
};
struct GifPicture {
    int width = 0;  // the logical screen
    int height = 0;
    std::vector<uint8_t> palette;  // RGB triples, 1 to 256; padded with black to a power of two
    int colourResolution = 8;      // bits a primary
    bool version89 = true;         // "GIF89a", else "GIF87a"
    bool loop = false;             // an endless animation (the NETSCAPE2.0 block)
    std::vector<GifFrame> frames;
};
std::vector<uint8_t> EncodeGif(const GifPicture& picture);
// A GIF87a whose every pixel is `rgb` (0xRRGGBB), in a palette of black and that colour.
std::vector<uint8_t> EncodeSolidGif(int width, int height, uint32_t rgb);

// 24 bits a pixel, rows bottom-up, from an RGB picture.
std::vector<uint8_t> EncodeBmp(const EncoderPicture& picture);

// False when `file` is empty (an encoder failed) or cannot be written to `path`.
bool WriteEncodedFile(const std::string& path, const std::vector<uint8_t>& file);
// Any file's bytes, read whole; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
