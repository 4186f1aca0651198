// What the GIF decoder's files share: the colours and the state of a decode, where an image
// lies, and the images held as indices or captured as stored. GifDecode.cpp reads the records
// and decides how the first frame is shown; GifStream.cpp streams an image row by row;
// GifFrame.cpp holds whole images and composes a frame of several; GifCapture.cpp keeps an
// image's compressed data to read it again.
#pragma once

#include "platform/decode/Decode.h"

#include <gif_lib.h>

struct GifColours {
    uint8_t rgb[256][3];
    uint16_t packed[256];  // the colours cut to 5-6-5 bits, for rows that need no shrinking
    uint64_t lanes[256];   // red, green, blue in bits 0, 16 and 32, for rows that are shrunk
    bool valid[256];
    bool allValid;        // every index is valid: rows need no check
    uint8_t missingMark;  // rows are filled with it first, to see where an early end left off
};

struct GifState {
    GifFileType* gif;
    ImageDecode* decode;
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t transparent;  // colour index shown as black, -1 for none
    bool closesFrame;     // a control block came before the current image
};

// Where an image lies on the screen.
struct Placement {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    bool interlaced;
};

enum class PixelsEnd { Complete, Early, Defect };

enum class NextRecord { Image, Trailer, Damaged };

// An image held as indices: the part of it on the screen, and how much of it was decoded.
struct HeldImage {
    uint8_t* indices;
    int64_t bytes;
    int32_t left;
    int32_t top;
    int32_t width;   // columns on the screen
    int32_t height;  // rows on the screen
    int32_t imageWidth;
    int32_t imageHeight;
    bool interlaced;
    int64_t pixelsDecoded;  // in file order
    int32_t transparent;    // the index left out when laid on a canvas, -1 for none
    GifColours colours;
};

// An image's data as stored, wrapped as a GIF file of its own that giflib can read again
// from memory.
struct CapturedImage {
    uint8_t* bytes;
    int64_t size;
    int64_t capacity;
    int64_t offset;  // where giflib reads next
    bool complete;   // the data ended with its terminator
};

// Records and colours (GifDecode.cpp).
Placement PlacementOf(const GifImageDesc* image);
// Reads the extensions before the next image, up to its descriptor.
NextRecord ReadUpToImage(GifState* state);
int32_t TransparentIndexOf(const GifState* state);
bool LoadColours(const GifState* state, GifColours* colours);
bool ImageIsEmpty(const GifImageDesc* image);

// Rows (GifStream.cpp).
// Decodes the next row of the current image. A row whose data ends early (the end code comes
// first, or the file does) keeps the pixels it has: the row is filled with the missing mark
// beforehand, and the mark's trailing run counts as missing. After the last row the library
// reads on to the end of the image's data; a file cut there still holds the whole image.
PixelsEnd ReadRow(GifFileType* source, const GifColours* colours, uint8_t* out, int32_t count,
                  bool lastRow, int32_t* got);
// Picture row of the image's k-th row in file order.
int32_t PictureRowAt(int32_t k, int32_t height, bool interlaced);
// Position in file order of picture row y.
int32_t FileOrderOfRow(int32_t y, int32_t height, bool interlaced);
// The frame is one image that is not interlaced: straight from the decoder to the filter.
bool StreamImage(GifState* state, GifFileType* source, const Placement& image,
                 const GifColours* colours);

// Held images and frames (GifFrame.cpp).
bool HoldImage(GifState* state, GifFileType* source, const Placement& place, HeldImage* held);
bool ShowHeldImage(GifState* state, const HeldImage* held);
// Further images join the first on a canvas until one closes the frame or the file ends.
bool ComposeFrame(GifState* state, HeldImage* first);

// Captured images (GifCapture.cpp).
void FreeCaptured(ImageDecode* decode, CapturedImage* captured);
// Copies the current image's data blocks, behind a header that places the image alone at
// (0, 0) of a screen its own size. A file cut inside the data keeps what was read. giflib
// reads the first block (it tells the code size);
// the rest are copied from the reader in bulk.
bool CaptureImage(GifState* state, const Placement& image, CapturedImage* captured);
// The captured image, opened and read up to its first pixel.
GifFileType* OpenCaptured(CapturedImage* captured);
