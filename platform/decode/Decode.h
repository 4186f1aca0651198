// What the image decompression library's files share: the reader over the caller's read
// function, the limits, and the picture being made (fit rule, box filter, 16-bit bitmap).
// Nothing outside platform/decode (and its tests) includes this header.
#pragma once

#include "platform/Platform.h"

// [SECTION] Limits, checked before anything large is allocated.

// Everything a decode holds (the bitmap, rows, whole-picture buffers and the libraries' own
// buffers) is counted against the process's picture memory budget (Platform.h), in the share
// of the request's purpose; a decode that would pass it is refused.
//
// A request whose bounds are both at most this asks for a thumbnail: the program's thumbnails
// are 54 x 54 and its full pictures 5120 x 5120, and the request has no other sign of which.
constexpr int32_t ThumbnailRequestSide = 256;
// A picture of more pixels than this (16384 x 16384) is refused: every source pixel costs
// work, even a black one, so the time a file can cost must stay bounded.
constexpr int64_t MaxSourcePixels = int64_t(1) << 28;

// [SECTION] Reading: the caller's read function, buffered in its work buffer.

struct ChunkReader {
    ReadCallback read;
    uintptr_t userValue;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t start;  // first unread byte in buffer
    uint32_t end;    // one past the last buffered byte
    bool ended;      // the read function returned 0: nothing more will be asked of it
};

// Sets up the reader over `buffer`, of which the first `filled` bytes are already the file's.
void StartReader(ChunkReader* reader, ReadCallback read, uintptr_t userValue, uint8_t* buffer,
                 uint32_t capacity, uint32_t filled);
// Refills an empty buffer; false at the end of the file.
bool RefillReader(ChunkReader* reader);
// Copies up to `count` bytes; fewer only at the end of the file.
uint32_t ReadBytes(ChunkReader* reader, void* destination, uint32_t count);
// False when the file ends first.
bool ReadExactly(ChunkReader* reader, void* destination, uint32_t count);
bool SkipBytes(ChunkReader* reader, uint64_t count);
// Makes the next `count` bytes (at most the buffer's capacity) available without consuming
// them; returns how many are, fewer only at the end of the file.
uint32_t PeekBytes(ChunkReader* reader, const uint8_t** bytes, uint32_t count);

// [SECTION] The picture: source rows in, a fitted 16-bit bitmap out.

enum class PixelLayout : uint8_t {
    Rgb,   // 3 bytes a pixel
    Rgba,  // 4 bytes a pixel, straight alpha: laid over black
};

enum class RowOrder : uint8_t { TopDown, BottomUp };

// Box filter: output pixel (x, y) is the average of the source pixels in columns
// [x*w/outW, (x+1)*w/outW) and rows [y*h/outH, (y+1)*h/outH), rounded to nearest. Rows are
// accumulated as they come, so the filter holds a row of sums, never the picture: each row is
// added sample by sample down the band (vector adds), and the columns are grouped into output
// pixels once a band.
struct Shrinker {
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t outWidth;
    int32_t outHeight;
    PixelLayout layout;
    RowOrder order;
    int32_t* columnsIn;  // source columns in each output column
    // Red, green, blue sums of each source column down the band: 16 bits for RGB (half the
    // adds and memory of 32), 32 for colour times alpha.
    uint16_t* narrowSums;
    uint32_t* wideSums;
    int32_t rowsInColumns;    // rows added since the column sums were last grouped
    int32_t rowsColumnsHold;  // rows the column sums can take without overflowing
    uint64_t* sums;           // red, green, blue sums of each output column
    int32_t rowsReceived;
    int32_t band;  // output row the sums belong to, -1 before the first row
    int32_t rowsInBand;
    bool bandHasPixels;  // a row of the band was not black
    uint16_t* pixels;    // the bitmap's memory, bottom-up
    int32_t rowPixels;
};

struct ImageDecode {
    ChunkReader reader;
    int32_t maxWidth;
    int32_t maxHeight;
    ContextHandle context;
    uint32_t transparentOverride;
    LoadPurpose purpose;         // whose share of the picture memory budget it takes
    int64_t bytesInUse;          // counted against that share
    const WideChar* devicePath;  // the file, for libjpeg's messages; null when not known
    BitmapHandle bitmap;         // made by StartPicture, kept by FinishPicture
    Shrinker shrinker;
    // Why the decode failed, for the trace: the first failure noted (NoteDecodeFailure).
    const char* failedStage;
    const char* failure;
};

// Notes the stage and the reason of a failure, unless one is noted already: the first is the
// cause. Both must be static text.
void NoteDecodeFailure(ImageDecode* decode, const char* stage, const char* reason);

// The fit rule: the picture shrunk, keeping its shape, to fit inside maxWidth x maxHeight,
// never enlarged; each side at least 1.
void FitInside(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               int32_t* outWidth, int32_t* outHeight);

// Memory counted against the picture memory budget; null when it would be exceeded or memory
// is short.
bool ReserveDecodeMemory(ImageDecode* decode, int64_t bytes);
void ReleaseDecodeMemory(ImageDecode* decode, int64_t bytes);
void* AllocateDecodeMemory(ImageDecode* decode, int64_t bytes);
void* AllocateZeroedDecodeMemory(ImageDecode* decode, int64_t bytes);  // pages only as touched
void FreeDecodeMemory(ImageDecode* decode, void* block, int64_t bytes);

// True when a picture of that size may be decoded at all.
bool PictureSizeAllowed(int64_t width, int64_t height);
// Makes the bitmap for a source picture of that size and readies the filter. False (nothing
// made) for a size that is refused or memory that is short.
bool StartPicture(ImageDecode* decode, int32_t width, int32_t height, PixelLayout layout,
                  RowOrder order);
// The same for a source that is the picture already reduced (JPEG's DCT scaling): the
// bitmap's size is the fit of the picture's own size, pictureWidth x pictureHeight, and the
// source must be at least that large.
bool StartReducedPicture(ImageDecode* decode, int32_t width, int32_t height, int32_t pictureWidth,
                         int32_t pictureHeight, PixelLayout layout, RowOrder order);
// The next source row in the order given to StartPicture; null is a black row.
void AddPictureRow(ImageDecode* decode, const uint8_t* row);
// Where the picture is shrunk, an RGB source row given as `count` colour indices from column
// `left` (black elsewhere; the caller clips them to the row), summed straight from the colour
// table: colourLanes[i] holds index i's red, green and blue in bits 0, 16 and 32. The same as
// AddPictureRow with the row painted. False, taking nothing, when the picture is not shrunk.
bool AddIndexedPictureRow(ImageDecode* decode, const uint8_t* indices, int32_t left, int32_t count,
                          const uint64_t* colourLanes);
// Where no shrinking is needed, the bitmap's memory for the next source row, which is then
// counted as received: the caller writes the row's outWidth 5-6-5 pixels there itself. Null
// when the picture is shrunk or has all its rows; AddPictureRow takes the row then.
uint16_t* TakeBitmapRow(ImageDecode* decode);
// A colour cut to the bitmap's 5-6-5 bits.
inline uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// False once the picture is abandoned: its decode no longer wanted (checked as rows come in),
// so the format's loop stops.
bool PictureGoesOn(const ImageDecode* decode);
// After the last row: keeps the bitmap. False when rows are missing (then as Abandon).
bool FinishPicture(ImageDecode* decode);
// Deletes the bitmap and the filter's memory. Safe to call twice or before StartPicture.
void AbandonPicture(ImageDecode* decode);

// [SECTION] The formats, each reading from decode->reader and making the picture.
bool DecodeGif(ImageDecode* decode);
bool DecodePng(ImageDecode* decode);
bool DecodeBmp(ImageDecode* decode);
bool DecodeJpeg(ImageDecode* decode);
